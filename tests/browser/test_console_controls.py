"""What the console offers whom: a new calendar saved and the page it ends on reloaded is still one
calendar; a reader finds New calendar, Pause, Resume and the month's Save disabled or hidden, the History's
runs told apart by their links, and the Categories tab saying that it may look but not change;
Save comes before Undo on every form."""

import re
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None
NEW_NAME = "Reloaded calendar 2031"
REPORT = "Sales by region"
FOLDERS = ("Sales", "Reports 2008", "Q1")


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
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=open" in b.current_url)
                self.assertEqual(len(calendars_named(server, NEW_NAME)), 1)
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, NEW_NAME)
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "controls-1-new-calendar-saved")

                # The page is the calendar's own: a reload shows it again and posts nothing.
                saved_at = browser.current_url
                browser.refresh()
                WebDriverWait(browser, PATIENCE).until(lambda b: b.execute_script("return document.readyState") == "complete")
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

                # The Categories tab: what holds the report, and that the reader may only look; no
                # way to a page where everything is disabled.
                consoleharness.open_tab(browser, server.base_url, FOLDERS + (REPORT,), "Categories")
                enter(browser, "tabf", "content")
                wait_for(browser, "categoryList")
                self.assertTrue(browser.find_element(By.ID, "readOnlyNote").is_displayed())
                self.assertIn("You may look at them but not change them.",
                              browser.find_element(By.ID, "categoriesNote").text)
                self.assertFalse(any(link.is_displayed() for link in
                                     browser.find_elements(By.LINK_TEXT, "Add it to categories or take it out")))
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "controls-6-reader-categories")

                # That page opened by its address says the same, with nothing to tick or save.
                browser.get("%sinfoobject.tzq?action=-10005&id=%s&cmd=acfrm&accorp=true" % (server.base_url, ident))
                self.assertTrue(wait_for(browser, "readOnlyNote").is_displayed())
                self.assertFalse(browser.find_element(By.ID, "saveCategories").is_displayed())
                self.assertFalse(browser.find_element(By.ID, "categoryBrowser").is_displayed())
                consoleharness.screenshot(browser, ARGS.screenshots, "controls-7-reader-categories-page")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_save_comes_before_undo_on_every_form(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            console = consoleharness.HttpConsole(server)
            ident = consoleharness.report_id(server, REPORT)
            calendar_id = [line.split("\t", 1)[0] for line in server.host("list").splitlines()
                           if line.endswith("\tBusiness days 2008")][0]
            pages = ["infoobject.tzq?action=-10005&id=%s&cmd=%s" % (ident, cmd)
                     for cmd in ("recurr", "dest", "notification", "get_proc", "schedulefor")]
            pages += ["infoobject.tzq?action=-10005&id=%s&sysobj&cmd=%s" % (calendar_id, cmd)
                      for cmd in ("prop", "dates&dates_caltype=mod_mn&dates_date=2008_3_1")]
            for page in pages:
                text = console.page(page)
                save = re.search(r'id="saveButton"', text)
                undo = re.search(r'id="(resetButton|undoButton)"|type="reset"', text)
                self.assertTrue(save and undo, page)
                self.assertLess(save.start(), undo.start(), page)


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
