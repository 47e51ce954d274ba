"""A calendar's pages in the console as an administrator uses them: open, rename, describe and
save a calendar; start a new one, name it and save it."""

import argparse
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness

ARGS = None
NEW_NAME = "North <Plant> & Co"


def calendars(server):
    return dict(reversed(line.split("\t", 1)) for line in server.host("list").splitlines())


def enter(browser, *frames):
    """From the top page into the named frames, one inside the other."""
    browser.switch_to.default_content()
    for name in frames:
        WebDriverWait(browser, 10).until(lambda b: b.find_elements(By.NAME, name))
        browser.switch_to.frame(browser.find_element(By.NAME, name))


def wait_for(browser, element_id):
    return WebDriverWait(browser, 10).until(lambda b: b.find_element(By.ID, element_id))


class CalendarPagesTest(unittest.TestCase):
    def test_rename_a_calendar_and_make_a_new_one(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            calendar_id = calendars(server)["Business days 2008"]
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                browser.find_element(By.LINK_TEXT, "Business days 2008").click()
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, "Business days 2008")
                enter(browser, "tabf", "tabs")
                self.assertIn("tab-s", wait_for(browser, "tabProperties").get_attribute("class"))
                enter(browser, "tabf", "content")
                name = wait_for(browser, "calendarName")
                self.assertEqual(name.get_attribute("value"), "Business days 2008")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "calendar-1-opened")

                enter(browser, "tabf", "content")
                name = wait_for(browser, "calendarName")
                name.clear()
                name.send_keys(NEW_NAME)
                desc = browser.find_element(By.ID, "calendarDesc")
                desc.clear()
                desc.send_keys("Run days of the northern plant")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "calendar-2-edited")
                enter(browser, "tabf", "content")
                browser.find_element(By.ID, "saveButton").click()

                # The frame set returns with the new title shown literally.
                WebDriverWait(browser, 10).until(lambda b: "cmd=update_prop" in b.current_url)
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, NEW_NAME)
                enter(browser, "tabf", "content")
                self.assertEqual(wait_for(browser, "calendarDesc").get_attribute("value"),
                                 "Run days of the northern plant")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "calendar-3-saved")
                self.assertEqual(calendars(server).get(NEW_NAME), calendar_id)

                # A new calendar.
                browser.get(server.base_url)
                browser.find_element(By.LINK_TEXT, "New calendar").click()
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, "New Calendar")
                enter(browser, "tabf", "tabs")
                self.assertIn("tab-d", wait_for(browser, "tabDates").get_attribute("class"))
                enter(browser, "tabf", "content")
                name = wait_for(browser, "calendarName")
                name.clear()
                name.send_keys("Plant holidays 2027")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "calendar-4-new")
                enter(browser, "tabf", "content")
                browser.find_element(By.ID, "saveButton").click()
                WebDriverWait(browser, 10).until(lambda b: "cmd=set_prop" in b.current_url)

                new_id = calendars(server).get("Plant holidays 2027")
                self.assertIsNotNone(new_id)
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, "Plant holidays 2027")
                enter(browser)
                tabf = browser.find_element(By.NAME, "tabf").get_attribute("src")
                self.assertIn("id=%s&sysobj&tab=dates_tab" % new_id, tabf)
                enter(browser, "tabf", "tabs")
                self.assertIn("tab-s", wait_for(browser, "tabDates").get_attribute("class"))
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "calendar-5-new-saved")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--calhost", required=True)
    parser.add_argument("--screenshots", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
