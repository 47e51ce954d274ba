#!/usr/bin/env python3
"""The scale figures of a data folder made by scale_store.sh, each against a freshly seeded data
folder, in one run: `calhost list` (median of 5 runs), `calhost serve` until it prints its address
(median of 3), the home page over one kept connection (median of 41 after 10 to warm up), then the
queries of the console's pages on the big store (scalestore --pages FOLDER). Run by hand:
    python3 scripts/scale_figures.py BUILD_DIR SCALE_DATA_DIR FOLDER_ID
"""
import http.client
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def list_seconds(calhost, data):
    def run():
        subprocess.run([calhost, "--data", data, "list"], check=True, stdout=subprocess.DEVNULL)
    return statistics.median(timed(run) for _ in range(5))


class Serve:
    """`calhost serve --port 0` on the data folder; the seconds until it printed its address."""

    def __init__(self, calhost, data):
        start = time.perf_counter()
        self.process = subprocess.Popen([calhost, "--data", data, "serve", "--port", "0"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        self.listening = time.perf_counter() - start
        found = re.search(r"127\.0\.0\.1:(\d+)(/\S*/adm/)\?token=(\S+) as ", line)
        if not found:
            self.stop()
            raise SystemExit("calhost serve printed no address: " + line)
        self.port, logon, token = int(found[1]), found[2], found[3]
        # The logon address sends the client on to its session's home; the session's ID stands in
        # the path of every page of it (no cookie carries it).
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        connection.request("GET", logon + "?token=" + token)
        answer = connection.getresponse()
        answer.read()
        connection.close()
        self.home = answer.getheader("Location") or ""
        if answer.status != 303 or not re.fullmatch(r"/\S*/[0-9a-f]{32}/adm/", self.home):
            self.stop()
            raise SystemExit(f"the logon address answered {answer.status}, not the session's home: {self.home!r}")

    def page_ms(self, path, warm=10, runs=41):
        connection = http.client.HTTPConnection("127.0.0.1", self.port)
        times = []
        for n in range(warm + runs):
            start = time.perf_counter()
            connection.request("GET", path)
            answer = connection.getresponse()
            answer.read()
            if answer.status != 200:
                raise SystemExit(f"{path} answered {answer.status}")
            if n >= warm:
                times.append((time.perf_counter() - start) * 1000)
        connection.close()
        return statistics.median(times)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def serve_figures(calhost, data):
    listening = []
    for _ in range(3):
        serve = Serve(calhost, data)
        listening.append(serve.listening)
        if len(listening) < 3:
            serve.stop()
    try:
        return statistics.median(listening), serve.page_ms(serve.home)
    finally:
        serve.stop()


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    build, big, folder = sys.argv[1:]
    calhost = os.path.join(build, "bin", "calhost")
    seeded = tempfile.mkdtemp(prefix="calscale-seeded-")
    try:
        subprocess.run([calhost, "--data", seeded, "seed"], check=True, stdout=subprocess.DEVNULL)
        figures = {}
        for name, data in (("seeded", seeded), ("big", big)):
            figures[name] = (list_seconds(calhost, data),) + serve_figures(calhost, data)
        print(f"{'':24}{'seeded':>12}{'big':>12}{'ratio':>8}")
        for i, what in enumerate(("calhost list (s)", "serve listening (s)", "home page (ms)")):
            small, large = figures["seeded"][i], figures["big"][i]
            print(f"{what:24}{small:12.4f}{large:12.4f}{large / small:8.2f}")
    finally:
        shutil.rmtree(seeded, ignore_errors=True)
    subprocess.run([os.path.join(build, "bin", "scalestore"), big, "--pages", folder], check=True)


if __name__ == "__main__":
    main()
