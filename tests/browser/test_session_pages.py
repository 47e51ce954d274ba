"""The way home and out on every page of a session, as an administrator meets them: the framed
calendar, report, instance and New calendar pages carry Home and Log out in their top frame, the
refusal pages and the category editor in their bar; after Log out, Back shows that the session has
ended, never an object, and Reload or Forward shows the page of the end again, resending no form. A planner pages through its
home page's folders and climbs a folder's path back up."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, object_id, redraw

ARGS = None
ENDED = "belongs to a console session that has ended"


def instance_id(server, name):
    """The ID of an instance of the report of that name."""
    return object_id(server, name, where=" AND QO_INSTANCE = 1")


def h1_is(browser, text):
    """Waits until the top page's heading is that text."""
    browser.switch_to.default_content()
    WebDriverWait(browser, PATIENCE).until(
        lambda b: b.find_elements(By.TAG_NAME, "h1") and b.find_element(By.TAG_NAME, "h1").text == text)


class SessionPagesTest(unittest.TestCase):
    def assert_home_and_out(self, browser, server, name):
        """The top page leads home and has a Log out button that logs out of the whole window."""
        home = browser.find_element(By.LINK_TEXT, "Home")
        self.assertEqual(home.get_attribute("href"), server.base_url, name)
        self.assertTrue(home.is_displayed(), name)
        form = browser.find_element(By.CSS_SELECTOR, "form.logout")
        self.assertEqual(form.get_attribute("target"), "_top", name)
        self.assertEqual(form.get_attribute("action"), server.base_url[:-len("adm/")] + "logout", name)
        self.assertTrue(form.find_element(By.TAG_NAME, "button").is_displayed(), name)

    def test_refusals_and_the_category_editor_lead_home_and_out(self):
        # Seeded before it serves; then every commit fails, as a refused save meets it.
        with consoleharness.ConsoleServer(ARGS.calhost, prepare=lambda data: None,
                                          env={"CALHOST_FAIL_COMMIT": "1"}) as server:
            browser = consoleharness.make_browser()
            try:
                def new_calendar(name):
                    browser.get(server.base_url + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar")
                    enter(browser, "tabf", "content")
                    field = consoleharness.wait_for(browser, "calendarName")
                    field.clear()
                    field.send_keys(name)
                    browser.find_element(By.ID, "saveButton").click()

                new_calendar("   ")
                h1_is(browser, "The form was not accepted")
                self.assert_home_and_out(browser, server, "form not accepted")
                consoleharness.screenshot(browser, ARGS.screenshots, "session-bar-form-not-accepted")

                new_calendar("Refused calendar")
                h1_is(browser, "The repository refused the change")
                self.assert_home_and_out(browser, server, "change refused")
                consoleharness.screenshot(browser, ARGS.screenshots, "session-bar-change-refused")

                report = consoleharness.report_id(server, "Sales by region")
                browser.get(server.base_url + "admin.tzq?server=&service=MolvAdmin&page=report&cmd=acfrm&id=%s"
                            "&accorp=true" % report)
                consoleharness.wait_for(browser, "heldList")
                self.assert_home_and_out(browser, server, "category editor")
                consoleharness.screenshot(browser, ARGS.screenshots, "session-bar-category-editor")

                # Log out from the editor: the page of the end comes by GET, so Reload and Forward
                # show it again without resending a form.
                editor = browser.current_url
                browser.find_element(By.CSS_SELECTOR, "form.logout button").click()
                h1_is(browser, "Logged out")
                ended = server.console_url[:-len("adm/")] + "logged-out"
                self.assertEqual(browser.current_url, ended)
                self.assertEqual(browser.find_elements(By.TAG_NAME, "a"), [])
                consoleharness.screenshot(browser, ARGS.screenshots, "session-logged-out-page")
                browser.refresh()
                h1_is(browser, "Logged out")
                self.assertEqual(browser.current_url, ended)
                browser.back()
                WebDriverWait(browser, PATIENCE).until(lambda b: ENDED in b.page_source)
                self.assertEqual(browser.current_url, editor)
                self.assertNotIn("heldList", browser.page_source)
                browser.forward()
                h1_is(browser, "Logged out")
                self.assertEqual(browser.current_url, ended)
                self.assertIn("this console session has ended", browser.page_source)
                consoleharness.screenshot(browser, ARGS.screenshots, "session-forward-after-logout")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def assert_door_page(self, browser, server, status, title, name):
        """A refusal of the door at the session's address: a page of that session, its home linked and
        Log out in its bar, never the bare console directory (which refuses this browser)."""
        h1_is(browser, title)
        self.assertIn("%d %s" % (status, title), browser.find_element(By.CLASS_NAME, "error-text").text, name)
        home = browser.find_element(By.LINK_TEXT, "Back to the console\u2019s home")
        self.assertEqual(home.get_attribute("href"), server.base_url, name)
        self.assertTrue(home.is_displayed(), name)
        form = browser.find_element(By.CSS_SELECTOR, "form.logout")
        self.assertEqual(form.get_attribute("action"), server.base_url[:-len("adm/")] + "logout", name)
        self.assertTrue(form.find_element(By.TAG_NAME, "button").is_displayed(), name)
        self.assertNotIn('"%s"' % server.console_url, browser.page_source, name)

    def test_the_doors_refusals_lead_home_and_out(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            report = consoleharness.report_id(server, "Sales by region")
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                h1_is(browser, "Home")
                # A form of 1.1 MB, larger than the session's pages allow: 413.
                browser.execute_script("""
                    var form = document.createElement("form");
                    form.method = "post";
                    form.action = arguments[0];
                    var field = document.createElement("input");
                    field.type = "hidden"; field.name = "calendarDesc"; field.value = "a".repeat(1100000);
                    form.appendChild(field);
                    document.body.appendChild(form);
                    form.submit();""", server.base_url + "infoobject.tzq?action=-10005&id=%s&cmd=update_prop" % report)
                self.assert_door_page(browser, server, 413, "Request too large", "413")
                consoleharness.screenshot(browser, ARGS.screenshots, "session-door-413")
                redraw(browser, lambda: browser.find_element(By.LINK_TEXT, "Back to the console\u2019s home").click())
                self.assertEqual(browser.current_url, server.base_url)
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Home")

                # A PUT (no browser's form sends one; a script of the page may): 405, drawn in place.
                browser.execute_async_script("""
                    var done = arguments[arguments.length - 1];
                    fetch(arguments[0], {method: "PUT", body: "a=1"}).then(function (r) { return r.text(); })
                      .then(function (page) { document.open(); document.write(page); document.close(); done(); });""",
                                       server.base_url + "infoobject.tzq?action=-10005&id=" + report)
                self.assert_door_page(browser, server, 405, "Method not allowed", "405")
                consoleharness.screenshot(browser, ARGS.screenshots, "session-door-405")
                # Log out from the refusal's bar ends the session.
                browser.find_element(By.CSS_SELECTOR, "form.logout button").click()
                h1_is(browser, "Logged out")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_every_framed_page_leads_home_and_out(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            calendar = object_id(server, "Business days 2008", "VY_SYSTEMOBJECTS")
            report = consoleharness.report_id(server, "Sales by region")
            instance = instance_id(server, "Sales by region")
            pages = [
                ("calendar", "infoobject.tzq?action=-10005&id=" + calendar),
                ("calendar-dates", "infoobject.tzq?action=-10005&id=%s&tab=dates_tab" % calendar),
                ("report", "infoobject.tzq?action=-10005&id=" + report),
                ("instance", "infoobject.tzq?action=-10005&id=" + instance),
                ("new-calendar", "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar"),
            ]
            browser = consoleharness.make_browser()
            try:
                for name, address in pages:
                    browser.get(server.base_url + address)
                    enter(browser, "path")
                    home = WebDriverWait(browser, PATIENCE).until(lambda b: b.find_element(By.LINK_TEXT, "Home"))
                    self.assertEqual(home.get_attribute("href"), server.base_url, name)
                    button = browser.find_element(By.CSS_SELECTOR, "form.logout button")
                    self.assertEqual(button.text, "Log out", name)
                    self.assertTrue(button.is_displayed(), name)
                    form = browser.find_element(By.CSS_SELECTOR, "form.logout")
                    self.assertEqual(form.get_attribute("target"), "_top", name)
                    self.assertEqual(form.get_attribute("action"), server.base_url[:-len("adm/")] + "logout", name)
                    browser.switch_to.default_content()
                    consoleharness.screenshot(browser, ARGS.screenshots, "session-bar-" + name)

                # Home from the report's top frame: the console's home in the whole window.
                browser.get(server.base_url + pages[2][1])
                enter(browser, "path")
                redraw(browser, lambda: browser.find_element(By.LINK_TEXT, "Home").click())
                browser.switch_to.default_content()
                WebDriverWait(browser, PATIENCE).until(lambda b: b.current_url == server.base_url)
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Home")
                self.assertEqual(browser.find_elements(By.TAG_NAME, "iframe"), [])

                # Log out from the instance's top frame; Back shows the ended session, no object.
                browser.get(server.base_url + pages[3][1])
                enter(browser, "path")
                browser.find_element(By.CSS_SELECTOR, "form.logout button").click()
                browser.switch_to.default_content()
                WebDriverWait(browser, PATIENCE).until(
                    lambda b: b.find_elements(By.TAG_NAME, "h1") and b.find_element(By.TAG_NAME, "h1").text == "Logged out")
                consoleharness.screenshot(browser, ARGS.screenshots, "session-logged-out")
                browser.back()
                WebDriverWait(browser, PATIENCE).until(lambda b: ENDED in b.page_source)
                self.assertEqual(browser.find_elements(By.TAG_NAME, "iframe"), [])
                self.assertNotIn("Sales by region", browser.page_source)
                self.assertIn("calhost serve was started again", browser.page_source)
                consoleharness.screenshot(browser, ARGS.screenshots, "session-back-after-logout")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_back_after_log_out_of_a_host_page_shows_no_list(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                redraw(browser, lambda: browser.find_element(By.LINK_TEXT, "Sales").click())
                self.assertTrue(browser.find_element(By.LINK_TEXT, "Reports 2008").is_displayed())
                redraw(browser, lambda: browser.find_element(By.CSS_SELECTOR, "form.logout button").click())
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Logged out")
                browser.back()
                WebDriverWait(browser, PATIENCE).until(lambda b: ENDED in b.page_source)
                self.assertNotIn("Reports 2008", browser.page_source)
                browser.back()
                WebDriverWait(browser, PATIENCE).until(lambda b: ENDED in b.page_source)
                self.assertNotIn("Business days 2008", browser.page_source)
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_a_planner_pages_through_its_folders_and_climbs_a_path(self):
        with consoleharness.ConsoleServer(ARGS.calhost, user="planner") as server:
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                paging = browser.find_element(By.CSS_SELECTOR, "nav.paging")
                self.assertIn("Folders 1\u20133 of 4", paging.text)
                self.assertEqual(browser.find_elements(By.LINK_TEXT, "Sales"), [])
                consoleharness.screenshot(browser, ARGS.screenshots, "home-planner-paged")
                redraw(browser, lambda: paging.find_element(By.LINK_TEXT, "Next page").click())
                self.assertIn("Folders 4\u20134 of 4", browser.find_element(By.CSS_SELECTOR, "nav.paging").text)
                for folder in ("Sales", "Reports 2008", "Q1"):
                    redraw(browser, lambda: browser.find_element(By.LINK_TEXT, folder).click())
                path = browser.find_element(By.CSS_SELECTOR, "nav.folder-path")
                self.assertEqual([a.text for a in path.find_elements(By.TAG_NAME, "a")],
                                 ["Home", "Sales", "Reports 2008", "Q1"])
                consoleharness.screenshot(browser, ARGS.screenshots, "folder-path-three-deep")
                redraw(browser, lambda: path.find_element(By.LINK_TEXT, "Reports 2008").click())
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Reports 2008")
                self.assertTrue(browser.find_element(By.LINK_TEXT, "Q1").is_displayed())
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
