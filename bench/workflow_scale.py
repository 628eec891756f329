#!/usr/bin/python3
"""The workflow's scale benchmark: for each collection size N it makes a
synthetic collection of N species and K species to add
(bench/workflow_collection.py), times the planning (`workflow/run
workflow.yaml -n`, several times, median), runs the workflow and prints one
table row per (N, K).

  bench/workflow_scale.py BUILD_FOLDER [-s 25,100,400] [-k 1] [-p 3500]
      [-r 3] [-d bench/data/workflow] [--plan-only] [--targets-all]
      [--cores 2] [--seed 1] [--run-options "SNAKEMAKE OPTIONS"]

BUILD_FOLDER holds orthograft/orthograft and protsieve/protsieve (for
example build/release). Each species to add is weighed against every
species of the collection (N orthograft runs and 2 N + 1 searches per
species added); -p sets the proteins per species (300 for a quick look,
3,500 is the realistic default). --plan-only times the planning only.
--targets-all writes `targets: all` instead of the list of the
collection's species. The collections go to DATA/nN-kK-pP (made anew for
every run, since a run changes its collection), the runs' logs beside
them; the run is started with `nice -n 10`.

Columns: make_s the generator's seconds; plan_s and plan_cpu_s the median
wall and processor seconds of the dry run; planned_jobs the jobs it lists;
jobs the jobs run (benchmark files); wall_s and cpu_s the run's wall time
and processor time (user + system of the whole run and its children,
/usr/bin/time); job_cpu_s the processor time the jobs' benchmark files
count (Snakemake samples it about once a second, so jobs of a second or
less count little or nothing: take cpu_s for totals); searches_s and
rest_s the wall seconds of the jobs of the rule search and of every other
rule, summed over the jobs (the orthograft jobs against the collection's
targets search their pair first, and the sieve jobs make the databases, so
rest_s holds those too: take outside_pct); rest_pct rest_s against searches_s; diamond_s and diamond_cpu_s the wall and processor seconds of
DIAMOND's own runs (the searches, the databases, the plan's probes; the run
starts DIAMOND through bench/diamond_timed), outside_cpu_s the run's
processor seconds outside them (every other step, Snakemake's own work)
and outside_pct that against diamond_cpu_s, the figure that does not
depend on which job a step is part of; snakemake_cpu_s the processor time of Snakemake's own process
(planning, scheduling; not the jobs, nor the programs it starts to choose
them); peak_mb the largest resident memory of one process of the run;
load the load average (1 minute) before and after. Then per rule: jobs,
summed wall seconds, summed processor seconds and the largest max_rss (MB;
0 for jobs too short to be sampled).
"""

import argparse
import csv
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEARCH_RULES = ("search",)
# benchmarks/SP/STEP.tsv: the rule is the step's name up to its first "_"
# (species names of the generator have none); protsieve is the sieve rule.
STEP_RULE = {"protsieve": "sieve"}


def load():
    return os.getloadavg()[0]


def rule_of(step):
    step = step.split("_", 1)[0]
    return STEP_RULE.get(step, step)


def read_benchmarks(folder):
    """(rule, wall s, cpu s, max_rss MB) of every job's benchmark file."""
    jobs = []
    for dirpath, _, files in os.walk(folder):
        for name in files:
            if not name.endswith(".tsv"):
                continue
            with open(os.path.join(dirpath, name)) as f:
                rows = list(csv.DictReader(f, delimiter="\t"))
            if not rows:
                continue
            row = rows[-1]
            number = lambda key: float(row[key]) if row.get(key) not in (None, "", "-", "NA") else 0.0
            jobs.append((rule_of(name[:-len(".tsv")]), number("s"), number("cpu_time"), number("max_rss")))
    return jobs


def summarise(jobs):
    """Totals of the jobs: searches and the rest (wall), per rule figures."""
    per_rule = {}
    for rule, wall, cpu, rss in jobs:
        count, w, c, r = per_rule.get(rule, (0, 0.0, 0.0, 0.0))
        per_rule[rule] = (count + 1, w + wall, c + cpu, max(r, rss))
    searches = sum(w for rule, (_, w, _, _) in per_rule.items() if rule in SEARCH_RULES)
    rest = sum(w for rule, (_, w, _, _) in per_rule.items() if rule not in SEARCH_RULES)
    return searches, rest, sum(c for _, _, c, _ in per_rule.values()), per_rule


