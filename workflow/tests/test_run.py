"""workflow/run's own arguments, the configuration it reads, and the check
of the disk after a failure."""

import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import run

SCRIPTS = os.path.dirname(os.path.abspath(run.__file__))

# Stands in for snakemake on PATH: says what FAKE_SAYS holds (on standard
# error, as Snakemake does), writes into .snakemake/ with FAKE_LOG, then
# waits for a signal (with FAKE_WAIT, after making the file it names) or
# ends with FAKE_STATUS.
FAKE_SNAKEMAKE = f"""#!{sys.executable}
import os, sys, time
sys.stderr.write(os.environ.get("FAKE_SAYS", "").replace("|", "\\n"))
sys.stderr.flush()
if os.environ.get("FAKE_LOG"):
    os.makedirs(".snakemake/log", exist_ok=True)
    open(".snakemake/log/run.log", "w").close()
if os.environ.get("FAKE_WAIT"):
    open(os.environ["FAKE_WAIT"], "w").close()
    try:
        time.sleep(60)
    except KeyboardInterrupt:
        sys.exit(1)
sys.exit(int(os.environ.get("FAKE_STATUS", "0")))
"""


class Arguments(unittest.TestCase):
    def test_table(self):
        cases = [
            (["c.yaml"], ["c.yaml"], [], [], [], False),
            (["c.yaml", "-n", "--configfile", "p.yaml", "q.yaml", "--cores", "2"],
             ["c.yaml", "p.yaml", "q.yaml"], [], [], ["-n", "--cores", "2"], True),
            (["c.yaml", "--remove", "a", "--replace", "b", "--remove", "c", "-np"],
             ["c.yaml"], ["a", "c"], ["b"], ["-np"], True),
            (["c.yaml", "--configfile=p.yaml", "--config", "append=false", "threads=2", "-j", "4"],
             ["c.yaml", "p.yaml"], [], [], ["--config", "append=false", "threads=2", "-j", "4"], False),
        ]
        for argv, configs, remove, replace, passed, dry in cases:
            with self.subTest(" ".join(argv)):
                args = run.Arguments(["Snakefile"] + argv)
                self.assertEqual((args.configs, args.remove, args.replace, args.snakemake, args.dry_run),
                                 (configs, remove, replace, passed, dry))

    def test_merged_configuration(self):
        with tempfile.TemporaryDirectory() as tmp:
            first, second = os.path.join(tmp, "a.yaml"), os.path.join(tmp, "b.yaml")
            with open(first, "w") as f:
                f.write("collection: one\nsearch: {evalue: 1e-5, sensitivity: fast}\n")
            with open(second, "w") as f:
                f.write("search: {sensitivity: very-sensitive}\nwork: w\n")
            args = run.Arguments(["Snakefile", first, "--configfile", second, "--config", "collection=two",
                                  "append=false"])
            self.assertEqual(run.merged_config(args),
                             {"collection": "two", "search": {"evalue": "1e-5", "sensitivity": "very-sensitive"},
                              "work": "w", "append": False})

    def test_jobs_sent_to_a_cluster(self):
        slurm = os.path.join(SCRIPTS, "..", "profiles", "slurm")
        with tempfile.TemporaryDirectory() as tmp:
            local = os.path.join(tmp, "local")
            os.makedirs(local)
            with open(os.path.join(local, "config.yaml"), "w") as f:
                f.write("cores: 4\nkeep-going: true\n")
            cases = [([], False), (["-n", "--cores", "2"], False), (["--slurm"], True),
                     (["--cluster=qsub -V"], True), (["--profile", slurm], True), ([f"--profile={slurm}"], True),
                     (["--profile", local], False), (["--profile", os.path.join(tmp, "missing")], False)]
            for options, expected in cases:
                with self.subTest(options):
                    self.assertEqual(run.runs_elsewhere(options), expected)

    def test_full_devices(self):
        with tempfile.TemporaryDirectory() as tmp:
            # One line per device, however many folders lie on it; a folder
            # not made yet counts by the folder above it.
            full = run.full_devices([tmp, os.path.join(tmp, "not", "yet")])
            free = os.statvfs(tmp).f_bavail * os.statvfs(tmp).f_frsize
            self.assertEqual(full, [tmp] if free < run.LOW_SPACE else [])


