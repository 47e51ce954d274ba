"""A calendar's pages in the console as an administrator uses them: open, rename, describe and
save a calendar; start a new one, name it and save it. Two sessions edit one month: the one whose
page was opened before the other's save is refused until it reloads."""

import os
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, frame_url, wait_for

ARGS = None
NEW_NAME = "North <Plant> & Co"


def calendars(server):
    return dict(reversed(line.split("\t", 1)) for line in server.host("list").splitlines())


RUN_DAY_COLOUR = "rgba(127, 255, 0, 1)"


def run_days(browser, month):
    """The days of the shown month (its date value, "2008_3_1") painted as run days."""
    cells = browser.find_elements(By.CSS_SELECTOR, 'table[data-month="%s"] td[data-day]' % month)
    return [int(c.get_attribute("data-day")) for c in cells
            if c.value_of_css_property("background-color") == RUN_DAY_COLOUR]


def month_captions(browser):
    """The month captions in page order, their blanks (two between month and year) as one."""
    return [" ".join(c.text.split()) for c in browser.find_elements(By.CSS_SELECTOR, "table.calendar-month caption")]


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
                opened = browser.current_url
                enter(browser, "tabf", "content")
                browser.find_element(By.ID, "saveButton").click()

                # The save leads (303) to the calendar's page on its properties, the new title shown literally.
                WebDriverWait(browser, PATIENCE).until(lambda b: b.current_url != opened and "tab=prop_tab" in b.current_url)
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
                # The save answers with a redirect to the new calendar's own page.
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=open" in b.current_url)
                self.assertNotIn("set_prop", browser.current_url)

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

    def test_a_month_opened_before_another_save_is_refused(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            calendar_id = calendars(server)["Empty calendar"]
            march = "%sinfoobject.tzq?action=-10005&id=%s&cmd=dates&dates_caltype=mod_mn&dates_date=2010_3_1" % (
                server.base_url, calendar_id)
            first, second = consoleharness.make_browser(), consoleharness.make_browser()
            try:
                for browser in (second, first):
                    browser.get(march)
                    wait_for(browser, "monthGrid")

                def save(browser, days):
                    for day in days:
                        browser.find_element(By.CSS_SELECTOR, '#monthGrid td[data-day="%d"]' % day).click()
                    browser.find_element(By.ID, "saveButton").click()

                def run_days_of(browser):
                    cells = wait_for(browser, "monthGrid").find_elements(By.CSS_SELECTOR, "td[data-day]")
                    return [int(c.get_attribute("data-day")) for c in cells if c.get_attribute("data-run") != "0"]

                save(first, [3])
                WebDriverWait(first, PATIENCE).until(lambda b: "cmd=update_dates" in b.current_url)
                self.assertEqual(run_days_of(first), [3])

                # The second session's page is older than that save: its 5th is refused.
                save(second, [5])
                message = wait_for(second, "changedMeanwhile").text
                self.assertIn("changed after this page was opened", message)
                consoleharness.screenshot(second, ARGS.screenshots, "calendar-8-changed-meanwhile")
                rules = server.host("rules", calendar_id).splitlines()
                self.assertEqual([r for r in rules if r.startswith(("3 3 2010", "5 3 2010"))], ["3 3 2010 3 3 2010 0 0 1"])

                # Reloaded, it shows the first session's day and saves its own beside it.
                second.find_element(By.ID, "reloadPage").click()
                WebDriverWait(second, PATIENCE).until(lambda b: "cmd=dates" in b.current_url)
                self.assertEqual(run_days_of(second), [3])
                save(second, [5])
                WebDriverWait(second, PATIENCE).until(lambda b: "cmd=update_dates" in b.current_url)
                self.assertEqual(run_days_of(second), [3, 5])
                consoleharness.screenshot(second, ARGS.screenshots, "calendar-9-saved-after-reload")
            finally:
                first.quit()
                second.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_year_and_quarter_views_of_the_run_days(self):
        saved_today = os.environ.get("CALHOST_TODAY")
        os.environ["CALHOST_TODAY"] = "2008-03-15"
        try:
            with consoleharness.ConsoleServer(ARGS.calhost) as server:
                calendar_id = server.host("new", "Spring shutdown 2008").strip()
                server.host("call", "--commit", calendar_id, "Days.Add 10 3 2008 5 4 2008")
                browser = consoleharness.make_browser(1280, 1000)
                try:
                    self.check_views(server, browser)
                finally:
                    browser.quit()
            self.assertEqual(server.exit_code, 0, server.errors())
        finally:
            if saved_today is None:
                del os.environ["CALHOST_TODAY"]
            else:
                os.environ["CALHOST_TODAY"] = saved_today

    def check_views(self, server, browser):
        browser.get(server.base_url)
        browser.find_element(By.LINK_TEXT, "Spring shutdown 2008").click()
        enter(browser, "tabf", "tabs")
        wait_for(browser, "tabDates").find_element(By.TAG_NAME, "a").click()
        enter(browser, "tabf", "content")

        # Twelve months from this month (today is 15 March 2008), the rule's days in green.
        self.assertEqual(wait_for(browser, "viewCaption").text, "2008")
        captions = month_captions(browser)
        self.assertEqual(len(captions), 12)
        self.assertEqual(captions[0], "March 2008")
        self.assertEqual(captions[-1], "February 2009")
        self.assertEqual(run_days(browser, "2008_3_1"), list(range(10, 32)))
        self.assertEqual(run_days(browser, "2008_4_1"), list(range(1, 6)))
        self.assertEqual(run_days(browser, "2008_5_1"), [])
        browser.switch_to.default_content()
        consoleharness.screenshot(browser, ARGS.screenshots, "calendar-6-year-view")

        # The list box switches to the quarter of the year's first month.
        enter(browser, "tabf", "content")
        Select(browser.find_element(By.ID, "viewType")).select_by_value("std_qr")
        WebDriverWait(browser, PATIENCE).until(lambda b: "dates_caltype=std_qr" in frame_url(b))
        self.assertEqual(wait_for(browser, "viewCaption").text, "2008 - First quarter")
        self.assertEqual(month_captions(browser), ["January", "February", "March"])
        self.assertEqual(run_days(browser, "2008_3_1"), list(range(10, 32)))
        self.assertEqual(Select(browser.find_element(By.ID, "viewType")).first_selected_option.get_attribute("value"),
                         "std_qr")
        browser.switch_to.default_content()
        consoleharness.screenshot(browser, ARGS.screenshots, "calendar-7-quarter-view")

        # Next and previous move the view by a quarter.
        enter(browser, "tabf", "content")
        browser.find_element(By.ID, "navNext").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "dates_date=2008_6_1" in frame_url(b))
        self.assertEqual(wait_for(browser, "viewCaption").text, "2008 - Second quarter")
        self.assertEqual(month_captions(browser), ["April", "May", "June"])
        self.assertEqual(run_days(browser, "2008_4_1"), list(range(1, 6)))
        browser.find_element(By.ID, "navPrevious").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "dates_date=2008_3_1&" in frame_url(b))
        self.assertEqual(wait_for(browser, "viewCaption").text, "2008 - First quarter")

        # Back to the year view: the twelve months from March (the origin) that hold January 2008,
        # so from March 2007; next moves a year on, previous a year back.
        Select(browser.find_element(By.ID, "viewType")).select_by_value("std_yr")
        WebDriverWait(browser, PATIENCE).until(lambda b: "dates_caltype=std_yr" in frame_url(b))
        self.assertEqual(wait_for(browser, "viewCaption").text, "2007")
        self.assertEqual(month_captions(browser)[0], "March 2007")
        wait_for(browser, "navNext").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "dates_date=2008_3_1&" in frame_url(b))
        self.assertEqual(run_days(browser, "2008_3_1"), list(range(10, 32)))
        wait_for(browser, "navNext").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "dates_date=2009_3_1&" in frame_url(b))
        self.assertEqual(wait_for(browser, "viewCaption").text, "2009")
        self.assertEqual(month_captions(browser)[0], "March 2009")
        self.assertEqual(run_days(browser, "2009_3_1"), [])
        wait_for(browser, "navPrevious").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "dates_date=2008_3_1&" in frame_url(b))
        self.assertEqual(wait_for(browser, "viewCaption").text, "2008")
        self.assertEqual(run_days(browser, "2008_4_1"), list(range(1, 6)))

    def test_a_wrong_address_says_so_and_leads_home(self):
        """An address changed by hand (a tab or page the calendar does not have) shows a page that
        says what was wrong and leads home; the year view of 9999 leads no further."""
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            calendar_id = server.host("new", "Far future").strip()
            browser = consoleharness.make_browser()
            try:
                page = "infoobject.tzq?action=-10005&id=%s" % calendar_id
                for wrong, said in (("&tab=bogus", "This Calendar (ID %s) has no tab \u201cbogus\u201d."),
                                    ("&cmd=dates_tb", "This Calendar (ID %s) has no page \u201cdates_tb\u201d.")):
                    browser.get(server.base_url + page + wrong)
                    heading = WebDriverWait(browser, PATIENCE).until(lambda b: b.find_element(By.TAG_NAME, "h1"))
                    self.assertEqual(heading.text, "There is no such page")
                    self.assertIn(said % calendar_id, browser.find_element(By.TAG_NAME, "main").text)
                consoleharness.screenshot(browser, ARGS.screenshots, "calendar-10-no-such-page")
                browser.find_element(By.LINK_TEXT, "Back to the console").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: b.current_url == server.base_url)
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Home")

                browser.get(server.base_url + page + "&cmd=dates&dates_caltype=std_yr&dates_date=9999_6_1&dates_orgdate=2008_1_1")
                self.assertEqual(wait_for(browser, "viewCaption").text, "9999")
                self.assertEqual(month_captions(browser)[-1], "December 9999")
                self.assertFalse(browser.find_element(By.ID, "navNext").is_displayed())
                self.assertTrue(browser.find_element(By.ID, "navPrevious").is_displayed())
                consoleharness.screenshot(browser, ARGS.screenshots, "calendar-11-year-9999")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
