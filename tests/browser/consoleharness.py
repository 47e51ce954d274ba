"""Browser tests of the web console: runs `calhost serve --port 0` on a fresh data folder and
drives headless Chromium through Selenium against it. A browser made while servers run is logged
on to each of them through the address it printed, as a person would open it.

Run with the system's /usr/bin/python3 (Debian's python3-selenium and chromium-driver)."""

import argparse
import html
import json
import http.cookiejar
import http.server
import os
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# The first line of `calhost serve`: the console's address (the base URL), its port, the secret
# of the logon address (the base URL with "?token=" and it) and the user.
SERVING_LINE = re.compile(r"^calhost: serving (http://127\.0\.0\.1:(\d+)/\S*/adm/)\?token=(\S+) as (.+)$")

# How long a test waits at most for what must come (a page, an element, a server's line or end):
# a guard against a hang, never a measure of speed, and far beyond what a sanitizer build and
# Chromium take on a machine loaded with four busy processes per core.
PATIENCE = 120

# The servers started and not yet ended: every browser made logs on to each.
_running = []


class ConsoleServer:
    """`calhost serve` on a data folder of its own (made here, removed at the end): a with-block
    starts it, reads its address from its first line, and ends it with SIGTERM. With prepare, the
    folder is seeded first and prepare(data folder) may change the store before it is served. env
    adds variables to the server's environment (a test's hooks)."""

    def __init__(self, calhost, user=None, start_timeout=PATIENCE, prepare=None, env=None):
        self.calhost = calhost
        self.env = env
        self.user = user
        self.prepare = prepare
        self.start_timeout = start_timeout
        self.data_dir = None
        self.process = None
        self.base_url = None
        self.logon_url = None
        self.port = None
        self.exit_code = None
        self.err_text = None

    def __enter__(self):
        self.data_dir = tempfile.mkdtemp(prefix="calhost-browser-")
        if self.prepare:
            try:
                self.host("seed")
                self.prepare(self.data_dir)
            except Exception:
                shutil.rmtree(self.data_dir, ignore_errors=True)
                raise
        args = [self.calhost, "--data", self.data_dir, "serve", "--port", "0"]
        if self.user:
            args += ["--user", self.user]
        self.err_path = os.path.join(self.data_dir, "serve.err")
        self.err_file = open(self.err_path, "w")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.err_file, text=True,
                                        env=dict(os.environ, **self.env) if self.env else None)
        deadline = time.monotonic() + self.start_timeout
        line = ""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.5)
            if ready:
                line = self.process.stdout.readline()
                break
            if self.process.poll() is not None:
                break
        match = SERVING_LINE.match(line.strip())
        if not match:
            self._end()
            raise RuntimeError("calhost serve did not start: %r\n%s" % (line, self.errors()))
        self.console_url, self.port = match.group(1), int(match.group(2))  # the home without a session
        self.logon_url = line.split()[2]
        # A session's home, made here: its address is all a page of the session needs (no cookie),
        # so every browser and client of the test may use it.
        with urllib.request.urlopen(self.logon_url, timeout=PATIENCE) as logged:
            self.base_url = logged.geturl()
            logged.read()
        _running.append(self)
        return self

    def __exit__(self, *exc):
        if self in _running:
            _running.remove(self)
        self._end()
        shutil.rmtree(self.data_dir, ignore_errors=True)
        return False

    def _end(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.exit_code = self.process.returncode
            self.process.stdout.close()
        self.err_file.close()
        with open(self.err_path) as f:
            self.err_text = f.read()

    def log_on(self, browser):
        """Opens the printed address in the browser: it lands on the home of a session of its own,
        whose address it answers."""
        return log_on(browser, self.logon_url, self.console_url)

    def errors(self):
        """What the server wrote to standard error (once it ended: all of it)."""
        if self.err_text is not None:
            return self.err_text
        with open(self.err_path) as f:
            return f.read()

    def host(self, *args):
        """Runs another calhost command on the same data folder; its standard output."""
        return subprocess.run([self.calhost, "--data", self.data_dir, *args], check=True,
                              capture_output=True, text=True, timeout=PATIENCE).stdout


def store_rows(data_dir):
    """Every row of every table of the data folder's store, by table (read only)."""
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(data_dir, "repository.db"), uri=True)
    try:
        tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]
        return {t: sorted(map(repr, db.execute('SELECT * FROM "%s"' % t))) for t in tables}
    finally:
        db.close()


