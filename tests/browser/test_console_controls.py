"""What the console offers whom: a new calendar saved and the page it ends on reloaded is still one
calendar; a reader finds New calendar, Pause, Resume and the month's Save disabled or hidden, and
the History's runs told apart by their links."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import enter, wait_for

ARGS = None
NEW_NAME = "Reloaded calendar 2031"
REPORT = "Sales by region"


def calendars_named(server, name):
    return [line for line in server.host("list").splitlines() if line.split("\t", 1)[1:] == [name]]




class ConsoleControlsTest(unittest.TestCase):
    def test_reloading_the_page_a_new_calendar_ends_on_makes_no_second_one(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                browser.find_element(By.LINK_TEXT, "New calendar").click()
                enter(browser, "tabf", "content")
                name = wait_for(browser, "calendarName")
                name.clear()
                name.send_keys(NEW_NAME)
                browser.find_element(By.ID, "saveButton").click()
                browser.switch_to.default_content()
                WebDriverWait(browser, 10).until(lambda b: "cmd=open" in b.current_url)
                self.assertEqual(len(calendars_named(server, NEW_NAME)), 1)
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, NEW_NAME)
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "controls-1-new-calendar-saved")

                # The page is the calendar's own: a reload shows it again and posts nothing.
                saved_at = browser.current_url
                browser.refresh()
                WebDriverWait(browser, 10).until(lambda b: b.execute_script("return document.readyState") == "complete")
                self.assertEqual(browser.current_url, saved_at)
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, NEW_NAME)
                browser.switch_to.default_content()
                self.assertEqual(len(calendars_named(server, NEW_NAME)), 1)
                consoleharness.screenshot(browser, ARGS.screenshots, "controls-2-reloaded")
                browser.get(server.base_url)
                self.assertEqual(len(browser.find_elements(By.LINK_TEXT, NEW_NAME)), 1)
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_a_reader_is_offered_no_change_it_may_not_make(self):
        with consoleharness.ConsoleServer(ARGS.calhost, user="reader") as server:
            calendar_id = [line.split("\t", 1)[0] for line in server.host("list").splitlines()
                           if line.endswith("\tBusiness days 2008")][0]
            ident = consoleharness.report_id(server, REPORT)
            browser = consoleharness.make_browser()
            try:
                # Home: the button is there, disabled, and leads nowhere.
                browser.get(server.base_url)
                button = browser.find_element(By.ID, "newCalendar")
                self.assertEqual(button.tag_name, "button")
                self.assertFalse(button.is_enabled())
                self.assertEqual(browser.find_elements(By.LINK_TEXT, "New calendar"), [])
                consoleharness.screenshot(browser, ARGS.screenshots, "controls-3-reader-home")

                # The History: runs told apart by their links, no tick box, no Pause or Resume.
                browser.get("%sinfoobject.tzq?action=-10005&cmd=inst&id=%s" % (server.base_url, ident))
                table = wait_for(browser, "instanceList")
                links = [a.text for a in table.find_elements(By.CSS_SELECTOR, "tbody a")]
                self.assertEqual(len(links), 4, links)
                self.assertEqual(len(set(links)), 4, links)
                self.assertIn(REPORT + ", 2008-01-03 06:00:00", links)
                self.assertTrue(all(link.startswith(REPORT + ", ") for link in links), links)
                self.assertEqual(table.find_elements(By.NAME, "instanceId"), [])
                self.assertFalse(browser.find_element(By.ID, "pauseButton").is_displayed())
                self.assertFalse(browser.find_element(By.ID, "resumeButton").is_displayed())
                self.assertTrue(browser.find_element(By.ID, "readOnlyNote").is_displayed())
                consoleharness.screenshot(browser, ARGS.screenshots, "controls-4-reader-history")

                # The editable month opened by its address: Save disabled, a day does not change.
                browser.get("%sinfoobject.tzq?action=-10005&id=%s&cmd=dates&dates_caltype=mod_mn&dates_date=2008_3_1"
                            % (server.base_url, calendar_id))
                wait_for(browser, "monthGrid")
                self.assertFalse(browser.find_element(By.ID, "saveButton").is_enabled())
                self.assertTrue(browser.find_element(By.ID, "readOnlyNotice").is_displayed())
                day = browser.find_element(By.CSS_SELECTOR, '#monthGrid td[data-day="5"]')
                before = day.get_attribute("data-run")
                day.click()
                self.assertEqual(day.get_attribute("data-run"), before)
                consoleharness.screenshot(browser, ARGS.screenshots, "controls-5-reader-month")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
