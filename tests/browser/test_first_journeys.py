"""A new user's first journeys in the console, on a fresh store, as that user clicks through them:
a new calendar, saved (and saved again after Back, which leads to the same calendar and makes no
second one), then weekdays and days of the month added to it through the two grids; and a
notification set on each seeded document. Each is saved, then shown as saved."""

import ast
import os
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, frame_url, wait_for

ARGS = None
TODAY = "2008-03-15"
NAME = "Plant run days 2008"
# The seeded documents: the name of each and the folders above it, from the console's home.
DOCUMENTS = (("Sales", "Reports 2008", "Q1", "Sales by region"), ("Sales", "Reports 2008", "Weekly pipeline"),
             ("Finance", "Quarterly forecast"), ("Sales", "Monthly sales pack"), ("Finance", "Year-end bundle"))


def calendars(server):
    """The calendars of the store by title, as `calhost list` prints them."""
    return dict(reversed(line.split("\t", 1)) for line in server.host("list").splitlines())


def audit_option(data_dir, ident):
    """The stored audit option of the object's notification; None without a notification."""
    for row in map(ast.literal_eval, consoleharness.store_rows(data_dir)["properties"]):
        object_id, name, value = row[0], row[3], row[6]
        if object_id == ident and name == "QO_AUDIT_OPTION".encode("utf-16-le"):
            return value
    return None


class FirstJourneysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ["CALHOST_TODAY"] = TODAY
        cls.server = consoleharness.ConsoleServer(ARGS.calhost)
        cls.server.__enter__()
        try:
            cls.browser = consoleharness.make_browser(1280, 1000)
        except Exception:
            cls.server.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.__exit__(None, None, None)
        os.environ.pop("CALHOST_TODAY", None)

    def shot(self, name, frames=("tabf", "content")):
        self.browser.switch_to.default_content()
        consoleharness.screenshot(self.browser, ARGS.screenshots, name)
        if frames:
            enter(self.browser, *frames)

    def rules(self, ident):
        return self.server.host("rules", ident).splitlines()

    def add_through_grid(self, view, grid, cells):
        """Chooses the grid in the view list, ticks its cells, takes the range it offers and adds."""
        browser = self.browser
        Select(wait_for(browser, "viewType")).select_by_value(view)
        WebDriverWait(browser, PATIENCE).until(lambda b: "dates_caltype=" + view in frame_url(b))
        wait_for(browser, grid)
        for cell in cells:
            browser.find_element(By.CSS_SELECTOR, '#%s td[data-cell="%d"]' % (grid, cell)).click()
        # Over the dates the grid offers: from today to a year later.
        for box in ("useStart", "useEnd"):
            browser.find_element(By.ID, box).click()
        self.shot("journey-%s" % view)
        browser.find_element(By.ID, "addButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=update_dates" in frame_url(b))
        return wait_for(browser, "viewCaption")

    def test_a_new_calendar_and_its_run_days(self):
        browser, server = self.browser, self.server
        browser.get(server.base_url)
        browser.find_element(By.LINK_TEXT, "New calendar").click()
        enter(browser, "tabf", "content")
        name = wait_for(browser, "calendarName")
        name.clear()
        name.send_keys(NAME)
        self.shot("journey-1-new-calendar")
        browser.find_element(By.ID, "saveButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=open" in b.current_url)
        saved = browser.current_url
        ident = calendars(server)[NAME]
        self.assertIn("id=%s&" % ident, saved)

        # Back to the form, and Save again: the same calendar, no second one.
        browser.back()
        enter(browser, "tabf", "content")
        WebDriverWait(browser, PATIENCE).until(lambda b: b.find_element(By.ID, "calendarName").get_attribute("value") == NAME)
        browser.find_element(By.ID, "saveButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=open" in b.current_url)
        self.assertEqual(browser.current_url, saved)
        self.assertEqual(list(calendars(server).keys()).count(NAME), 1, calendars(server))
        enter(browser, "path")
        self.assertEqual(wait_for(browser, "calendarLabel").text, NAME)
        self.shot("journey-2-new-calendar-saved")

        # Its run days: Mondays of the first week, then the 10th and the 20th of every month, each
        # over the range the grid offers (a year from today).
        self.assertEqual(self.rules(ident), [])
        enter(browser, "tabf", "content")
        self.add_through_grid("gen_mn_wkdy", "weekdayGrid", [2])
        self.assertEqual(self.rules(ident), ["15 3 2008 15 3 2009 2 1 1"])
        self.shot("journey-3-weekdays-added")
        self.add_through_grid("gen_mn_dt", "dayGrid", [10, 20])
        after = self.rules(ident)
        self.assertEqual(len(after), 1 + 2 * 12, after)
        self.assertIn("10 4 2008 10 4 2008 0 0 2", after)
        self.assertIn("20 2 2009 20 2 2009 0 0 3", after)
        # Shown in the year view from March 2008: the 7th of April is the first week's Monday, the
        # 10th and the 20th run days too.
        for day in (7, 10, 20):
            cell = browser.find_element(By.CSS_SELECTOR, 'table[data-month="2008_4_1"] td[data-day="%d"]' % day)
            self.assertEqual(cell.get_attribute("style").replace(" ", "").lower(), "background-color:rgb(127,255,0);")
        browser.execute_script("arguments[0].scrollIntoView()",
                               browser.find_element(By.CSS_SELECTOR, 'table[data-month="2008_4_1"]'))
        self.shot("journey-4-days-of-the-month-added")

    def test_a_notification_on_each_document(self):
        browser, server = self.browser, self.server
        for number, path in enumerate(DOCUMENTS, 1):
            ident = int(consoleharness.report_id(server, path[-1]))
            consoleharness.open_tab(browser, server.base_url, path, "Notification")
            enter(browser, "tabf", "content")
            audit = wait_for(browser, "auditOn")
            if not audit.is_selected():
                audit.click()
            for box in ("auditSucceed", "auditFail"):
                if not browser.find_element(By.ID, box).is_selected():
                    browser.find_element(By.ID, box).click()
            self.shot("journey-notification-%d-set" % number)
            browser.find_element(By.ID, "saveButton").click()
            # Shown again as saved.
            WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=set_notification" in frame_url(b))
            self.assertTrue(wait_for(browser, "auditOn").is_selected(), path)
            self.assertTrue(browser.find_element(By.ID, "auditSucceed").is_selected(), path)
            self.assertTrue(browser.find_element(By.ID, "auditFail").is_selected(), path)
            self.assertFalse(browser.find_elements(By.ID, "changedMeanwhile"), path)
            self.assertEqual(audit_option(server.data_dir, ident), 3, path)
            self.shot("journey-notification-%d-saved" % number)


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