class HttpConsole:
    """A logged-on client of a served console, as the browser is after opening the printed address."""

    def __init__(self, server):
        self.server = server
        self.origin = server.base_url[:server.base_url.index("/", len("http://"))]
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        with self.opener.open(server.logon_url, timeout=PATIENCE) as logged:
            # The session's home: its address stands in the path of every page of the session.
            self.base_url = logged.geturl()
            logged.read()

    def open(self, address, body=None):
        """(status, text) of a GET, or of a POST of the URL-encoded body with the console's Origin."""
        url = address if address.startswith("http") else (
            self.origin + address if address.startswith("/") else self.base_url + address)
        headers = {}
        if body is not None:
            headers = {"Origin": self.origin, "Content-Type": "application/x-www-form-urlencoded"}
        request = urllib.request.Request(url, data=None if body is None else body.encode("ascii"), headers=headers)
        try:
            with self.opener.open(request, timeout=PATIENCE) as answer:
                return answer.status, answer.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("utf-8", "replace")

    def page(self, address):
        """The text of the page at the address, which must answer 200."""
        status, text = self.open(address)
        if status != 200:
            raise AssertionError("%s answered %d" % (address, status))
        return text

    @staticmethod
    def frame(text, name):
        """The address of the page's frame of that name, or None."""
        found = re.search(r'<iframe\b[^>]*\bname="%s"[^>]*\bsrc="([^"]*)"' % re.escape(name), text)
        return html.unescape(found.group(1)) if found else None

    def form_action(self, address, form_id=None):
        """Where the page's form posts, fingerprint and all: its action, or the address its script
        submits to when the action is left to the script."""
        text = self.page(address)
        forms = re.findall(r'<form\b[^>]*\bid="([^"]*)"[^>]*\baction="([^"]*)"', text)
        for ident, action in forms:
            if (form_id is None or ident == form_id) and action:
                return html.unescape(action)
        scripted = re.search(r'var submitURL = "([^"]*)"', text)
        if scripted:
            return scripted.group(1).encode().decode("unicode_escape")
        raise AssertionError("%s has no form to post: %s" % (address, forms))


class OtherPortSite:
    """A site on another port of this machine, as another local program would run one: serves its
    page for every GET, from a thread, and records each request's path and headers in `seen`."""

    def __init__(self, page, path="/"):
        self.seen = []
        seen = self.seen
        body = page.encode("utf-8")

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append((self.path, dict(self.headers.items())))
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d%s" % (self.httpd.server_address[1], path)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        return False


def log_on(browser, logon_url, base_url):
    """Opens a printed logon address; the console sends the browser on to the home of a new
    session, below the console's address (base_url, ".../console/adm/"): that home's address."""
    browser.get(logon_url)
    session_home = re.compile(re.escape(base_url[:-len("adm/")]) + r"[0-9a-f]{32}/adm/$")
    WebDriverWait(browser, PATIENCE).until(lambda b: session_home.match(b.current_url))
    return browser.current_url


def make_browser(width=1280, height=900, network_log=False):
    """Headless Chromium, logged on to every server running now. With network_log, the browser
    logs its network events (read with sent_requests)."""
    options = Options()
    if network_log:
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                "--window-size=%d,%d" % (width, height)):
        options.add_argument(arg)
    browser = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    try:
        for server in _running:
            server.log_on(browser)
    except Exception:
        browser.quit()
        raise
    return browser


def sent_requests(browser):
    """The requests the browser has begun to send since the last call (make_browser with
    network_log): (method, url) pairs in their order."""
    sent = []
    for entry in browser.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            request = message["params"]["request"]
            sent.append((request["method"], request["url"]))
    return sent


