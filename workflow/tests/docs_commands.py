#!/usr/bin/env python3
"""Runs the commands the front door of the project writes, as written.

  docs_commands.py ROOT LOGS           run them (ROOT: the project folder)
  docs_commands.py ROOT --list         say what was found and what is done with it

The commands are the code blocks of PAGES (indented by four blanks, or
fenced as sh or bash) and, in the first comment block of each file of
HEADERS, the lines indented by three blanks or more; a block whose first
word is no command (a message, a configuration) is passed over. Every block
found is run or set aside by one of RULES, with the reason; a block no rule
knows fails the test, so that no command enters these pages without a run
or a reason.

They run from ROOT, whose build/release holds the programs (the demo builds
them there); the example's run must end with its summary, and run again do
nothing and change no file, with HOME and DESTDIR in a temporary folder, so that an
installation into ~/.local or a staged one changes nothing outside. Blocks
that name the user's configuration, my.yaml, run in a folder of their own
where my.yaml is the example's configuration on the collection the
example's block made, cut to the addition of EXAMPLE_SPECIES against its
first target (the species S of --remove S and --replace S). The demo must end well in at most DEMO_LINES lines, and,
with a Snakemake that fails, say so with the end of its log and the log's
path.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import layout  # noqa: E402
import run  # noqa: E402

PAGES = ["README.md", "docs/workflow.md", "docs/cluster.md"]
HEADERS = ["examples/workflow.yaml", "workflow/config.example.yaml", "workflow/Snakefile", "workflow/run",
           "workflow/profiles/slurm/config.yaml", "scripts/demo.sh"]
EXAMPLE_CONFIG = "examples/workflow.yaml"
EXAMPLE_SPECIES = "hpylori_g94"
DEMO_LINES = 80

# (what the block holds, as a pattern; what is done with it). Not run: a
# usage line names its arguments rather than giving them; the rest needs
# what a test machine has not, or is a test that runs this one.
RULES = [
    (r"\bscripts/test\.sh\b|\bworkflow/tests/", "not run: a test script, which scripts/test.sh runs"),
    (r"--profile\b|\bsrun\b",
     "not run: needs a SLURM cluster; workflow/tests/slurm_cluster.sh runs the example with this profile"),
    (r"\bbench/run\.sh\b", "not run: the benchmarks (an hour and 4 GB of data)"),
    (r"\bbench/workflow_scale\.py\b", "not run: the workflow's scale benchmark (hours at realistic proteome sizes)"),
    (r"\[-|\[[A-Z]|(?:^|\s)[A-Z][A-Z_]{2,}(?:\.[a-z]+)?(?=\s|$)", "not run: a usage line"),
    (r"^apt-get install\b", "run with -s (simulated): the packages exist and nothing is installed"),
    (r"^scripts/demo\.sh$", "run: the demo"),
    (r"\bmy\.yaml\b", "run: with my.yaml, the example's configuration on the example's collection"),
    (r".", "run"),
]


def files_of(folder):
    """Every file below folder with its bytes."""
    out = {}
    for top, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                out[os.path.relpath(os.path.join(top, name), folder)] = f.read()
    return out


def first_word(block):
    return block.split()[0] if block.split() else ""


def is_command(block):
    word = first_word(block)
    if not word or word.endswith(":") or word.startswith("#"):
        return False
    if re.match(r"[A-Za-z_][A-Za-z_0-9]*=", word):
        return True
    return "/" in word or shutil.which(word) is not None


def page_blocks(text):
    """The code blocks of a markdown page: runs of lines indented by four
    blanks after an empty line (outside fences), and sh or bash fences."""
    blocks, current, fence, previous = [], None, None, ""
    for line in text.split("\n"):
        if fence is not None:
            if line.startswith("```"):
                if fence:
                    blocks.append("\n".join(current))
                fence, current = None, None
            elif fence:
                current.append(line)
        elif line.startswith("```"):
            fence = line[3:].strip() in ("sh", "bash", "shell")
            current = []
        elif line.startswith("    ") and (current is not None or previous == ""):
            current = (current or []) + [line[4:]]
        elif line.strip() == "" and current is not None:
            current.append("")
        else:
            if current is not None:
                blocks.append("\n".join(current).strip("\n"))
            current = None
        previous = line.strip()
    if current:
        blocks.append("\n".join(current).strip("\n"))
    return blocks


def header_blocks(text):
    """The commands of a file's first comment block: runs of lines indented
    by three blanks or more after the #."""
    blocks, current = [], []
    for line in text.split("\n"):
        if line.startswith("#!"):
            continue
        body = line[1:] if line.startswith("#") else None
        if body is not None and body.startswith("   ") and body.strip():
            current.append(body[3:].rstrip())
            continue
        if current:
            blocks.append("\n".join(current))
            current = []
        if body is None:
            break
    return blocks


