#!/usr/bin/env python3
"""Runs a command, and runs it again when it stalls.

  watch.py STALL_SECONDS TRIES COMMAND...

DIAMOND 2.1 now and then stops for good at "Computing alignments", using no
processor time at all (a known fault of the program, seen here as well).
A search that has used no processor time for STALL_SECONDS is stopped and
started again, up to TRIES times in all; a search that works uses processor
time all along. The exit code is the command's, or 1 when every try stalled.
graft.py runs the pair's search the same way (watch).
"""

import os
import signal
import subprocess
import sys
import time

POLL = 2.0
PROC = "/proc"


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (the state
    first), or None when the process is gone."""
    try:
        fd = os.open(f"{PROC}/{pid}/stat", os.O_RDONLY)
    except OSError:
        return None
    try:
        # The name, in parentheses, may hold blanks and parentheses itself.
        return os.read(fd, 4096).rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None
    finally:
        os.close(fd)


def ticks(fields):
    """utime + stime."""
    return int(fields[11]) + int(fields[12])


def children(pid):
    """pid's children, from the children file of each of its threads."""
    found = []
    try:
        tasks = os.listdir(f"{PROC}/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"{PROC}/{pid}/task/{task}/children", "rb") as f:
                found += map(int, f.read().split())
        except OSError:
            continue  # a thread that ended meanwhile
    return found


def process_tree(pid):
    """pid and its descendants, each with the processor time it used so far
    (in ticks). Only the tree is read where the kernel lists each thread's
    children; elsewhere every process of the machine, for its parent."""
    if not os.path.exists(f"{PROC}/{pid}/task/{pid}/children"):
        return scanned_tree(pid)
    tree, todo = {}, [pid]
    while todo:
        current = todo.pop()
        fields = stat_fields(current)
        tree[current] = 0 if fields is None else ticks(fields)
        todo += children(current)
    return tree


def scanned_tree(pid):
    """process_tree from the stat file of every process."""
    kids, used = {}, {}
    for entry in os.listdir(PROC):
        if not entry.isdigit():
            continue
        fields = stat_fields(entry)
        if fields is None:
            continue
        used[int(entry)] = ticks(fields)
        kids.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = {}, [pid]
    while todo:
        current = todo.pop()
        tree[current] = used.get(current, 0)
        todo += kids.get(current, [])
    return tree


def run_once(command, stall, output=None):
    """The command's exit code, or None when it stalled and was stopped.
    output, a file, takes its standard output and error."""
    # In the caller's process group, so that Ctrl-C and a kill of the group
    # reach the command as they reach everything else of the run.
    process = subprocess.Popen(command, stdout=output, stderr=output)
    last, since = -1, time.monotonic()
    while True:
        try:
            return process.wait(timeout=POLL)
        except subprocess.TimeoutExpired:
            pass
        tree = process_tree(process.pid)
        used = sum(tree.values())
        if used != last:
            last, since = used, time.monotonic()
        elif time.monotonic() - since >= stall:
            for pid in tree:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            process.wait()
            return None


def watch(command, stall, tries, output=None):
    """Runs the command until it does not stall, up to tries times; its exit
    code, or 1 when every try stalled. Each stall is reported on standard
    error, or with output (a binary file, which takes the command's
    standard output and error) in output."""
    for attempt in range(1, tries + 1):
        status = run_once(command, stall, output)
        if status is not None:
            return status
        message = (f"watch.py: {command[0]} used no processor time for {stall:g} s and was stopped "
                   f"(try {attempt} of {tries})\n")
        if output is None:
            sys.stderr.write(message)
            sys.stderr.flush()
        else:
            output.write(message.encode("utf-8", "backslashreplace"))
            output.flush()
    return 1


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    return watch(argv[2:], float(argv[0]), int(argv[1]))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
