#!/usr/bin/env python3
"""Runs a command, and runs it again when it stalls.

  watch.py STALL_SECONDS TRIES COMMAND...

DIAMOND 2.1 now and then stops for good at "Computing alignments", using no
processor time at all (a known fault of the program, seen here as well).
A search that has used no processor time for STALL_SECONDS is stopped and
started again, up to TRIES times in all; a search that works uses processor
time all along. The exit code is the command's, or 1 when every try stalled.
"""

import os
import signal
import subprocess
import sys
import time

POLL = 2.0


def process_tree(pid):
    """pid and its descendants, each with the processor time it used so far
    (in ticks)."""
    children, used = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        used[int(entry)] = int(fields[11]) + int(fields[12])  # utime, stime
        children.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = {}, [pid]
    while todo:
        current = todo.pop()
        tree[current] = used.get(current, 0)
        todo += children.get(current, [])
    return tree


def run_once(command, stall):
    """The command's exit code, or None when it stalled and was stopped."""
    # In the caller's process group, so that Ctrl-C and a kill of the group
    # reach the command as they reach everything else of the run.
    process = subprocess.Popen(command)
    last, since = -1, time.monotonic()
    while True:
        try:
            return process.wait(timeout=POLL)
        except subprocess.TimeoutExpired:
            pass
        tree = process_tree(process.pid)
        ticks = sum(tree.values())
        if ticks != last:
            last, since = ticks, time.monotonic()
        elif time.monotonic() - since >= stall:
            for pid in tree:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            process.wait()
            return None


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    stall, tries, command = float(argv[0]), int(argv[1]), argv[2:]
    for attempt in range(1, tries + 1):
        status = run_once(command, stall)
        if status is not None:
            return status
        print(f"watch.py: {command[0]} used no processor time for {stall:g} s and was stopped "
              f"(try {attempt} of {tries})", file=sys.stderr, flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
