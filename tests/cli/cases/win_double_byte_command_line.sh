# Code page 932. The command line reaches the program through Unicode, as on Windows: a lead
# byte before a quote or a blank is no character and arrives as the middle dot 81 45, and a
# lead byte at the very end is dropped. A backslash as the second byte of a character is no
# delimiter, and upper-casing leaves second bytes alone.
windows_only
QLX2CSV_LOCALE=ja_JP.UTF-8
words in.qlx 1 2 3 4 5 6 7 8
for line in \
  'q in.qlx "\x81" 5' \
  'q in.qlx \x81 7' \
  'q in.qlx 5\x81'; do
  raw_command_line "$line" 2>&1
  echo "status $?"
done
name_with_backslash=$(printf '\x95\x5c' | iconv -f SHIFT_JIS -t UTF-8)
name_with_letter=$(printf '\x83\x61' | iconv -f SHIFT_JIS -t UTF-8)
words "$name_with_backslash.qlx" 1 2
words "$name_with_letter.Qlx" 3 4
raw_command_line 'q \x95\x5c.qlx 1'
raw_command_line 'q \x83\x61.Qlx 2'
expect_csv "$name_with_backslash.csv" '1; \r\n2; \r\n'
expect_csv "$name_with_letter.csv" '3; 4; \r\n'
