# The man page's loop for the Windows command prompt, taken from it and run by Wine's cmd.exe
# as a batch file (with %%f for %f, as the man page says): every CSV is written, the file whose
# CSV name is taken by a directory fails and is named after its report.
windows_only
words 'with blank.qlx' 1 2 3 4 5 6
words UPPER.QLX 7 8 9 10 11 12
words 'zz bad.qlx' 5 6 7
mkdir 'zz bad.csv'
mkdir "$SCRATCH/bin"
cp "$QLX2CSV" "$SCRATCH/bin/qlx2csv.exe"
# A cmd.exe that runs what follows || after a command that succeeded (Wine's before its
# release 9) cannot run the loop as the command prompt does.
printf '@cmd /c exit 0 || echo runs\r\n' >"$SCRATCH/probe.bat"
[ -z "$(cd "$SCRATCH" && $EXEC_PREFIX cmd /c probe.bat 2>&1)" ] ||
  skip "this Wine's cmd.exe runs the command after || when the one before it succeeded"
loop=$(perl -ne 's/\\\(aq/\x27/g; s/\\\(dq/"/g; s/\\-/-/g; s/\\e/\\/g;
  if (index($_, "for %f in ") == 0) { s/%f/%%f/g; print; exit }' "$CLI_DIR/../../man/qlx2csv.1")
printf '$ %s\n' "$loop"
printf '@echo off\r\n%s\r\n' "$loop" >"$SCRATCH/loop.bat"
# qlx2csv.exe found on the PATH, as where a user has put it.
# (Its status is that of the last file's run, in the order of the directory, which varies.)
WINEPATH="Z:${SCRATCH//\//\\}\\bin" $EXEC_PREFIX cmd /c "Z:${SCRATCH//\//\\}\\loop.bat"
expect_csv 'with blank.csv' '1; 3; 5; \r\n2; 4; 6; \r\n'
expect_csv UPPER.csv '7; 9; 11; \r\n8; 10; 12; \r\n'
[ -d 'zz bad.csv' ] || echo "zz bad.csv is no longer a directory" >&2
echo 0 >"$RECORD/status"
