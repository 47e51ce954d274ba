"""The redraws and sub-pages of the schedule forms as a user clicks them, ending with the form's
Save: the form stands for what it showed when it was first opened. Two users on one store, each in
a browser of their own: when the other saved a field the form shows after the first opened it, the
Save at the end of the clicks is refused with the page that says the object changed since the page
was opened, and the other's save stays; reloaded, the form saves. Without another save, a form
walked through its redraws and sub-pages and saved unchanged leaves the store as it was. "Schedule
with these settings" saves nothing of the object: pressed after the other's save, it is taken."""

import sys
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None
SALES_BY_REGION = ("Sales", "Reports 2008", "Q1", "Sales by region")
WEEKLY_PIPELINE = ("Sales", "Reports 2008", "Weekly pipeline")


class FormRedrawsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = consoleharness.ConsoleServer(ARGS.calhost)
        cls.server.__enter__()
        try:
            cls.a = consoleharness.make_browser(1280, 1000)
            cls.b = consoleharness.make_browser(1280, 1000)
        except Exception:
            cls.server.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.a.quit()
        cls.b.quit()
        cls.server.__exit__(None, None, None)

    def shot(self, browser, name):
        browser.switch_to.default_content()
        consoleharness.screenshot(browser, ARGS.screenshots, name)
        enter(browser, "tabf", "content")

    def open(self, browser, path, tab, marker):
        consoleharness.open_tab(browser, self.server.base_url, path, tab)
        enter(browser, "tabf", "content")
        return wait_for(browser, marker)

    def redraw(self, browser, act):
        """Clicks that draw the content again, and the new page loaded."""
        consoleharness.redraw(browser, act)

    def save(self, browser):
        self.redraw(browser, lambda: browser.find_element(By.ID, "saveButton").click())

    def refused(self, browser):
        """The page that says the object changed since the page was opened, and not who changed it."""
        text = wait_for(browser, "changedMeanwhile").text
        self.assertIn("changed after this page was opened", text)
        self.assertNotIn("someone else", text)
        return browser.find_element(By.ID, "reloadPage")

    def recipients(self, browser, group):
        """"Add or remove..." to the page of users and groups, the group added, OK back."""
        self.redraw(browser, lambda: browser.find_element(By.PARTIAL_LINK_TEXT, "Add or remove").click())
        if group:
            Select(browser.find_element(By.NAME, "available")).select_by_visible_text(group)
            browser.find_element(By.XPATH, "//button[contains(text(), 'Add')]").click()
        self.redraw(browser, lambda: browser.find_element(By.XPATH, "//button[text()='OK']").click())

    def retries(self, ident):
        rows = consoleharness.store_rows(self.server.data_dir)["properties"]
        name = repr("QO_RETRIES_ALLOWED".encode("utf-16-le"))
        return [r for r in rows if r.startswith("(%d," % ident) and name in r]

    def test_year_view_and_events_then_save(self):
        """A opens the recurrence; B saves other retries; A moves the calendar's year view on and
        shows the events, then saves: refused, B's retries stay. Reloaded, A's save goes through."""
        a, b = self.a, self.b
        self.open(a, SALES_BY_REGION, "Recurrence", "recurrenceForm")
        retries = self.open(b, SALES_BY_REGION, "Recurrence", "retryCount")
        retries.clear()
        retries.send_keys("7")
        self.save(b)
        after_b = consoleharness.store_rows(self.server.data_dir)
        self.assertIn(", 7)", self.retries(119)[0])

        self.redraw(a, lambda: a.find_element(By.ID, "nextYear").click())
        self.redraw(a, lambda: a.find_element(By.ID, "eventsToggle").click())
        self.redraw(a, lambda: a.find_element(By.ID, "eventsToggle").click())
        self.assertEqual(wait_for(a, "retryCount").get_attribute("value"), "2")
        self.save(a)
        reload = self.refused(a)
        self.shot(a, "redraws-1-recurrence-refused")
        self.assertEqual(consoleharness.store_rows(self.server.data_dir), after_b)

        self.redraw(a, reload.click)
        self.assertEqual(wait_for(a, "retryCount").get_attribute("value"), "7")
        self.redraw(a, lambda: a.find_element(By.ID, "nextYear").click())
        retries = a.find_element(By.ID, "retryCount")
        retries.clear()
        retries.send_keys("3")
        self.save(a)
        self.assertFalse(a.find_elements(By.ID, "changedMeanwhile"))
        self.assertIn(", 3)", self.retries(119)[0])
        self.shot(a, "redraws-2-recurrence-saved")

    def heading(self, browser):
        """The heading of the content frame's page; empty while there is none."""
        try:
            enter(browser, "tabf", "content")
            return browser.find_element(By.TAG_NAME, "h1").text
        except WebDriverException:
            return ""

    def runs(self, report):
        """The IDs of the report's instances."""
        query = "SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = %s AND QO_INSTANCE = 1" % report
        return {line.split("\t", 1)[0] for line in self.server.host("query", query).splitlines()}

    def test_schedule_with_these_settings_after_another_save(self):
        """A opens the recurrence; B saves other retries; A changes the retries and presses Schedule
        with these settings: a run is made with A's retries, and B's stay on the report."""
        a, b = self.a, self.b
        report = consoleharness.report_id(self.server, WEEKLY_PIPELINE[-1])
        self.open(a, WEEKLY_PIPELINE, "Recurrence", "recurrenceForm")
        retries = self.open(b, WEEKLY_PIPELINE, "Recurrence", "retryCount")
        retries.clear()
        retries.send_keys("8")
        self.save(b)
        before = self.runs(report)

        retries = wait_for(a, "retryCount")
        retries.clear()
        retries.send_keys("5")
        self.redraw(a, lambda: a.find_element(By.ID, "scheduleNow").click())
        made = self.runs(report) - before
        self.assertEqual(len(made), 1, "no run was made")
        self.assertIn(", 5)", self.retries(int(made.pop()))[0])
        self.assertIn(", 8)", self.retries(int(report))[0])
        # The page goes on to the report's runs.
        WebDriverWait(a, PATIENCE).until(lambda d: self.heading(d).startswith("Instances of"))
        self.shot(a, "redraws-8-recurrence-scheduled")

    def test_schedule_for_through_its_list_page(self):
        """A opens Schedule for; B adds a group through the list page and saves; A adds another
        through the list page and saves: refused, B's list stays. Reloaded, A's group goes beside
        B's."""
        a, b = self.a, self.b
        self.open(a, WEEKLY_PIPELINE, "Schedule for", "scheduleForForm")
        self.open(b, WEEKLY_PIPELINE, "Schedule for", "scheduleForForm")
        self.recipients(b, "Calendar Editors")
        self.save(b)
        after_b = consoleharness.store_rows(self.server.data_dir)

        self.recipients(a, "Helpdesk")
        self.shot(a, "redraws-3-schedule-for-back-from-the-list")
        self.save(a)
        reload = self.refused(a)
        self.shot(a, "redraws-4-schedule-for-refused")
        self.assertEqual(consoleharness.store_rows(self.server.data_dir), after_b)

        self.redraw(a, reload.click)
        self.recipients(a, "Helpdesk")
        self.save(a)
        self.assertFalse(a.find_elements(By.ID, "changedMeanwhile"))
        shown = [o.text for o in a.find_elements(By.CSS_SELECTOR, "select.recipients option")]
        self.assertEqual(len(shown), 2, shown)
        self.assertTrue(any("Calendar Editors" in s for s in shown) and any("Helpdesk" in s for s in shown), shown)
        self.shot(a, "redraws-5-schedule-for-saved")

        # Through the list page and back without a change, then Save: the store as it was.
        before = consoleharness.store_rows(self.server.data_dir)
        self.recipients(a, None)
        self.save(a)
        self.assertFalse(a.find_elements(By.ID, "changedMeanwhile"))
        self.assertEqual(consoleharness.store_rows(self.server.data_dir), before)

    def test_inbox_recipients_through_the_list_page(self):
        """The destination made the inboxes of a group, then walked through its list page and saved
        unchanged: the store as it was. B changes the recipients meanwhile: A's Save is refused."""
        a, b = self.a, self.b
        choice = self.open(a, SALES_BY_REGION, "Destination", "destKind")
        self.redraw(a, lambda: Select(choice).select_by_value("courier"))
        self.recipients(a, "Calendar Editors")
        self.save(a)
        self.assertFalse(a.find_elements(By.ID, "changedMeanwhile"))
        self.shot(a, "redraws-6-inbox-saved")

        before = consoleharness.store_rows(self.server.data_dir)
        self.recipients(a, None)
        self.save(a)
        self.assertFalse(a.find_elements(By.ID, "changedMeanwhile"))
        self.assertEqual(consoleharness.store_rows(self.server.data_dir), before)

        self.open(b, SALES_BY_REGION, "Destination", "destKind")
        self.recipients(b, "Helpdesk")
        self.save(b)
        after_b = consoleharness.store_rows(self.server.data_dir)
        self.recipients(a, "Report Schedulers")
        self.save(a)
        self.refused(a)
        self.shot(a, "redraws-7-inbox-refused")
        self.assertEqual(consoleharness.store_rows(self.server.data_dir), after_b)


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
