"""A page of another local port, opened in a Chromium logged on to the console: what the browser
hands that port (cookies, the address it came from) is recorded and replayed from outside the
browser as a hostile local process would, with the console's own Origin. Nothing it got opens a
page or changes the store; its cookies (a flood that makes the browser drop older ones, a cookie
of the console's old session name, 40 KB of large ones) neither log the user out nor lock the
console out, and the page's own try at the logout changes nothing. The user's own Log out button
ends the session, and its pages then say how to log on again. Addresses of the console too long to
send the browser on with (a query over 64 KB) are refused with a page that says so, and serve goes
on serving the logged-on browser."""

import re
import sys
import unittest
import urllib.error
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE

ARGS = None

FOREIGN_PAGE = """<!DOCTYPE html>
<html><head><title>waiting</title></head><body>
<img src="/console/adm/infoobject.tzq?from=img">
<img src="http://127.0.0.1:{port}/console/adm/logout">
<form id="out" method="POST" target="sink" action="http://127.0.0.1:{port}/console/adm/logout"></form>
<iframe name="sink" style="display:none"></iframe>
<script>
for (var i = 0; i < 400; i++) document.cookie = "flood" + i + "=" + i + "; path=/";
document.cookie = "calhost-session-{port}=dead; path=/console";
for (var i = 0; i < 10; i++) document.cookie = "big" + i + "=" + "x".repeat(4000) + "; path=/";
document.getElementById("out").submit();
fetch("/record?after=cookies", {{credentials: "include"}})
  .finally(function () {{ document.title = "done"; }});
</script>
</body></html>
"""


LONG_ADDRESSES_PAGE = """<!DOCTYPE html>
<html><head><title>waiting</title></head><body>
<script>
var left = 0;
function load(address) {{
  left++;
  var image = new Image();
  image.onload = image.onerror = function () {{ if (--left == 0) document.title = "done"; }};
  image.src = address;
}}
["/?", "/console?", "/console/adm?"].forEach(function (path) {{
  load("http://127.0.0.1:{port}" + path + "a".repeat(65500));
  load("http://127.0.0.1:{port}" + path + "a".repeat(70000));
  load("http://127.0.0.1:{port}" + path + "a".repeat(1000000));
}});
</script>
</body></html>
"""


def replay(url, headers, body=None):
    """The status of the request sent from outside the browser with those headers."""
    request = urllib.request.Request(url, data=body, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=PATIENCE) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code


class ForeignPortTest(unittest.TestCase):
    def test_another_port_gets_nothing_to_replay_and_cannot_log_the_user_out(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            origin = "http://127.0.0.1:%d" % server.port
            session_home = browser.current_url  # where its logon led it
            session_id = re.search(r"/([0-9a-f]{32})/adm/$", session_home).group(1)
            before = consoleharness.store_rows(server.data_dir)
            try:
                with consoleharness.OtherPortSite(FOREIGN_PAGE.format(port=server.port), "/page") as foreign:
                    browser.get(foreign.url)
                    WebDriverWait(browser, PATIENCE).until(lambda b: b.title == "done")
                    consoleharness.screenshot(browser, ARGS.screenshots, "foreign-port-page")
                    # What the browser handed the other port names no session.
                    self.assertGreaterEqual(len(foreign.seen), 2)
                    for path, headers in foreign.seen:
                        self.assertNotIn(session_id, repr(headers), path)
                    # Replayed with the console's Origin, each of them opens nothing and makes nothing.
                    make = "/console/adm/infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar&cmd=set_prop"
                    for path, headers in foreign.seen:
                        forged = {k: v for k, v in headers.items() if k.lower() in ("cookie", "referer")}
                        forged["Origin"] = origin
                        forged["Content-Type"] = "application/x-www-form-urlencoded"
                        self.assertEqual(replay(origin + "/console/adm/", forged), 403, path)
                        self.assertEqual(replay(origin + make, forged, b"calendarName=Replayed&calendarDesc="),
                                         403, path)
                    self.assertEqual(consoleharness.store_rows(server.data_dir), before)

                    # The browser, with the other port's cookies (some 40 KB of them), is still
                    # logged on, and its pages are served.
                    cookies = browser.get_cookies()
                    self.assertGreaterEqual(sum(len(c["value"]) for c in cookies), 40000)
                    browser.get(session_home)
                    self.assertIn("Home", browser.title)
                    self.assertTrue(browser.find_elements(By.LINK_TEXT, "Business days 2008"))
                    browser.find_element(By.LINK_TEXT, "Business days 2008").click()
                    WebDriverWait(browser, PATIENCE).until(lambda b: "infoobject.tzq" in b.current_url)
                    self.assertNotIn("Forbidden", browser.title)
                    self.assertNotIn("too large", browser.title)
                    consoleharness.screenshot(browser, ARGS.screenshots, "foreign-port-still-logged-on")

                    # A new logon with those cookies works as well.
                    second = consoleharness.log_on(browser, server.logon_url, server.console_url)
                    self.assertNotEqual(second, session_home)
                    self.assertIn("Home", browser.title)

                    # The user's own button ends the session; its pages then say how to log on.
                    browser.get(session_home)
                    browser.find_element(By.CSS_SELECTOR, "form.logout button").click()
                    WebDriverWait(browser, PATIENCE).until(lambda b: "Logged out" in b.title)
                    consoleharness.screenshot(browser, ARGS.screenshots, "logged-out")
                    browser.get(session_home)
                    self.assertIn("Log on first", browser.title)
                    self.assertIn("open the address that calhost serve printed when it last started", browser.page_source)
                    consoleharness.screenshot(browser, ARGS.screenshots, "session-ended")
                    browser.get(second)  # the other session goes on
                    self.assertIn("Home", browser.title)
            finally:
                browser.quit()
            self.assertEqual(consoleharness.store_rows(server.data_dir), before)
        self.assertEqual(server.exit_code, 0, server.errors())
        self.assertNotIn(session_id, server.errors())

    def test_addresses_too_long_to_send_on_with_are_refused_and_serve_goes_on(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            session_home = browser.current_url
            origin = "http://127.0.0.1:%d" % server.port
            try:
                with consoleharness.OtherPortSite(LONG_ADDRESSES_PAGE.format(port=server.port), "/page") as foreign:
                    browser.get(foreign.url)
                    WebDriverWait(browser, PATIENCE).until(lambda b: b.title == "done")
                browser.get(session_home)
                self.assertIn("Home", browser.title)
                # Typed, such an address shows why it is refused and leads home.
                browser.get(origin + "/?" + "a" * 70000)
                self.assertIn("Address too long", browser.title)
                self.assertIn("too long for the console to keep", browser.page_source)
                consoleharness.screenshot(browser, ARGS.screenshots, "address-too-long")
                browser.find_element(By.LINK_TEXT, "Back to the console\u2019s home").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: "Log on first" in b.title or "Home" in b.title)
                browser.get(session_home)
                self.assertIn("Home", browser.title)
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())
        self.assertIn(" 414 ", server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