def diamond_times(path):
    """(runs, wall s, processor s) of DIAMOND from bench/diamond_timed's
    file; time's other lines (an exit status) are passed over."""
    runs, wall, cpu = 0, 0.0, 0.0
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 4 and fields[0] == "diamond":
                runs += 1
                wall += float(fields[1])
                cpu += float(fields[2]) + float(fields[3])
    return runs, wall, cpu


def parse_time_v(text):
    """Wall, user + system seconds and peak memory (MB) from GNU time -v."""
    def value(label):
        m = re.search(rf"{re.escape(label)}: (.*)", text)
        return m.group(1).strip() if m else "0"
    clock = [float(x) for x in value("Elapsed (wall clock) time (h:mm:ss or m:ss)").split(":")]
    wall = sum(part * 60 ** i for i, part in enumerate(reversed(clock)))
    cpu = float(value("User time (seconds)")) + float(value("System time (seconds)"))
    return wall, cpu, int(value("Maximum resident set size (kbytes)")) / 1024


def make(args, folder, n, k, proteins):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    command = [sys.executable, os.path.join(ROOT, "bench", "workflow_collection.py"), folder,
               "--species", str(n), "--add", str(k), "--proteins", str(proteins), "--seed", str(args.seed),
               "--threads", str(args.cores),
               "--orthograft", os.path.join(args.build, "orthograft", "orthograft"),
               "--protsieve", os.path.join(args.build, "protsieve", "protsieve"),
               "--diamond", os.path.join(ROOT, "bench", "diamond_timed")]
    if args.targets_all:
        command.append("--targets-all")
    started = time.monotonic()
    subprocess.run(["nice", "-n", "10", *command], check=True)
    return time.monotonic() - started


def processes():
    """{pid: (parent pid, user + system seconds of the process itself)}."""
    found = {}
    tick = os.sysconf("SC_CLK_TCK")
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        found[int(name)] = (int(fields[1]), (int(fields[11]) + int(fields[12])) / tick)
    return found


def snakemake_cpu(root, seen):
    """Updates seen with the processor seconds of every Snakemake process
    below root (its own, without the jobs it starts)."""
    table = processes()
    below = {root}
    changed = True
    while changed:
        changed = False
        for pid, (parent, _) in table.items():
            if parent in below and pid not in below:
                below.add(pid)
                changed = True
    for pid in below - {root}:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if len(argv) > 1 and argv[1].endswith(b"/snakemake") and b"-s" in argv:
            seen[pid] = table[pid][1]


def workflow(folder, log, *extra, timed=False):
    """Runs workflow/run in folder; returns the processor seconds of
    Snakemake's own process (sampled twice a second)."""
    command = [os.path.join(ROOT, "workflow", "run"), "workflow.yaml", *extra]
    if timed:
        command = ["/usr/bin/time", "-v", "-o", log + ".time", *command]
    seen = {}
    with open(log, "w") as out:
        process = subprocess.Popen(["nice", "-n", "10", *command], cwd=folder, stdout=out, stderr=subprocess.STDOUT)
        while process.poll() is None:
            snakemake_cpu(process.pid, seen)
            time.sleep(0.5)
    if process.returncode != 0:
        with open(log) as f:
            sys.stderr.write("".join(f.readlines()[-30:]))
        raise SystemExit(f"workflow/run failed in {folder} (log {log})")
    return sum(seen.values())


