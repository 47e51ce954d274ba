"""A page on another port of 127.0.0.1 fills the browser's cookie jar for that host (a browser
keeps cookies apart by host, not by port): first 17 cookies of 4,000 bytes, then 25, then 180, as
many as it keeps for one host. Every request to the console carries them. The administrator still
logs on at the printed address, opens a calendar and saves it. With 25 cookies, two local
processes without a session churn meanwhile (each connects again and again, sends 700 KB of a
head it never ends, and keeps its last 40 such connections): every page the browser opens on a new
connection is the console's own. And when 1,024 connections without a session send heads with the
full jar and never end them, all but the few that what such clients may hold takes make room, and
the console still answers (serve's memory meanwhile is printed; it is measured as a figure by
BM_ServeFloodMemory, and what such clients hold is counted within its bound by HttpServerTest)."""

import http.client
import multiprocessing
import os
import socket
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None

# The other port's own server (Python's) reads the heads the jar makes too, once it is full: its
# header lines may be as long as the console's.
http.client._MAXLINE = 1024 * 1024

# A calhost built with AddressSanitizer keeps freed blocks aside for a while: without that, its
# size is what it holds, as a plain build's is.
os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0",
                                                     "thread_local_quarantine_size_kb=0",
                                                     "allocator_release_to_os_interval_ms=0"]))

# Sets `count` cookies of 4,000 bytes for the whole host (the count comes in the page's query).
JAR_PAGE = """<!DOCTYPE html>
<html><head><title>waiting</title></head><body>
<script>
var count = Number(new URLSearchParams(location.search).get("count"));
for (var i = 0; i < count; i++) document.cookie = "big" + i + "=" + "x".repeat(4000) + "; path=/; max-age=3600";
document.title = "done";
</script>
</body></html>
"""

CONNECTIONS = 1024


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no VmRSS for %d" % pid)