def found(root):
    """Every command block: (block, [where it is written])."""
    places = {}
    for name in PAGES + HEADERS:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            text = f.read()
        blocks = page_blocks(text) if name.endswith(".md") else header_blocks(text)
        for block in blocks:
            if is_command(block):
                places.setdefault(block, []).append(name)
    return places


def verdict(block):
    # A block of several commands is judged by all of its lines but the
    # comments after them.
    text = "\n".join(re.sub(r"\s+#.*", "", line) for line in block.split("\n"))
    for pattern, what in RULES:
        if re.search(pattern, text, re.MULTILINE):
            return what
    return None


class Runner:
    def __init__(self, root, logs):
        self.root, self.logs = root, logs
        self.tmp = tempfile.mkdtemp(prefix="docs-commands.")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.env = {**os.environ, "HOME": self.home, "DESTDIR": os.path.join(self.tmp, "stage")}
        self.count = 0
        self.collection = None

    def bash(self, block, cwd, after="", env=None):
        """Runs block in bash; returns (exit code, output, the output of after)."""
        self.count += 1
        log = os.path.join(self.logs, f"command-{self.count}.log")
        marker = os.path.join(self.tmp, "after")
        script = f"{block}\nstatus=$?\n{{ {after or ':'}; }} > {shlex.quote(marker)}\nexit $status\n"
        with open(log, "w") as out:
            status = subprocess.run(["bash", "-c", script], cwd=cwd, env=env or self.env, stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL).returncode
        with open(log, encoding="utf-8", errors="replace") as f:
            output = f.read()
        with open(marker) as f:
            return status, output, f.read().strip(), log

    def sandbox(self):
        """A folder with my.yaml: the example's configuration on the
        collection the example's block made, with that run's work folder, so
        that the same configuration again has nothing to do."""
        folder = os.path.join(self.tmp, "sandbox")
        if not os.path.isdir(folder):
            os.makedirs(folder)
            os.symlink(os.path.join(self.root, "workflow"), os.path.join(folder, "workflow"))
            with open(os.path.join(self.root, EXAMPLE_CONFIG)) as f:
                config = yaml.safe_load(f)
            # One of the example's additions against one of its targets:
            # the same addition, cheaper to make again after --remove.
            config["add"] = [entry for entry in config["add"] if entry["name"] == EXAMPLE_SPECIES]
            for entry in config["add"]:
                entry["targets"] = entry["targets"][:1]
                for key in ("proteome", "annotation"):
                    if key in entry:
                        entry[key] = os.path.join(self.root, entry[key])
            build = os.path.join(self.root, "build", "release")
            config.update(collection=self.collection,
                          work=os.path.join(self.root, layout.default_work_folder(self.collection)),
                          programs={"orthograft": f"{build}/orthograft/orthograft",
                                    "protsieve": f"{build}/protsieve/protsieve"})
            with open(os.path.join(folder, "my.yaml"), "w") as f:
                yaml.safe_dump(config, f)
        return folder

    def run(self, block, what):
        """Runs one block; returns the problems found."""
        if what == "run: the demo":
            return self.demo(block)
        block = re.sub(r"^apt-get install", "apt-get -s install", block, flags=re.MULTILINE)
        cwd = self.root
        if re.search(r"\bmy\.yaml\b", block):
            if self.collection is None:
                return ["no collection of the example's block to run it on"]
            block = re.sub(r"(--(?:remove|replace)) S\b", rf"\1 {EXAMPLE_SPECIES}", block)
            cwd = self.sandbox()
        status, output, collection, log = self.bash(block, cwd, after='printf %s "${c:-}"')
        if status:
            return [f"exit code {status}: {output[-1500:]} ({log})"]
        if EXAMPLE_CONFIG in block:
            if not collection:
                return ["the example's block names no collection $c"]
            self.collection = os.path.abspath(collection)
            return self.example(collection, output, log)
        return []

    def example(self, collection, output, log):
        """The example's run ended with its summary and left no intermediate
        in the collection; the same run again does nothing and changes no
        file."""
        with open(os.path.join(self.root, EXAMPLE_CONFIG)) as f:
            config = {**yaml.safe_load(f), "collection": collection}
        problems = []
        summary = run.summary(config)
        if len(summary) < 2 or output.rstrip("\n").split("\n")[-len(summary):] != summary:
            problems.append(f"the run did not end with its summary ({log})")
        kept = [name for name in ("sieved", "db", "search", "marks") if os.path.exists(os.path.join(collection, name))]
        if kept:
            problems.append(f"the run wrote its {', '.join(kept)} into the collection")
        before = files_of(collection)
        build = os.path.join(self.root, "build", "release")
        again = (f"workflow/run {EXAMPLE_CONFIG} --config collection={shlex.quote(collection)} "
                 f"programs='{{orthograft: {build}/orthograft/orthograft, protsieve: {build}/protsieve/protsieve}}'")
        status, output, _, log = self.bash(again, self.root)
        if status or "Nothing to be done" not in output or files_of(collection) != before:
            problems.append(f"run again, the example did something ({log})")
        return problems

    def demo(self, block):
        problems = []
        status, output, _, log = self.bash(block, self.root)
        self.forget_demo(output)
        lines = output.count("\n")
        if status or lines > DEMO_LINES or "workflow/run: finished; in " not in output:
            problems.append(f"exit code {status}, {lines} lines ({log})")
        # With a Snakemake that fails: the end of the log and its path.
        fake = os.path.join(self.tmp, "bin")
        os.makedirs(fake, exist_ok=True)
        with open(os.path.join(fake, "snakemake"), "w") as f:
            f.write("#!/usr/bin/python3\nimport sys\nprint('Error: a job of the demo failed', file=sys.stderr)\n"
                    "sys.exit(1)\n")
        os.chmod(os.path.join(fake, "snakemake"), 0o755)
        env = {**self.env, "PATH": f"{fake}:{self.env['PATH']}"}
        status, output, _, log = self.bash(block, self.root, env=env)
        said = output.split("\n")
        whole = [line for line in said if line.startswith("The whole log: ")]
        if (status == 0 or output.count("\n") > DEMO_LINES or "Error: a job of the demo failed" not in output
                or not whole or not os.path.isfile(whole[0][len("The whole log: "):])):
            problems.append(f"a failing workflow: exit code {status}, not the log's end and path:\n{output}")
        self.forget_demo(output)
        return problems


    @staticmethod
    def forget_demo(output):
        """Removes the folder the demo made (its log names it)."""
        m = re.search(r"logged in (\S+)/demo\.log", output)
        if m and os.path.basename(m.group(1)).startswith("workflow-demo."):
            shutil.rmtree(m.group(1), ignore_errors=True)


