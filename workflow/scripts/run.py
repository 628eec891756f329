#!/usr/bin/env python3
"""Runs the species-addition workflow (what workflow/run starts).

  run.py SNAKEFILE CONFIG.yaml [--remove NAME]... [--replace NAME]... [SNAKEMAKE OPTIONS...]

Reads the configuration files first, so that a missing file or a YAML error
is one line. Runs one workflow at a time per folder (a second run here
waits), clears what a killed run left behind (Snakemake's locks, jobs
marked incomplete), runs `--remove` and `--replace` removals, then Snakemake
with every core and the logs of failed jobs shown. Ctrl-C or SIGTERM stops
the run with one line instead of the errors of the jobs it stopped; the same
command then goes on where it stopped.
"""

import fcntl
import os
import shutil
import signal
import subprocess
import sys
import threading

import yaml

import checks
import collection
import layout
from formats import FormatError, species_list_entries

NAME = "workflow/run"
RUN_LOCK = os.path.join(".snakemake", "workflow-run.lock")
# Below this much free space a failed job is most likely the full disk's doing.
LOW_SPACE = 64 << 20


def say(text):
    print(f"{NAME}: {text}", file=sys.stderr, flush=True)


class Arguments:
    def __init__(self, argv):
        self.snakefile = argv[0]
        self.configs = [argv[1]]
        self.remove, self.replace, self.snakemake, self.overrides = [], [], [], {}
        rest = argv[2:]
        i = 0
        while i < len(rest):
            arg = rest[i]
            if arg in ("--configfile", "--configfiles"):
                i += 1
                while i < len(rest) and not rest[i].startswith("-"):
                    self.configs.append(rest[i])
                    i += 1
                continue
            if arg.startswith(("--configfile=", "--configfiles=")):
                self.configs.append(arg.split("=", 1)[1])
            elif arg in ("--remove", "--replace") and i + 1 < len(rest):
                (self.remove if arg == "--remove" else self.replace).append(rest[i + 1])
                i += 1
            elif arg == "--config":
                self.snakemake.append(arg)
                i += 1
                while i < len(rest) and not rest[i].startswith("-"):
                    key, _, value = rest[i].partition("=")
                    self.overrides[key] = value
                    self.snakemake.append(rest[i])
                    i += 1
                continue
            else:
                self.snakemake.append(arg)
            i += 1
        self.dry_run = any(a in ("-n", "--dry-run", "--dryrun") or (a.startswith("-") and not a.startswith("--")
                                                                     and "n" in a[1:] and a[1:].isalpha())
                           for a in self.snakemake)


def merged_config(args):
    """The configuration as Snakemake will see it: the files in order, then
    --config values (the keys this script needs are plain ones)."""
    config = {}
    for path in args.configs:
        with open(path, encoding="utf-8") as f:
            data = yaml.safe_load(f) or {}
        for key, value in data.items():
            if isinstance(value, dict) and isinstance(config.get(key), dict):
                config[key] = {**config[key], **value}
            else:
                config[key] = value
    for key, value in args.overrides.items():
        try:
            config[key] = yaml.safe_load(value)
        except yaml.YAMLError:
            config[key] = value
    return config


def lock_folder():
    """Holds this folder for this run; waits while another run holds it.
    A killed run's lock goes with its process."""
    os.makedirs(".snakemake", exist_ok=True)
    handle = open(RUN_LOCK, "a")
    try:
        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        say("waiting for the other run of the workflow in this folder")
        fcntl.flock(handle, fcntl.LOCK_EX)
    return handle


def clear_stale_locks():
    # No other run holds this folder, so Snakemake's locks here are a killed
    # run's and would refuse every run until --unlock.
    locks = os.path.join(".snakemake", "locks")
    if os.path.isdir(locks) and os.listdir(locks):
        shutil.rmtree(locks)


