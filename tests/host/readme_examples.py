"""The README's calhost examples, taken from README.md as they are written and run in order on a
fresh data folder (the working folder of the run, so the default --data applies): every one must
succeed and print what the README shows under it, and every call of the Calendar the README lists
is among them. Then what the README says of CALHOST_TODAY: a value that is no date stops a command
with a message naming the variable.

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
    """The commands of the indented blocks of the calhost section, in the order written, each with
    the lines shown under it (what it prints; None when none are shown). A line of a block that
    starts with '#' is a comment."""
    section = text.split("\n## calhost\n", 1)[1].split("\n## ", 1)[0]
    examples = []
    current = None
    for line in section.splitlines():
        if not line.startswith("    ") or line.strip().startswith("#"):
            current = None
            continue
        command = line.strip()
        if command.startswith("calhost [--plugin"):  # the synopsis
            current = None
            continue
        if re.match(r"^(calhost |.*\| *calhost )", command):
            current = [command, None]
            examples.append(current)
        elif current is not None:
            current[1] = (current[1] or "") + line[4:] + "\n"
    return [tuple(example) for example in examples]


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
        commands = [command for command, _ in examples]
        # Every call of the Calendar the README lists is shown at work.
        for call in ("Days.Add", "Days.Count", "Days.Item", "Days.Delete", "Days.NextGroupID", "RunDay", "GroupIDs",
                     "GroupDescriptions", "MoreThanOneDay", "Remove ", "RemoveGroup", "Title", "100 Days\n"):
            self.assertTrue(any(call in command + "\n" for command in commands), call)
        with tempfile.TemporaryDirectory() as folder:
            for index, (command, printed) in enumerate(examples):
                done = self.run_shell(command, folder)
                self.assertEqual(done.returncode, 0,
                                 "%s\nstdout:\n%s\nstderr:\n%s" % (command, done.stdout, done.stderr))
                if printed is not None:
                    self.assertEqual(done.stdout, printed, command)
                if command.startswith("calhost new "):
                    # The ID it prints is the one the examples after it name.
                    created = done.stdout.strip()
                    later = [c for c in commands[index + 1:] if "call" in c]
                    self.assertTrue(later and all(" %s" % created in c for c in later), (created, later))

    def test_a_today_that_is_no_date_stops_with_its_name(self):
        with tempfile.TemporaryDirectory() as folder:
            for value in ("2008-02-30", "garbage", "2008-13-01", ""):
                done = self.run_shell("calhost list", folder, {"CALHOST_TODAY": value})
                self.assertEqual(done.returncode, 2, value)
                self.assertIn("CALHOST_TODAY", done.stderr, value)
            self.assertEqual(self.run_shell("calhost new Office", folder, {"CALHOST_TODAY": "2008-02-29"}).returncode, 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--calhost", required=True)
    parser.add_argument("--readme", default=os.path.join(HERE, "..", "..", "README.md"))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
