"""October 1582 in the console: the month has the 21 days the calendar has (1-4, then 15-31,
Thursday the 4th followed by Friday the 15th). A calendar holds 1 to 20 October 1582 and 25 to 31
October of every year; its year view and its editable month show the 21 days, taking out a day of
the every-year recurrence shows the notice that it would be kept only for a window of years, and a
day ticked and a day unticked are saved and are still there when the calendar is opened again."""

import os
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, frame_url, wait_for

ARGS = None
TODAY = "2008-03-15"
TITLE = "Reform month"
OCTOBER_DAYS = [1, 2, 3, 4] + list(range(15, 32))


def day_cell(browser, day):
    return browser.find_element(By.CSS_SELECTOR, '#monthGrid td[data-day="%d"]' % day)


class October1582Test(unittest.TestCase):
    def shot(self, name):
        """A screenshot of the whole window; then back into the content frame."""
        self.browser.switch_to.default_content()
        consoleharness.screenshot(self.browser, ARGS.screenshots, name)
        enter(self.browser, "tabf", "content")

    def rules(self):
        return sorted(self.server.host("rules", self.calendar_id).splitlines())

    def open_dates(self):
        """Opens the calendar from the home page and its dates tab, then the view asked for."""
        browser = self.browser
        browser.switch_to.default_content()
        browser.get(self.server.base_url)
        browser.find_element(By.LINK_TEXT, TITLE).click()
        enter(browser, "tabf", "tabs")
        wait_for(browser, "tabDates").find_element(By.TAG_NAME, "a").click()
        enter(browser, "tabf", "content")
        wait_for(browser, "viewType")

    def go(self, view, date, origin="1582_1_1"):
        """The content frame to a view of the calendar's dates tab for a date, as a bookmark would."""
        url = ("%sinfoobject.tzq?action=-10005&id=%s&sysobj&cmd=dates&dates_caltype=%s&dates_date=%s"
               "&dates_orgdate=%s" % (self.server.base_url, self.calendar_id, view, date, origin))
        self.browser.execute_script("window.location.href = arguments[0]", url)
        WebDriverWait(self.browser, PATIENCE).until(lambda b: "dates_date=" + date in frame_url(b))

    def month_days(self):
        return [int(c.get_attribute("data-day")) for c in self.browser.find_elements(By.CSS_SELECTOR, "#monthGrid td[data-day]")]

    def run_days(self):
        return [int(c.get_attribute("data-day"))
                for c in self.browser.find_elements(By.CSS_SELECTOR, "#monthGrid td[data-day]")
                if "run-day" in c.get_attribute("class")]

    def column_of(self, day):
        """The weekday heading above the day's cell."""
        return self.browser.execute_script("""
            var cell = document.querySelector('#monthGrid td[data-day="' + arguments[0] + '"]');
            var middle = cell.getBoundingClientRect().left + cell.getBoundingClientRect().width / 2;
            var heads = document.querySelectorAll('#monthGrid thead th');
            for (var i = 0; i < heads.length; i++) {
              var box = heads[i].getBoundingClientRect();
              if (box.left <= middle && middle <= box.right) return heads[i].textContent;
            }
            return null;""", day)

    def test_october_1582(self):
        os.environ["CALHOST_TODAY"] = TODAY
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            self.server = server
            self.calendar_id = server.host("new", TITLE).strip()
            server.host("call", "--commit", self.calendar_id, "Days.Add", "1", "10", "1582", "20", "10", "1582")
            server.host("call", "--commit", self.calendar_id, "Days.Add", "25", "10", "0", "31", "10", "0")
            self.browser = browser = consoleharness.make_browser(1280, 1000)
            try:
                self.walk(browser)
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def walk(self, browser):
        # The year 1582: October has 21 days, 1-4 and 15-20 run days and 25-31 too.
        self.open_dates()
        self.go("std_yr", "1582_10_1")
        october = wait_for(browser, "months").find_element(By.CSS_SELECTOR, 'table[data-month="1582_10_1"]')
        cells = october.find_elements(By.CSS_SELECTOR, "td[data-day]")
        self.assertEqual([int(c.get_attribute("data-day")) for c in cells], OCTOBER_DAYS)
        green = [int(c.get_attribute("data-day")) for c in cells
                 if "127, 255, 0" in c.value_of_css_property("background-color")]
        self.assertEqual(green, [1, 2, 3, 4] + list(range(15, 21)) + list(range(25, 32)))
        browser.execute_script("arguments[0].scrollIntoView()", october)
        self.shot("october1582-01-year")

        # The editable month from the month's caption.
        october.find_element(By.TAG_NAME, "caption").click()
        wait_for(browser, "monthGrid")
        self.assertIn("October", browser.find_element(By.ID, "monthCaption").text)
        self.assertEqual(self.month_days(), OCTOBER_DAYS)
        self.assertEqual(browser.find_element(By.ID, "monthForm").get_attribute("data-days"), "21")
        self.assertEqual([self.column_of(d) for d in (1, 4, 15, 16, 17, 31)], ["Mon", "Thu", "Fri", "Sat", "Sun", "Sun"])
        self.assertEqual(self.run_days(), [1, 2, 3, 4] + list(range(15, 21)) + list(range(25, 32)))
        notice = browser.find_element(By.ID, "boundNotice")
        self.assertFalse(notice.is_displayed())
        self.shot("october1582-02-month")

        # Taking out a day of the every-year recurrence: the notice says what saving would do.
        day_cell(browser, 26).click()
        self.assertTrue(notice.is_displayed())
        self.assertIn("only for the years 1582 to 2058", notice.text)
        self.shot("october1582-03-notice")
        day_cell(browser, 26).click()
        self.assertFalse(notice.is_displayed())

        # Tick the 22nd, untick the 3rd and save.
        day_cell(browser, 22).click()
        day_cell(browser, 3).click()
        self.assertFalse(notice.is_displayed())
        self.shot("october1582-04-changed")
        browser.find_element(By.ID, "saveButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=update_dates" in frame_url(b))
        wait_for(browser, "monthGrid")
        expected = [1, 2, 4] + list(range(15, 21)) + [22] + list(range(25, 32))
        self.assertEqual(self.month_days(), OCTOBER_DAYS)
        self.assertEqual(self.run_days(), expected)
        self.assertEqual(self.rules(), ["1 10 1582 2 10 1582 0 0 1", "22 10 1582 22 10 1582 0 0 3",
                                        "25 10 0 31 10 0 0 0 2", "4 10 1582 20 10 1582 0 0 1"])
        self.shot("october1582-05-saved")

        # Opened again: the same days.
        self.open_dates()
        self.go("mod_mn", "1582_10_1")
        wait_for(browser, "monthGrid")
        self.assertEqual(self.month_days(), OCTOBER_DAYS)
        self.assertEqual(self.run_days(), expected)
        self.shot("october1582-06-opened-again")

        # The first month and year the console shows: no way further back.
        self.go("mod_mn", "1_1_1")
        wait_for(browser, "monthGrid")
        self.assertFalse(browser.find_element(By.ID, "previousMonth").is_displayed())
        self.assertTrue(browser.find_element(By.ID, "nextMonth").is_displayed())
        self.go("std_yr", "1_1_1", origin="1_12_1")
        self.assertEqual(wait_for(browser, "viewCaption").text, "0001")
        self.assertFalse(browser.find_element(By.ID, "navPrevious").is_displayed())
        self.assertIn("dates_date=1_12_1", browser.find_element(By.ID, "navNext").get_attribute("href"))
        self.shot("october1582-07-first-year")


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