def removals(args, config):
    names = args.remove + args.replace
    if not names:
        return 0
    coll = config.get("collection")
    if not coll or not os.path.isdir(coll):
        say("--remove and --replace need the collection's folder (collection: in the configuration)")
        return 1
    config_ini = config.get("config_ini", "config.ini")
    species_list = config.get("species_list") or layout.default_species_list(coll)
    work = config.get("work") or layout.default_work_folder(coll)
    reports = config.get("reports") or os.path.join(coll, "reports")
    for name in names:
        try:
            list_path = os.path.join(coll, species_list)
            listed = dict(species_list_entries(list_path)) if os.path.exists(list_path) else {}
            protein_folder = config.get("protein_folder") or layout.default_protein_folder(coll, listed.values())
            lines = collection.remove(coll, config_ini, species_list, protein_folder, reports, name,
                                      dry_run=args.dry_run)
        except (FormatError, OSError) as error:
            say(f"cannot remove {name}: {error}")
            return 1
        for line in lines:
            say(line)
        if not args.dry_run:
            forget(work, name)
    return 0


def forget(work, name):
    """The work folder's products of a removed species: an addition of the
    same name later must make them anew."""
    for path in (os.path.join(work, "marks", name), os.path.join(work, "results", name),
                 os.path.join(work, "inputs", f"{name}.json"), os.path.join(work, "proteomes", f"{name}.faa"),
                 os.path.join(work, "sieved", f"{name}.faa"), os.path.join(work, "db", f"{name}.dmnd")):
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.unlink(path)


class Relay:
    """Copies Snakemake's output to ours until the run is interrupted: the
    jobs it stops then fail, and their errors would bury the one line that
    matters."""

    def __init__(self):
        self.interrupted = None
        self.threads = []

    def start(self, source, sink):
        def copy():
            for line in iter(source.readline, b""):
                if self.interrupted is None:
                    sink.write(line)
                    sink.flush()
        thread = threading.Thread(target=copy, daemon=True)
        thread.start()
        self.threads.append(thread)

    def wait(self):
        for thread in self.threads:
            thread.join()


def run_snakemake(command):
    relay = Relay()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def stop(signum, _frame):
        if relay.interrupted is None:
            relay.interrupted = signum
        # A signal for this process alone (kill PID) must still stop the
        # jobs, as Ctrl-C, which reaches every process of the terminal's group,
        # does.
        for pid in descendants(process.pid) + [process.pid]:
            try:
                os.kill(pid, signal.SIGINT)
            except ProcessLookupError:
                pass

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    relay.start(process.stdout, sys.stdout.buffer)
    relay.start(process.stderr, sys.stderr.buffer)
    status = process.wait()
    relay.wait()
    return status, relay.interrupted


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def full_devices(folders):
    """The folders whose file system is (nearly) full, one per device."""
    seen, full = set(), []
    for folder in folders:
        path = folder
        while path and not os.path.exists(path):
            path = os.path.dirname(path)
        try:
            stat = os.statvfs(path or ".")
            device = os.stat(path or ".").st_dev
        except OSError:
            continue
        if device not in seen:
            seen.add(device)
            if stat.f_bavail * stat.f_frsize < LOW_SPACE:
                full.append(folder)
    return full


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    args = Arguments(argv)
    problems = [p for p in map(checks.yaml_problem, args.configs) if p]
    for problem in problems:
        print(f"workflow configuration: {problem}", file=sys.stderr)
    if problems:
        return 1
    config = merged_config(args)
    handle = lock_folder()
    with handle:
        clear_stale_locks()
        status = removals(args, config)
        if status or (args.remove and not args.replace):
            return status
        command = ["snakemake", "-s", args.snakefile, "--configfile", *args.configs,
                   "--cores", str(os.cpu_count() or 1), "--show-failed-logs",
                   # A job a killed run left half done runs again; a step
                   # re-runs when its inputs change, not when only the
                   # workflow's code or a file's time does.
                   "--rerun-incomplete", "--rerun-triggers", "mtime", *args.snakemake]
        status, interrupted = run_snakemake(command)
    if interrupted:
        say("interrupted; the collection is whole. Run the same command again to go on.")
        return 128 + interrupted
    if status:
        coll = str(config.get("collection", "."))
        work = str(config.get("work") or layout.default_work_folder(coll))
        for folder in full_devices([coll, work]):
            say(f"no space left on the device holding {folder}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