def order(item):
    """Packages and the build first, then the demo, the example, and what
    runs on the example's collection, each in the order of the pages."""
    block, what = item
    if re.search(r"\bmy\.yaml\b", block):
        return 3
    if what == "run: the demo":
        return 1
    return 2 if EXAMPLE_CONFIG in block else 0


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(argv[0])
    places = found(root)
    judged = [(block, verdict(block)) for block in places]
    unknown = [block for block, what in judged if what is None]
    if argv[1] == "--list" or unknown:
        for block, what in judged:
            print(f"{', '.join(places[block])}: {what or 'NO RULE'}\n    " + block.replace("\n", "\n    "))
        for block in unknown:
            print(f"FAIL: a command no rule knows ({', '.join(places[block])}): {first_word(block)} ...")
        return 1 if unknown else 0
    runner = Runner(root, os.path.abspath(argv[1]))
    failures, ran = 0, 0
    try:
        for block, what in sorted(judged, key=order):
            where = ", ".join(places[block])
            if not what.startswith("run"):
                print(f"  {where}: {block.splitlines()[0]} -- {what}")
                continue
            problems = runner.run(block, what)
            ran += 1
            print(f"  {where}: {block.splitlines()[0]} -- {what}: {'FAIL' if problems else 'ok'}")
            for problem in problems:
                print(f"FAIL: {problem}")
            failures += bool(problems)
    finally:
        if runner.collection:
            shutil.rmtree(os.path.join(root, layout.default_work_folder(runner.collection)), ignore_errors=True)
            shutil.rmtree(os.path.dirname(runner.collection), ignore_errors=True)
        shutil.rmtree(runner.tmp, ignore_errors=True)
    print(f"  {ran} command blocks run as written, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
