#!/usr/bin/python3
"""The tests' terminal: runs a command on a pseudo-terminal of its own and renders what a
terminal shows of a transcript, with Debian's python3-pyte.

  terminal.py run [--columns N] [--rows N] [--interrupt-after REGEX]
                  [--ctrl-c-after REGEX] [--when REGEX --touch FILE [--deadline SECONDS]]
                  TRANSCRIPT COMMAND...
      Runs COMMAND as the session leader of a new pseudo-terminal of that size (80 x 24 by
      default), its controlling terminal, with its standard input, output and error there,
      and keeps every byte written there in TRANSCRIPT. --interrupt-after sends
      SIGINT to the command's process group, as the terminal's Ctrl+C does, once the bytes
      written match REGEX, and --ctrl-c-after types Ctrl+C itself, which the terminal echoes
      (^C) and turns into that signal; --when/--touch makes FILE once they match REGEX, or
      after the deadline (60 seconds by default) where they never do, saying so. Exits with
      the command's status, or 128 + the signal that ended it, as a shell reports it.
  terminal.py screen [--columns N] [--rows N] TRANSCRIPT...
      Prints the screen that the transcripts, one after another, leave on a terminal of that
      size: its lines without trailing blanks, the empty ones at the bottom left out, and the
      cursor's line.
  terminal.py lines [--columns N] [--least N] [--expect TEXT]... [--show] TRANSCRIPT
      Checks what a terminal shows of the progress line in TRANSCRIPT: it shows only in its
      forms, at least N different texts (2 by default) and every TEXT expected, each narrower
      than the terminal, all on one row, which the line has left at the end. Prints nothing but
      what is wrong, and with --show every text it showed, on standard error.
"""

import argparse
import fcntl
import os
import re
import select
import signal
import struct
import sys
import termios
import time

import pyte


def run(arguments):
    master, slave = os.openpty()
    size = struct.pack("HHHH", arguments.rows, arguments.columns, 0, 0)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, size)
    child = os.fork()
    if child == 0:
        try:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for stream in (0, 1, 2):
                os.dup2(slave, stream)
            if slave > 2:
                os.close(slave)
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            os.execvp(arguments.command[0], arguments.command)
        finally:
            os._exit(127)
    os.close(slave)
    transcript = bytearray()
    def pattern(text):
        return re.compile(text.encode()) if text else None

    interrupt = pattern(arguments.interrupt_after)
    key = pattern(arguments.ctrl_c_after)
    when = pattern(arguments.when)
    status = None
    began = time.monotonic()
    # The command's end, then what it left unread: a process it started may keep the terminal
    # open after it (Wine's server), so the end of the terminal does not wait for that.
    while True:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # every end of the terminal closed
                chunk = b""
            if chunk:
                transcript += chunk
                if interrupt is not None and interrupt.search(transcript):
                    os.killpg(child, signal.SIGINT)
                    interrupt = None
                if key is not None and key.search(transcript):
                    os.write(master, b"\x03")
                    key = None
                if when is not None and when.search(transcript):
                    open(arguments.touch, "w").close()
                    when = None
                continue
            if status is not None:
                break
        if when is not None and time.monotonic() - began > arguments.deadline:
            # What was waited for never came: the file is made all the same, so that the
            # command ends, and the case sees what it showed.
            print("terminal.py: no %r within %g seconds" % (arguments.when, arguments.deadline),
                  file=sys.stderr)
            open(arguments.touch, "w").close()
            when = None
        if status is None:
            ended, status = os.waitpid(child, os.WNOHANG)
            if ended == 0:
                status = None
        elif not ready:
            break
    os.close(master)
    with open(arguments.transcript, "wb") as out:
        out.write(transcript)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


def render(paths, columns, rows):
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    for path in paths:
        with open(path, "rb") as transcript:
            stream.feed(transcript.read())
    return screen


def screen_command(arguments):
    screen = render(arguments.transcripts, arguments.columns, arguments.rows)
    lines = [line.rstrip() for line in screen.display]
    while lines and not lines[-1]:
        lines.pop()
    for line in lines:
        print(line)
    print("(cursor on line %d, column %d)" % (screen.cursor.y + 1, screen.cursor.x + 1))
    return 0


