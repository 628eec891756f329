#!/usr/bin/env python3
"""Runs the species-addition workflow (what workflow/run starts).

  run.py SNAKEFILE CONFIG.yaml [--remove NAME]... [--replace NAME]... [SNAKEMAKE OPTIONS...]

Reads the configuration files first, so that a missing file or a YAML error
is one line. Runs one workflow at a time per folder (a second run here
waits), clears what a killed run left behind (Snakemake's locks, jobs
marked incomplete), runs `--remove` and `--replace` removals, then Snakemake
with every core and the logs of failed jobs shown, and ends with what the
run added and where its reports are. Ctrl-C or SIGTERM stops the run with
one line instead of the errors of the jobs it stopped; the same command then
goes on where it stopped.
"""

import csv
import fcntl
import os
import re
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


# Snakemake's options that send the jobs elsewhere than this machine, and
# the keys of a profile that do.
REMOTE_OPTIONS = ("slurm", "cluster", "cluster-sync", "cluster-generic-submit-cmd", "drmaa", "kubernetes",
                  "tibanna", "google-lifesciences", "tes", "flux", "az-batch")


def profile_settings(name):
    """The settings of a Snakemake profile, found where Snakemake looks for
    it (a folder, or a name in this folder, ~/.config/snakemake or
    /etc/xdg/snakemake); empty when it cannot be read."""
    places = [name] if os.path.isdir(name) else [
        os.path.join(folder, name) for folder in
        (".", os.path.join(os.path.expanduser("~"), ".config", "snakemake"), "/etc/xdg/snakemake")]
    for place in places:
        try:
            with open(os.path.join(place, "config.yaml"), encoding="utf-8") as f:
                settings = yaml.safe_load(f)
            return settings if isinstance(settings, dict) else {}
        except (OSError, yaml.YAMLError):
            continue
    return {}


