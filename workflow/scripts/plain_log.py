#!/usr/bin/env python3
"""Copies standard input to standard output as a terminal would show it:
counts that a program rewrites in place with backspaces or a carriage
return keep their last value only, so that logs read as plain text.

  PROGRAM 2>&1 | plain_log.py > LOG
"""

import sys

def plain_line(line):
    """One line (without its line feed) as it ends up on a terminal: a
    backspace takes back the character before it, a carriage return the
    whole line so far."""
    kept = []
    for char in line:
        if char == "\b":
            if kept:
                kept.pop()
        elif char == "\r":
            kept.clear()
        else:
            kept.append(char)
    return "".join(kept)


def plain_text(raw):
    """Text of whole lines as plain_line leaves each; the lines without a
    backspace or carriage return, nearly all of a program's output, are
    left as they are without a loop over their characters."""
    if "\r" not in raw and "\b" not in raw:
        return raw
    return "\n".join(plain_line(line) if "\r" in line or "\b" in line else line for line in raw.split("\n"))


def main():
    stdin = open(sys.stdin.fileno(), "r", encoding="utf-8", errors="surrogateescape", newline="\n")
    stdout = open(sys.stdout.fileno(), "w", encoding="utf-8", errors="surrogateescape", newline="")
    with stdin, stdout:
        for line in stdin:
            end = "\n" if line.endswith("\n") else ""
            stdout.write(plain_line(line[:len(line) - len(end)]) + end)
    return 0


if __name__ == "__main__":
    sys.exit(main())