class WithSnakemake(unittest.TestCase):
    """workflow/run's own part of a run, around a stand-in for Snakemake."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.folder = os.path.join(self.tmp.name, "run")
        os.makedirs(os.path.join(self.tmp.name, "bin"))
        os.makedirs(self.folder)
        fake = os.path.join(self.tmp.name, "bin", "snakemake")
        with open(fake, "w") as f:
            f.write(FAKE_SNAKEMAKE)
        os.chmod(fake, 0o755)
        self.write("c.yaml", "collection: coll\nadd:\n  - {name: frog, targets: [human, mouse]}\n"
                             "  - {name: toad, targets: [human]}\n")

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def start(self, *args, sigint=signal.SIG_DFL, **fake):
        env = {**os.environ, "PATH": f"{self.tmp.name}/bin:{os.environ['PATH']}", "PYTHONPATH": SCRIPTS,
               **{f"FAKE_{key.upper()}": value for key, value in fake.items()}}
        return subprocess.Popen([sys.executable, os.path.join(SCRIPTS, "run.py"), "Snakefile", "c.yaml", *args],
                                cwd=self.folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, sigint))

    def test_a_signal_to_workflow_run_alone(self):
        # kill PID reaches workflow/run only; after Snakemake's last job it
        # interrupted nothing, and the run ends as finished.
        interrupted = "workflow/run: interrupted; the collection is whole. Run the same command again to go on.\n"
        cases = [("every job done", "3 of 3 steps (100%) done|", 0, "", signal.SIG_DFL),
                 ("nothing was to be done", "Nothing to be done (all requested files are present and up to date).|",
                  0, "", signal.SIG_DFL),
                 ("jobs left", "1 of 3 steps (33%) done|", 128 + signal.SIGTERM, interrupted, signal.SIG_DFL),
                 # As a shell starts it in the background (nohup ... &):
                 # Snakemake must not inherit the SIGINT that is ignored.
                 ("jobs left, started in the background", "1 of 3 steps (33%) done|", 128 + signal.SIGTERM,
                  interrupted, signal.SIG_IGN)]
        for name, says, code, last, sigint in cases:
            with self.subTest(name):
                mark = os.path.join(self.tmp.name, "waiting")
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(mark)
                process = self.start(says=says, wait=mark, sigint=sigint)
                # The signal is meant for a run whose Snakemake has started:
                # a loaded machine may take long to get there.
                for _ in range(1200):
                    if os.path.exists(mark):
                        break
                    time.sleep(0.05)
                process.send_signal(signal.SIGTERM)
                out, err = process.communicate(timeout=30)
                self.assertEqual(process.returncode, code, err)
                if last:
                    self.assertTrue(err.endswith(last), err)
                else:
                    self.assertNotIn("interrupted", err)

    def test_summary_of_a_finished_run(self):
        header = "target\tortholog_pairs\torth_threshold\torth_from\torthologs_written_to\n"
        self.write("coll/reports/frog/summary.tsv", header + "human\t120\t0.6\tautomatic\torth/human.orth\n"
                   "mouse\t80\t0.33\tconfigured\torth/mouse.orth\n")
        self.write("coll/reports/toad/summary.tsv", header + "human\t95\t0.5\tcollection\torth/human.orth\n")
        process = self.start(says="5 of 5 steps (100%) done|")
        out, _ = process.communicate(timeout=30)
        self.assertEqual(out, """workflow/run: finished; in coll:
  frog -> human: 120 ortholog pairs appended to orth/human.orth, -O 0.6 (automatic)
  frog -> mouse: 80 ortholog pairs appended to orth/mouse.orth, -O 0.33 (configured)
  report of frog: coll/reports/frog/summary.tsv (picture summary.png, logs in logs/)
  toad -> human: 95 ortholog pairs appended to orth/human.orth, -O 0.5 (collection)
  report of toad: coll/reports/toad/summary.tsv (picture summary.png, logs in logs/)
""")
        # Pairs to files of their own; the reports elsewhere.
        self.write("r/toad/summary.tsv", header + "human\t95\t0.5\tcollection\torth/added/toad_human.orth\n")
        process = self.start("--config", "append=false", "reports=r", says="5 of 5 steps (100%) done|")
        out, _ = process.communicate(timeout=30)
        self.assertEqual(out, """workflow/run: finished; in coll:
  toad -> human: 95 ortholog pairs written to orth/added/toad_human.orth, -O 0.5 (collection)
  report of toad: r/toad/summary.tsv (picture summary.png, logs in logs/)
""")
        # Nothing said after a dry run, or a failed one.
        for args, fake in ((["-n"], {"says": "This was a dry-run (flag -n).|"}),
                           ([], {"says": "5 of 5 steps (100%) done|", "status": "1"})):
            with self.subTest(args=args, **fake):
                process = self.start(*args, **fake)
                out, _ = process.communicate(timeout=30)
                self.assertEqual(out, "")

    def test_a_refused_run_leaves_no_folder_behind(self):
        # Refused before its first job, Snakemake writes nothing here: the
        # .snakemake/ workflow/run made for its lock goes again. One that
        # was there, or that Snakemake wrote into, stays.
        for name, fake, before, kept in (("refused", {"status": "1"}, False, False),
                                         ("ran", {"log": "1"}, False, True),
                                         ("was there", {"status": "1"}, True, True)):
            with self.subTest(name):
                if before:
                    os.makedirs(os.path.join(self.folder, ".snakemake"))
                process = self.start(says="workflow configuration: coll does not exist|1 problem; nothing was run|",
                                     **fake)
                process.communicate(timeout=30)
                self.assertEqual(os.path.isdir(os.path.join(self.folder, ".snakemake")), kept)
                subprocess.run(["rm", "-rf", os.path.join(self.folder, ".snakemake")], check=True)


if __name__ == "__main__":
    unittest.main()