# What the progress line may say: how far the rows are written, how much of the input is read,
# or that the run waits for memory; the terminal's echo of Ctrl+C may follow it until it is
# erased.
LINE_FORMS = re.compile(
    r"([0-9]+% of the rows(, [0-9.]+ [kMGTPE]?B written( at [0-9.]+ [kMGTPE]?B/s)?)?"
    r"(, [0-9]+:[0-9][0-9](:[0-9][0-9])? left)?"
    r"|[0-9]+%( of the input read)?|Waiting for memory)(\^C)?")
LINE_WORDS = re.compile(r"% of the|Waiting for memory")


def lines_command(arguments):
    """The transcript is fed a piece at a time, each ending before a carriage return or an
    escape sequence (a refresh starts with one, and Wine's console brackets each in cursor
    controls), and before each carriage return, where the next refresh starts, the rows around
    the cursor are looked at: between the pieces of one refresh (Wine's console writes the
    text, then clears what is left of the row) the row is not yet what it shows. The line must
    show only in its forms, always on one row, at least twice (it is refreshed), and be gone
    at the end: its row empty, or holding what the program printed after it."""
    with open(arguments.transcript, "rb") as transcript:
        data = transcript.read()
    screen = pyte.Screen(arguments.columns, 500)
    stream = pyte.ByteStream(screen)
    texts = []
    rows = set()
    problems = []
    pieces = re.split(rb"(?=[\r\x1b])", data)
    for index, piece in enumerate(pieces):
        stream.feed(piece)
        if index + 1 < len(pieces) and not pieces[index + 1].startswith(b"\r"):
            continue
        for row in (screen.cursor.y - 1, screen.cursor.y):
            text = screen.display[row].rstrip() if row >= 0 else ""
            if not LINE_WORDS.search(text):
                continue
            if not LINE_FORMS.fullmatch(text):
                problems.append("the line showed %r" % text)
                continue
            rows.add(row)
            if not texts or texts[-1] != text:
                texts.append(text)
    if len(rows) > 1:
        problems.append("the line was drawn on rows %s, not in place" % sorted(rows))
    if len(texts) < arguments.least:
        problems.append("the line showed %d texts, fewer than %d" % (len(texts), arguments.least))
    for text in arguments.expect:
        if text not in texts:
            problems.append("the line never showed %r" % text)
    for row in rows:
        if LINE_WORDS.search(screen.display[row]):
            problems.append("the line stayed: %r" % screen.display[row].rstrip())
    for text in texts:
        if len(text) >= arguments.columns:
            problems.append("%r is as wide as the terminal" % text)
    for problem in dict.fromkeys(problems):
        print(problem, file=sys.stderr)
    if arguments.show:
        for text in texts:
            print(text, file=sys.stderr)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="what", required=True)
    run_parser = commands.add_parser("run")
    run_parser.add_argument("--columns", type=int, default=80)
    run_parser.add_argument("--rows", type=int, default=24)
    run_parser.add_argument("--interrupt-after")
    run_parser.add_argument("--ctrl-c-after")
    run_parser.add_argument("--when")
    run_parser.add_argument("--touch")
    run_parser.add_argument("--deadline", type=float, default=60)
    run_parser.add_argument("transcript")
    run_parser.add_argument("command", nargs=argparse.REMAINDER)
    screen_parser = commands.add_parser("screen")
    screen_parser.add_argument("--columns", type=int, default=80)
    screen_parser.add_argument("--rows", type=int, default=24)
    screen_parser.add_argument("transcripts", nargs="+")
    lines_parser = commands.add_parser("lines")
    lines_parser.add_argument("--columns", type=int, default=80)
    lines_parser.add_argument("--least", type=int, default=2)
    lines_parser.add_argument("--show", action="store_true")
    lines_parser.add_argument("--expect", action="append", default=[])
    lines_parser.add_argument("transcript")
    arguments = parser.parse_args()
    if arguments.what == "run":
        return run(arguments)
    if arguments.what == "screen":
        return screen_command(arguments)
    return lines_command(arguments)


if __name__ == "__main__":
    sys.exit(main())
