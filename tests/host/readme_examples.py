"""The README's calhost examples, taken from README.md as they are written and run in order on a
fresh data folder (the working folder of the run, so the default --data applies): every one must
succeed. Then what the README says of CALHOST_TODAY: a value that is no date stops a command with
a message naming the variable.

Run with the system's /usr/bin/python3: python3 readme_examples.py --calhost PATH [--readme PATH]"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))


def readme_examples(text):
    """The indented lines of the calhost section that run calhost, in the order written."""
    section = text.split("\n## calhost\n", 1)[1].split("\n## ", 1)[0]
    examples = []
    for line in section.splitlines():
        if not line.startswith("    "):
            continue
        command = line.strip()
        if command.startswith("calhost [--plugin"):  # the synopsis
            continue
        if re.match(r"^(calhost |.*\| *calhost )", command):
            examples.append(command)
    return examples


class ReadmeExamples(unittest.TestCase):
    def run_shell(self, command, cwd, env=None):
        # `calhost` in the README is the built program.
        script = 'calhost() { "$CALHOST_PROGRAM" "$@"; }\n' + command
        environment = dict(os.environ, CALHOST_PROGRAM=ARGS.calhost)
        environment.pop("CALHOST_TODAY", None)
        environment.update(env or {})
        return subprocess.run(["bash", "-c", script], cwd=cwd, env=environment, capture_output=True, text=True,
                              timeout=120)

    def test_examples_run_in_order_on_a_fresh_data_folder(self):
        with open(ARGS.readme, encoding="utf-8") as f:
            examples = readme_examples(f.read())
        self.assertGreaterEqual(len(examples), 5, examples)
        with tempfile.TemporaryDirectory() as folder:
            for command in examples:
                done = self.run_shell(command, folder)
                self.assertEqual(done.returncode, 0,
                                 "%s\nstdout:\n%s\nstderr:\n%s" % (command, done.stdout, done.stderr))
                if command.startswith("calhost new "):
                    # The ID it prints is the one the examples after it name.
                    created = done.stdout.strip()
                    later = [c for c in examples[examples.index(command) + 1:] if "call" in c]
                    self.assertTrue(later and all(" %s" % created in c for c in later), (created, later))

    def test_a_today_that_is_no_date_stops_with_its_name(self):
        with tempfile.TemporaryDirectory() as folder:
            for value in ("2008-02-30", "garbage", "2008-13-01", ""):
                done = self.run_shell("calhost list", folder, {"CALHOST_TODAY": value})
                self.assertEqual(done.returncode, 2, value)
                self.assertIn("CALHOST_TODAY", done.stderr, value)
            self.assertEqual(self.run_shell("calhost list", folder, {"CALHOST_TODAY": "2008-02-29"}).returncode, 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--calhost", required=True)
    parser.add_argument("--readme", default=os.path.join(HERE, "..", "..", "README.md"))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
