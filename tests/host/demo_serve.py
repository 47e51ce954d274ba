"""`bash scripts/demo.sh serve` as a user meets it, run on the calhost of this build (CALHOST_BIN,
so that nothing is installed or built): without a folder it makes a new one, and it names that
folder and the command that serves it again before it serves and once calhost has stopped, after
Ctrl-C as after SIGTERM to the script alone. The command it names serves the same folder, with
what was saved in it, and does not run the demo again.

Run with the system's /usr/bin/python3: python3 demo_serve.py --calhost PATH"""

import argparse
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import unittest

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
# Patience for a start or a stop on a busy machine; never the verdict.
PATIENCE = 300

SERVING = re.compile(r"^calhost: serving http://127\.0\.0\.1:(\d+)/console/adm/\?token=\S+ as Administrator$")
NAMED = re.compile(r"^The console serves the data folder (/\S+); to serve it again later, with what was saved in "
                   r"it: (bash .+)$")
STOPPED = re.compile(r"^calhost has stopped\. The data folder (/\S+) keeps what the console saved; to serve it "
                     r"again: (bash .+)$")

# Lines of the demo's own (`calhost demo`): its calendar made and committed, the month printed.
DEMO_LINES = ("Made a new calendar", "Committed calendar", "Su  Mo")


class Demo:
    """The script started as a terminal starts a command: in a process group of its own, which
    Ctrl-C signals whole."""

    def __init__(self, command):
        environment = dict(os.environ, CALHOST_BIN=os.path.abspath(ARGS.calhost), CALHOST_PORT="0")
        environment.pop("CALHOST_TOKEN", None)
        self.process = subprocess.Popen(["bash", "-c", command], cwd=SOURCE, env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.lines = []
        self.port = None

    def wait_until_serving(self):
        """The lines up to calhost's line that names its address."""
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))
            match = SERVING.match(self.lines[-1])
            if match:
                self.port = int(match.group(1))
                return True
        return False

    def finish(self):
        """The rest of what it printed and its exit status, once it has ended."""
        rest, _ = self.process.communicate(timeout=PATIENCE)
        self.lines += rest.splitlines()
        return self.process.returncode

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.communicate()


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            return True
    except OSError:
        return False


def calhost(folder, *args):
    return subprocess.run([ARGS.calhost, "--data", folder] + list(args), capture_output=True, text=True, timeout=PATIENCE)


class DemoServe(unittest.TestCase):
    def setUp(self):
        self.demos = []
        self.folder = None

    def tearDown(self):
        for demo in self.demos:
            demo.stop()
        if self.folder and self.folder.startswith("/tmp/calhost-demo-"):
            shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, command):
        demo = Demo(command)
        self.demos.append(demo)
        self.assertTrue(demo.wait_until_serving(), "\n".join(demo.lines))
        return demo

    def named(self, demo, pattern):
        """The folder and the command of the line that names them (exactly one such line)."""
        found = [pattern.match(line) for line in demo.lines if pattern.match(line)]
        self.assertEqual(len(found), 1, "\n".join(demo.lines))
        return found[0].group(1), found[0].group(2)

    def test_serve_names_its_folder_and_the_way_back_to_it(self):
        # Without a folder: a new one, named before the console's address with the command that
        # serves it again.
        first = self.start("bash scripts/demo.sh serve")
        self.folder, again = self.named(first, NAMED)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "repository.db")), self.folder)
        self.assertTrue(any(line.startswith(DEMO_LINES) for line in first.lines), first.lines)
        self.assertEqual(shlex.split(again), ["bash", "scripts/demo.sh", "serve", self.folder])
        # The line before calhost's own says to open it.
        self.assertTrue(first.lines[-2].startswith("Open the address on the next line"), first.lines)
        # What is saved while it serves (here by another process on the same folder).
        made = calhost(self.folder, "new", "Kept across starts")
        self.assertEqual(made.returncode, 0, made.stderr)
        kept = made.stdout.strip()

        # Ctrl-C: the console stops, and its last line names the folder and the command again.
        os.killpg(first.process.pid, signal.SIGINT)
        self.assertEqual(first.finish(), 0, "\n".join(first.lines))
        self.assertEqual(self.named(first, STOPPED), (self.folder, again))
        self.assertTrue(STOPPED.match(first.lines[-1]), first.lines)
        self.assertFalse(listening(first.port))

        # The command named serves that folder as it was left, without the demo.
        second = self.start(again)
        self.assertEqual(self.named(second, NAMED), (self.folder, again))
        self.assertFalse(any(line.startswith(DEMO_LINES) for line in second.lines), second.lines)
        self.assertTrue(listening(second.port))
        listed = calhost(self.folder, "list")
        self.assertIn("%s\tKept across starts\n" % kept, listed.stdout)

        # SIGTERM to the script alone stops calhost too, and names the folder again.
        second.process.send_signal(signal.SIGTERM)
        self.assertEqual(second.finish(), 0, "\n".join(second.lines))
        self.assertEqual(self.named(second, STOPPED), (self.folder, again))
        self.assertFalse(listening(second.port))
        self.assertIn("%s\tKept across starts\n" % kept, calhost(self.folder, "list").stdout)

    def test_a_folder_named_from_elsewhere_is_the_one_where_the_caller_is(self):
        # Named relative to where the caller is (not where the script works), and named back whole.
        base = subprocess.run(["mktemp", "-d", "/tmp/calhost-demo-XXXXXX"], capture_output=True, text=True).stdout.strip()
        self.folder = base
        command = "cd %s && bash %s serve mine" % (shlex.quote(base), shlex.quote(os.path.join(SOURCE, "scripts", "demo.sh")))
        demo = self.start(command)
        folder, again = self.named(demo, NAMED)
        self.assertEqual(folder, os.path.join(base, "mine"))
        self.assertTrue(os.path.isfile(os.path.join(folder, "repository.db")))
        self.assertEqual(shlex.split(again)[-2:], ["serve", folder])
        os.killpg(demo.process.pid, signal.SIGINT)
        self.assertEqual(demo.finish(), 0, "\n".join(demo.lines))
        self.assertEqual(self.named(demo, STOPPED), (folder, again))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--calhost", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
