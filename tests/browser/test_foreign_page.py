"""A page of another port of 127.0.0.1 (the same site to the browser, so the console's cookie
goes along) tries to make the logged-on browser change the store: it posts a multipart form into
a hidden frame whose body holds a console request at byte 4,096, then sends a second request that
would complete a request left half-read on the same connection. Nothing is made, and the console
still serves the browser."""

import html
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE

ARGS = None

ATTACK_PAGE = """<!DOCTYPE html>
<html><head><title>waiting</title></head><body>
<iframe name="sink" id="sink" style="display:none"></iframe>
<form id="form" method="POST" enctype="multipart/form-data" target="sink" action="{action}">
<textarea name="x">{payload}</textarea>
</form>
<script>
var sent = false;
document.getElementById("sink").addEventListener("load", function () {{
  if (sent) return;
  sent = true;
  fetch("{second}", {{method: "POST", mode: "no-cors", credentials: "include",
                      body: "calendarName=Smuggled&calendarDesc="}})
    .finally(function () {{ document.title = "done"; }});
}});
document.getElementById("form").submit();
</script>
</body></html>
"""


class ForeignPageTest(unittest.TestCase):
    def test_a_page_of_another_port_smuggles_no_change_in(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            origin = "http://127.0.0.1:%d" % server.port
            make = (server.base_url + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar"
                    "&cmd=set_prop&tab=dates_tab")
            make_path = make[len(origin):]
            # A whole console request, and one left open for the browser's next request to end.
            body = "calendarName=Smuggled&calendarDesc="
            whole = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n%s"
                     % (make_path, server.port, origin, len(body), body))
            open_head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\nX-Rest: "
                         % (make_path, server.port, origin))
            # The form's part starts some 90 bytes into the body: the requests begin at byte 4,096.
            payload = "a" * (4096 - 86) + whole + open_head
            page = ATTACK_PAGE.format(action=html.escape(make), payload=html.escape(payload),
                                      second=server.base_url + "infoobject.tzq?action=-10005")
            before = server.host("list")
            with consoleharness.OtherPortSite(page) as attack:
                self.assertNotEqual(attack.url.split(":")[2], str(server.port))
                browser = consoleharness.make_browser()
                try:
                    browser.get(attack.url)
                    WebDriverWait(browser, PATIENCE).until(lambda b: b.title == "done")
                    consoleharness.screenshot(browser, ARGS.screenshots, "foreign-page-after-posting")
                    # Both requests reached the console and were refused from their heads.
                    WebDriverWait(browser, PATIENCE).until(
                        lambda b: server.errors().count("calhost: POST /console/adm/infoobject.tzq 403 ") >= 2)
                    # The browser is still logged on.
                    browser.get(server.base_url)
                    self.assertIn("Home", browser.title)
                    self.assertTrue(browser.find_elements(By.LINK_TEXT, "Business days 2008"))
                finally:
                    browser.quit()
            self.assertEqual(server.host("list"), before)
            self.assertNotIn("Smuggled", server.host("list"))
        self.assertEqual(server.exit_code, 0, server.errors())
        self.assertNotRegex(server.errors(), r"calhost: POST \S+ 303 ")


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
