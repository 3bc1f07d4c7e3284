# The report is converted from the ANSI code page (1252) to the OEM one (437); the banner is not.
windows_only
QLX2CSV_LOCALE=C.UTF-8
words "caf$(printf '\xc3\xa9').qlx" 1 2
qlx2csv "caf$(printf '\xc3\xa9').qlx" "$(printf '\xc3\xa9t\xc3\xa9')"