def plan(folder, repeats, cores):
    """Median wall and processor seconds of the dry runs, and the jobs planned."""
    times = []
    for i in range(repeats):
        log = os.path.join(folder, f"plan{i + 1}.log")
        workflow(folder, log, "-n", "--cores", str(cores), timed=True)
        with open(log + ".time") as f:
            times.append(parse_time_v(f.read())[:2])
    with open(os.path.join(folder, "plan1.log")) as f:
        jobs = re.search(r"^total\s+(\d+)", f.read(), re.M)
    return (statistics.median(t[0] for t in times), statistics.median(t[1] for t in times),
            int(jobs.group(1)) if jobs else 0)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("-s", "--species", default="25,100,400")
    parser.add_argument("-k", "--add", type=int, default=1)
    parser.add_argument("-p", "--proteins", type=int, default=3500)
    parser.add_argument("-r", "--repeats", type=int, default=3)
    parser.add_argument("-d", "--data", default=os.path.join(ROOT, "bench", "data", "workflow"))
    parser.add_argument("--plan-only", action="store_true")
    parser.add_argument("--targets-all", action="store_true")
    parser.add_argument("--cores", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--run-options", default="", help="more Snakemake options of the run, as one string")
    args = parser.parse_args(argv)
    args.build = os.path.abspath(args.build)
    sizes = [int(n) for n in args.species.split(",")]
    header = ["N", "K", "proteins", "make_s", "plan_s", "plan_cpu_s", "planned_jobs", "jobs", "wall_s", "cpu_s",
              "job_cpu_s", "searches_s", "rest_s", "rest_pct", "diamond_s", "diamond_cpu_s", "outside_cpu_s",
              "outside_pct", "snakemake_cpu_s", "peak_mb", "load"]
    rows, rules = [], []
    for n in sizes:
        folder = os.path.join(os.path.abspath(args.data), f"n{n}-k{args.add}-p{args.proteins}")
        before = load()
        made = make(args, folder, n, args.add, args.proteins)
        plan_s, plan_cpu, planned = plan(folder, args.repeats, args.cores)
        row = {"N": n, "K": args.add, "proteins": args.proteins, "make_s": f"{made:.0f}", "plan_s": f"{plan_s:.2f}",
               "plan_cpu_s": f"{plan_cpu:.2f}", "planned_jobs": planned}
        if not args.plan_only:
            times = os.path.join(folder, "diamond.times")
            open(times, "w").close()
            os.environ["DIAMOND_TIMES"] = times
            log = os.path.join(folder, "run.log")
            own = workflow(folder, log, "--cores", str(args.cores), *shlex.split(args.run_options), timed=True)
            with open(log + ".time") as f:
                wall, cpu, peak = parse_time_v(f.read())
            searches, rest, job_cpu, per_rule = summarise(read_benchmarks(os.path.join(folder, "work", "benchmarks")))
            row.update({"jobs": sum(count for count, _, _, _ in per_rule.values()), "wall_s": f"{wall:.0f}",
                        "cpu_s": f"{cpu:.0f}", "job_cpu_s": f"{job_cpu:.0f}", "searches_s": f"{searches:.0f}",
                        "rest_s": f"{rest:.0f}", "rest_pct": f"{100 * rest / searches:.0f}" if searches else "",
                        "snakemake_cpu_s": f"{own:.0f}", "peak_mb": f"{peak:.0f}"})
            _, diamond_wall, diamond_cpu = diamond_times(times)
            row.update({"diamond_s": f"{diamond_wall:.0f}", "diamond_cpu_s": f"{diamond_cpu:.0f}",
                        "outside_cpu_s": f"{cpu - diamond_cpu:.0f}",
                        "outside_pct": f"{100 * (cpu - diamond_cpu) / diamond_cpu:.0f}" if diamond_cpu else ""})
            for rule, (count, w, c, rss) in sorted(per_rule.items()):
                rules.append([n, args.add, args.proteins, rule, count, f"{w:.1f}", f"{c:.1f}", f"{rss:.0f}"])
        row["load"] = f"{before:.1f}-{load():.1f}"
        rows.append([str(row.get(key, "")) for key in header])
        print("| " + " | ".join(rows[-1]) + " |", file=sys.stderr, flush=True)
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    if rules:
        print()
        names = ["N", "K", "proteins", "rule", "jobs", "wall_s", "cpu_s", "max_rss_mb"]
        print("| " + " | ".join(names) + " |")
        print("|" + "---|" * len(names))
        for row in rules:
            print("| " + " | ".join(str(x) for x in row) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
