"""A stalled search is stopped and started again."""

import os
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

import watch

BUSY = [sys.executable, "-c", "import time\nend = time.time() + 2.5\nwhile time.time() < end: pass"]


class Watch(unittest.TestCase):
    def run_watch(self, stall, tries, command, cwd):
        done = subprocess.run([sys.executable, watch.__file__, str(stall), str(tries), *command],
                              cwd=cwd, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stderr.count("used no processor time")

    def test_cases(self):
        cases = [
            ("stalls every time", 1, 2, ["sleep", "30"], (1, 2)),
            ("stalls once, then finishes", 1, 3,
             ["sh", "-c", "if [ -e tried ]; then exit 0; fi; touch tried; sleep 30"], (0, 1)),
            ("busy for longer than the stall time", 1, 2, BUSY, (0, 0)),
            ("fails at once: its own exit code", 1, 2, ["sh", "-c", "exit 7"], (7, 0)),
        ]
        for name, stall, tries, command, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                self.assertEqual(self.run_watch(stall, tries, command, tmp), expected)


class Tree(unittest.TestCase):
    def test_tree_from_the_children_files_or_every_process(self):
        # 10 has two threads, each with a child; 12 has a child of its own;
        # 20 is no descendant; a name may hold ") ".
        processes = {10: (1, [10, 13], 5, 2), 11: (10, [11], 7, 0), 12: (10, [12], 1, 1),
                     14: (12, [14], 40, 3), 20: (1, [20], 9, 9)}
        children = {(10, 10): [11], (10, 13): [12], (12, 12): [14]}
        with tempfile.TemporaryDirectory() as proc, mock.patch.object(watch, "PROC", proc):
            for pid, (parent, threads, utime, stime) in processes.items():
                os.makedirs(f"{proc}/{pid}/task")
                with open(f"{proc}/{pid}/stat", "w") as f:
                    f.write(f"{pid} (a) b) S {parent} {pid} {pid} 0 -1 4194560 100 0 0 0 {utime} {stime} 0 0 20\n")
                for thread in threads:
                    os.makedirs(f"{proc}/{pid}/task/{thread}")
                    with open(f"{proc}/{pid}/task/{thread}/children", "w") as f:
                        f.write("".join(f"{child} " for child in children.get((pid, thread), [])))
            os.makedirs(f"{proc}/self")
            expected = {10: 7, 11: 7, 12: 2, 14: 43}
            self.assertEqual(watch.process_tree(10), expected)
            for pid, (_, threads, _, _) in processes.items():
                for thread in threads:
                    os.unlink(f"{proc}/{pid}/task/{thread}/children")
            self.assertEqual(watch.process_tree(10), expected)


    def test_a_real_tree(self):
        # A shell and its two children, as this machine's kernel lists them.
        with subprocess.Popen(["sh", "-c", "sleep 5 & sleep 5; wait"]) as process:
            try:
                for _ in range(50):
                    tree = watch.process_tree(process.pid)
                    if len(tree) == 3:
                        break
                    time.sleep(0.05)
                self.assertEqual(len(tree), 3)
                self.assertEqual(tree.keys(), watch.scanned_tree(process.pid).keys())
            finally:
                process.kill()
                for pid in tree:
                    try:
                        os.kill(pid, 9)
                    except ProcessLookupError:
                        pass


if __name__ == "__main__":
    unittest.main()