def runs_elsewhere(options):
    """Whether Snakemake's options (a profile's among them) send the jobs to
    a cluster, where the cores of this machine must not cap a job's threads."""
    for i, arg in enumerate(options):
        if arg.startswith("--") and arg[2:].split("=", 1)[0] in REMOTE_OPTIONS:
            return True
        if arg == "--profile" and i + 1 < len(options) or arg.startswith("--profile="):
            settings = profile_settings(options[i + 1] if arg == "--profile" else arg.split("=", 1)[1])
            if any(settings.get(key) for key in REMOTE_OPTIONS):
                return True
    return False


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
    A killed run's lock goes with its process. Returns the lock's handle and
    whether this run made .snakemake/ (unmake_folder takes it away again)."""
    made, said = False, False
    while True:
        made = made or not os.path.isdir(".snakemake")
        os.makedirs(".snakemake", exist_ok=True)
        handle = open(RUN_LOCK, "a")
        try:
            fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            if not said:
                say("waiting for the other run of the workflow in this folder")
                said = True
            fcntl.flock(handle, fcntl.LOCK_EX)
        # The run this one waited for may have taken the lock file away with
        # the folder it made: then the lock held is on no file at all.
        try:
            if os.path.samestat(os.fstat(handle.fileno()), os.stat(RUN_LOCK)):
                return handle, made
        except FileNotFoundError:
            pass
        handle.close()


def unmake_folder(made):
    """Takes .snakemake/ away again when this run made it and Snakemake
    wrote nothing there (a run refused before its first job), so that a run
    started in the wrong folder leaves nothing behind. Called with the lock
    still held."""
    if made and os.listdir(".snakemake") == [os.path.basename(RUN_LOCK)]:
        os.unlink(RUN_LOCK)
        os.rmdir(".snakemake")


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


# Snakemake's lines that say every job of the run is done.
ALL_DONE = re.compile(rb"^(?:(\d+) of \1 steps \(100%\) done|Nothing to be done)")


class Relay:
    """Copies Snakemake's output to ours until the run is interrupted: the
    jobs it stops then fail, and their errors would bury the one line that
    matters. Notes whether Snakemake said that every job was done."""

    def __init__(self):
        self.interrupted = None
        self.all_done = False
        self.threads = []

    def start(self, source, sink):
        def copy():
            for line in iter(source.readline, b""):
                if ALL_DONE.match(line):
                    self.all_done = True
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
    """Runs Snakemake; returns its exit status, the signal that interrupted
    the run (None) and whether every job was done (a signal that came after
    the last job interrupted nothing)."""
    relay = Relay()
    # A shell starts a command run in the background (nohup ... &) with
    # SIGINT ignored, and Snakemake would inherit that: the signal that
    # stops it (below) would do nothing.
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))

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

    handlers = {signum: signal.signal(signum, stop) for signum in (signal.SIGINT, signal.SIGTERM)}
    try:
        relay.start(process.stdout, sys.stdout.buffer)
        relay.start(process.stderr, sys.stderr.buffer)
        status = process.wait()
        relay.wait()
    finally:
        for signum, handler in handlers.items():
            signal.signal(signum, handler)
    return status, relay.interrupted, status == 0 or relay.all_done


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


def summary(config):
    """What the run's configuration added, per species and target, and where
    each report is; paths as the configuration gives them. Nothing for a
    species without report (a target of the run that left it out)."""
    coll = str(config.get("collection", "."))
    reports = str(config.get("reports") or os.path.join(coll, "reports"))
    how = "appended to" if config.get("append", True) is not False else "written to"
    lines = []
    for entry in config.get("add") or []:
        name = str(entry.get("name", "")) if isinstance(entry, dict) else ""
        tsv = os.path.join(reports, name, "summary.tsv")
        try:
            with open(tsv, encoding="utf-8", newline="") as f:
                rows = list(csv.DictReader(f, delimiter="\t"))
        except OSError:
            continue
        for row in rows:
            written = row.get("orthologs_written_to", "")
            lines.append(f"  {name} -> {row.get('target')}: {row.get('ortholog_pairs')} ortholog pairs {how} "
                         f"{written}, -O {row.get('orth_threshold')} ({row.get('orth_from')})")
        lines.append(f"  report of {name}: {tsv} (picture summary.png, logs in logs/)")
    return [f"{NAME}: finished; in {coll}:"] + lines if lines else []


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
    handle, made = lock_folder()
    with handle:
        clear_stale_locks()
        status = removals(args, config)
        if status or (args.remove and not args.replace):
            unmake_folder(made)
            return status
        # Every core of this machine, unless the jobs run elsewhere: there
        # Snakemake would cap each job's threads at this machine's cores.
        cores = [] if runs_elsewhere(args.snakemake) else ["--cores", str(os.cpu_count() or 1)]
        command = ["snakemake", "-s", args.snakefile, "--configfile", *args.configs, *cores,
                   "--show-failed-logs",
                   # A job a killed run left half done runs again; a step
                   # re-runs when its inputs change, not when only the
                   # workflow's code or a file's time does.
                   "--rerun-incomplete", "--rerun-triggers", "mtime",
                   # Snakemake's default scheduler solves an integer program
                   # over the ready jobs each time one ends, whose cost grows
                   # faster than the jobs (bench/workflow_scale.py); the
                   # jobs' own resources need no optimising. An option given
                   # to workflow/run comes later and wins.
                   "--scheduler", "greedy", *args.snakemake]
        status, interrupted, all_done = run_snakemake(command)
        unmake_folder(made)
    # A signal after Snakemake's last job interrupted nothing: the run is done.
    if status and not (interrupted and all_done):
        if interrupted:
            say("interrupted; the collection is whole. Run the same command again to go on.")
            return 128 + interrupted
        coll = str(config.get("collection", "."))
        work = str(config.get("work") or layout.default_work_folder(coll))
        for folder in full_devices([coll, work]):
            say(f"no space left on the device holding {folder}")
        return status
    # Only a run Snakemake ended with all its jobs done has a summary, not a
    # dry run or --lint.
    if all_done and not args.dry_run:
        for line in summary(config):
            print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