class CookieJarTest(unittest.TestCase):
    def test_a_jar_filled_by_another_port_locks_no_one_out(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            try:
                with consoleharness.OtherPortSite(JAR_PAGE, "/page") as other:
                    for count in (17, 25, 180):
                        browser.get("%s?count=%d" % (other.url, count))
                        WebDriverWait(browser, PATIENCE).until(lambda b: b.title == "done")
                        # The browser's store takes them a while after the page set them.
                        WebDriverWait(browser, PATIENCE).until(lambda b: len(b.get_cookies()) == count)
                        jar = browser.get_cookies()
                        self.log_on_and_save(server, browser, count)
                        if count == 25:
                            self.pages_through_a_churn(server, browser)
                    # The jar as the browser sends it: one Cookie header.
                    self.hold_heads_with_the_jar(server, "Cookie: " + "; ".join(
                        "%s=%s" % (c["name"], c["value"]) for c in jar))
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def log_on_and_save(self, server, browser, count):
        """A new logon at the printed address, then a calendar's description saved."""
        home = consoleharness.log_on(browser, server.logon_url, server.console_url)
        self.assertIn("Home", browser.title)
        consoleharness.screenshot(browser, ARGS.screenshots, "cookie-jar-%d-home" % count)
        browser.find_element(By.LINK_TEXT, "Business days 2008").click()
        enter(browser, "tabf", "content")
        desc = wait_for(browser, "calendarDesc")
        desc.clear()
        desc.send_keys("Saved with %d cookies of 4,000 bytes" % count)
        opened = browser.current_url
        browser.find_element(By.ID, "saveButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: b.current_url != opened and "tab=prop_tab" in b.current_url)
        enter(browser, "tabf", "content")
        self.assertEqual(wait_for(browser, "calendarDesc").get_attribute("value"),
                         "Saved with %d cookies of 4,000 bytes" % count)
        browser.switch_to.default_content()
        consoleharness.screenshot(browser, ARGS.screenshots, "cookie-jar-%d-saved" % count)
        self.assertTrue(home.startswith(server.console_url[:-len("adm/")]))

    def pages_through_a_churn(self, server, browser):
        """Two processes churn unfinished heads of 700 KB; the browser, its jar of 25 cookies sent
        with each request, opens pages of its session on connections of their own (it is told to
        keep none): each is the console's page, none an empty answer, and the churn goes on all the
        while."""
        rounds = multiprocessing.Value("l", 0)
        path = server.console_url[len("http://127.0.0.1:%d" % server.port):]
        flood = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Flood: " % (path, server.port)).encode() + \
            b"f" * (700 * 1024)
        churners = [multiprocessing.Process(target=churn, args=(server.port, flood, rounds), daemon=True)
                    for _ in range(2)]
        for churner in churners:
            churner.start()
        try:
            # Both have filled their 40 and go on.
            WebDriverWait(None, PATIENCE, poll_frequency=0.05).until(lambda _: rounds.value >= 100)
            home = browser.current_url
            base = home[:home.index("/adm/") + len("/adm/")]
            for i in range(4):
                before = rounds.value
                # A fresh connection for each page: the browser's own are closed first.
                browser.execute_cdp_cmd("Network.enable", {})
                browser.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Connection": "close"}})
                browser.get(base + ("infoobject.tzq?action=-10005&id=22" if i % 2 else ""))
                source = browser.page_source
                self.assertNotIn("ERR_", source[:5000], "page %d: %s" % (i, browser.current_url))
                self.assertIn("console.css", source, "page %d is not the console's: %s" % (i, source[:500]))
                if i == 0:
                    consoleharness.screenshot(browser, ARGS.screenshots, "cookie-jar-25-churn")
                # The churn went on meanwhile.
                WebDriverWait(None, PATIENCE, poll_frequency=0.05).until(lambda _: rounds.value > before)
        finally:
            for churner in churners:
                churner.kill()
                churner.join()
            browser.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {}})

    def hold_heads_with_the_jar(self, server, cookie_line):
        """1,024 connections send a head with the jar and never end it; serve reads them until all
        but the few its budget holds have made room, and then still answers (its memory meanwhile
        printed)."""
        pid = server.process.pid
        start = peak = resident_mb(pid)
        path = server.console_url[len("http://127.0.0.1:%d" % server.port):]
        head = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s" % (path, server.port, cookie_line)).encode("latin-1")
        held = []
        try:
            for i in range(CONNECTIONS):
                connection = socket.create_connection(("127.0.0.1", server.port))
                held.append(connection)
                try:
                    connection.sendall(head)
                except OSError:
                    pass  # closed to make room before all of its head was sent
                connection.setblocking(False)
                if i % 64 == 63:
                    peak = max(peak, resident_mb(pid))
            # Until all but the few the budget holds have made room (or their deadline came).
            def most_closed(_):
                nonlocal peak
                peak = max(peak, resident_mb(pid))
                return sum(1 for c in held if ended(c)) >= CONNECTIONS - 64
            WebDriverWait(None, PATIENCE, poll_frequency=0.05).until(most_closed)
        finally:
            for connection in held:
                connection.close()
        print("memory: from %.1f MB, peak %.1f MB" % (start, peak), file=sys.stderr)
        # The console still answers.
        consoleharness.HttpConsole(server).page("")


def churn(port, flood, rounds):
    """Connects again and again, sends the unfinished head, keeps the last 40 connections."""
    kept = [None] * 40
    n = 0
    while True:
        slot = n % 40
        if kept[slot] is not None:
            kept[slot].close()
        try:
            kept[slot] = socket.create_connection(("127.0.0.1", port))
            kept[slot].sendall(flood)
        except OSError:
            pass
        n += 1
        with rounds.get_lock():
            rounds.value += 1


def ended(connection):
    """True once the server has closed the connection."""
    try:
        return connection.recv(1, socket.MSG_PEEK) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