def screenshot(driver, directory, name):
    """Saves the page as directory/name.png and returns the path."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name + ".png")
    driver.save_screenshot(path)
    return path


def window_shot(browser, directory, name, frames=()):
    """A screenshot of the whole window, taken from wherever the driver is; then the driver goes
    back into the named frames (none: it stays on the top page)."""
    browser.switch_to.default_content()
    path = screenshot(browser, directory, name)
    enter(browser, *frames)
    return path


def enter(browser, *frames):
    """From the top page into the named frames, one inside the other."""
    browser.switch_to.default_content()
    for name in frames:
        WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.NAME, name))
        browser.switch_to.frame(browser.find_element(By.NAME, name))


def stale(element):
    """True once the element's page has been replaced."""
    try:
        element.is_enabled()
        return False
    except Exception:
        return True


def redraw(browser, act, timeout=PATIENCE, poll=0.05):
    """Does what a user does that draws the page again (a click, a choice), and waits until the new
    page has replaced the old one and loaded."""
    old = browser.find_element(By.TAG_NAME, "html")
    act()
    WebDriverWait(browser, timeout, poll_frequency=poll).until(lambda b: stale(old))
    WebDriverWait(browser, timeout, poll_frequency=poll).until(
        lambda b: b.execute_script("return document.readyState") == "complete")


def wait_for(browser, element_id):
    """The element of that id, once the page the driver is in has it."""
    return WebDriverWait(browser, PATIENCE).until(lambda b: b.find_element(By.ID, element_id))


def frame_url(browser):
    """The address of the frame the driver is in (current_url is the top page's)."""
    return browser.execute_script("return window.location.href")


def object_id(server, name, table="VY_INFOOBJECTS", where=""):
    """The ID of the object of that exact name in the table (with the further condition given),
    asked of the server's repository."""
    query = "SELECT QO_ID, QO_NAME FROM %s WHERE QO_NAME = '%s'%s" % (table, name, where)
    for line in server.host("query", query).splitlines():
        ident, title = line.split("\t", 1)
        if title == name:
            return ident
    raise AssertionError("no object named %r in %s" % (name, table))


def report_id(server, name):
    """The ID of the report of that exact name (not one of its instances)."""
    return object_id(server, name, where=" AND QO_INSTANCE = 0")


def open_tab(browser, base_url, path, tab):
    """From the console home through the links named in `path` (folders, then an object) to the
    object's tab of that name; the driver is left in the tab strip's frame."""
    browser.get(base_url)
    for name in path:
        WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, name))
        browser.find_element(By.LINK_TEXT, name).click()
    enter(browser, "tabf", "tabs")
    WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, tab))
    browser.find_element(By.LINK_TEXT, tab).click()


def _tell_where_it_waits(every):
    """Every `every` seconds, writes to standard error where each thread of the test is and the
    last lines of what each running server wrote: if the test never ends, its log says where it
    stood when it was stopped. It passes no verdict."""
    while True:
        time.sleep(every)
        lines = ["-- still running after another %d s; where each thread is:" % every]
        for ident, frame in sys._current_frames().items():
            if ident != threading.get_ident():
                lines.append("thread %d:" % ident)
                lines.extend(line.rstrip() for line in traceback.format_stack(frame))
        for server in list(_running):
            lines.append("the last lines of %s's standard error:" % server.base_url)
            lines.extend(server.errors().splitlines()[-20:])
        print("\n".join(lines), file=sys.stderr, flush=True)


def main(module):
    """Runs a browser test module: --calhost and --screenshots become its ARGS, every other
    argument goes to unittest."""
    threading.Thread(target=_tell_where_it_waits, args=(240,), daemon=True).start()
    parser = argparse.ArgumentParser()
    parser.add_argument("--calhost", required=True)
    parser.add_argument("--screenshots", required=True)
    module.ARGS, rest = parser.parse_known_args()
    unittest.main(module=module, argv=[sys.argv[0]] + rest)
