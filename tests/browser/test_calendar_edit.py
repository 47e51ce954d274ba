"""The calendar's main path in the console, as a new administrator would take it on 15 March 2008:
open a calendar that holds 10 March to 5 April 2008, rename and describe it, look at its year,
first quarter and March; toggle days of March and save them; open it again; remove a recurrence;
add the last Friday of every month of 2009 from the weekday grid. A read-only user's forged
submission changes nothing."""

import os
import select
import signal
import subprocess
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, frame_url, wait_for

ARGS = None
TODAY = "2008-03-15"
TITLE = "Plant run days"
NEW_TITLE = "Northern plant 2008"
RANGE_TEXT = "Every day from March 10, 2008 to April 5, 2008"


def day_cell(browser, day):
    return browser.find_element(By.CSS_SELECTOR, '#monthGrid td[data-day="%d"]' % day)


def year_cell_colour(browser, month, day):
    cell = browser.find_element(By.CSS_SELECTOR, 'table[data-month="%s"] td[data-day="%d"]' % (month, day))
    return cell.get_attribute("style").replace(" ", "").lower()


class ReaderServer:
    """`calhost serve --user reader` on another server's data folder, which it leaves in place."""

    def __init__(self, calhost, data_dir):
        self.args = [calhost, "--data", data_dir, "serve", "--port", "0", "--user", "reader"]
        self.process = None
        self.base_url = None
        self.logon_url = None

    def __enter__(self):
        self.process = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], PATIENCE)
        line = self.process.stdout.readline() if ready else ""
        match = consoleharness.SERVING_LINE.match(line.strip())
        if not match:
            self.__exit__()
            raise RuntimeError("the reader's console did not start: %r" % line)
        self.base_url = match.group(1)
        self.logon_url = line.split()[2]
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=PATIENCE)
        self.process.stdout.close()
        return False


class CalendarMainPathTest(unittest.TestCase):
    def shot(self, name, frames=("tabf", "content")):
        """A screenshot of the whole window; then back into the frames the walk works in."""
        consoleharness.window_shot(self.browser, ARGS.screenshots, name, frames)

    def rules(self):
        return self.server.host("rules", self.calendar_id).splitlines()

    def open_calendar(self, title):
        self.browser.get(self.server.base_url)
        self.browser.find_element(By.LINK_TEXT, title).click()
        enter(self.browser, "path")
        self.assertEqual(wait_for(self.browser, "calendarLabel").text, title)

    def open_dates(self):
        enter(self.browser, "tabf", "tabs")
        wait_for(self.browser, "tabDates").find_element(By.TAG_NAME, "a").click()
        enter(self.browser, "tabf", "content")
        wait_for(self.browser, "viewType")

    def choose_view(self, view, marker):
        """Chooses a view in the list box and waits for an element of the page it opens."""
        Select(wait_for(self.browser, "viewType")).select_by_value(view)
        WebDriverWait(self.browser, PATIENCE).until(lambda b: "dates_caltype=" + view in frame_url(b))
        return wait_for(self.browser, marker)

    def run_days_shown(self, days):
        return {d: "run-day" in day_cell(self.browser, d).get_attribute("class") for d in days}

    def test_main_path(self):
        os.environ["CALHOST_TODAY"] = TODAY
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            self.server = server
            self.calendar_id = server.host("new", TITLE).strip()
            server.host("call", "--commit", self.calendar_id, "Days.Add", "10", "3", "2008", "5", "4", "2008")
            self.assertEqual(self.rules(), ["10 3 2008 5 4 2008 0 0 1"])
            self.browser = browser = consoleharness.make_browser(1280, 1000)
            try:
                self.walk(browser)
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def walk(self, browser):
        # Open the calendar; change its title and description.
        self.open_calendar(TITLE)
        enter(browser, "tabf", "content")
        name = wait_for(browser, "calendarName")
        name.clear()
        name.send_keys(NEW_TITLE)
        desc = browser.find_element(By.ID, "calendarDesc")
        desc.clear()
        desc.send_keys("Run days of the northern plant")
        self.shot("edit-01-properties")
        opened = browser.current_url
        browser.find_element(By.ID, "saveButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: b.current_url != opened and "tab=prop_tab" in b.current_url)
        enter(browser, "path")
        self.assertEqual(wait_for(browser, "calendarLabel").text, NEW_TITLE)

        # The year from March 2008, the first quarter, and March with its recurrence.
        self.open_dates()
        self.assertEqual(wait_for(browser, "viewCaption").text, "2008")
        self.assertEqual(year_cell_colour(browser, "2008_3_1", 10), "background-color:rgb(127,255,0);")
        self.assertEqual(year_cell_colour(browser, "2008_3_1", 9), "background-color:rgb(255,255,255);")
        self.shot("edit-02-year")
        self.choose_view("std_qr", "viewCaption")
        self.assertEqual([t.get_attribute("data-month") for t in browser.find_elements(By.CSS_SELECTOR,
                          "table.calendar-month")], ["2008_1_1", "2008_2_1", "2008_3_1"])
        self.shot("edit-03-quarter")
        browser.find_element(By.CSS_SELECTOR, 'caption[data-date="2008_3_1"]').click()
        wait_for(browser, "monthGrid")
        self.assertIn("March", browser.find_element(By.ID, "monthCaption").text)
        for day in range(10, 32):
            self.assertIn(RANGE_TEXT, day_cell(browser, day).get_attribute("title"), day)
        self.assertEqual(day_cell(browser, 9).get_attribute("title"), "")
        texts = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#recurrenceList .recurrence-text")]
        self.assertEqual(texts, [RANGE_TEXT])
        self.shot("edit-04-march")

        # Mark 3 March, unmark 20 March, save.
        day_cell(browser, 3).click()
        day_cell(browser, 20).click()
        self.assertEqual(self.run_days_shown([3, 20]), {3: True, 20: False})
        self.shot("edit-05-march-changed")
        browser.find_element(By.ID, "saveButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=update_dates" in frame_url(b))
        wait_for(browser, "monthGrid")
        shown = self.run_days_shown(range(1, 32))
        self.assertEqual([d for d, run in shown.items() if run], [3] + list(range(10, 20)) + list(range(21, 32)))
        self.assertEqual(self.rules(), ["10 3 2008 19 3 2008 0 0 1", "21 3 2008 5 4 2008 0 0 1",
                                        "3 3 2008 3 3 2008 0 0 2"])
        self.shot("edit-06-march-saved")

        # Open the calendar again: the same marks.
        self.open_calendar(NEW_TITLE)
        self.open_dates()
        self.choose_view("mod_mn", "monthGrid")
        self.assertEqual(self.run_days_shown(range(1, 32)), shown)
        self.shot("edit-07-march-again")

        # Remove the recurrence (group 1): its days are taken out, 3 March stays.
        browser.find_element(By.ID, "removeGroup1").click()
        self.assertEqual([d for d, run in self.run_days_shown(range(1, 32)).items() if run], [3])
        self.shot("edit-08-recurrence-removed")
        browser.find_element(By.ID, "saveButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=update_dates" in frame_url(b))
        wait_for(browser, "monthGrid")
        self.assertEqual(self.rules(), ["3 3 2008 3 3 2008 0 0 2"])
        self.choose_view("std_yr", "viewCaption")
        for day in range(1, 6):
            self.assertEqual(year_cell_colour(browser, "2008_4_1", day), "background-color:rgb(255,255,255);")
        self.assertEqual(year_cell_colour(browser, "2008_3_1", 3), "background-color:rgb(127,255,0);")
        self.shot("edit-09-year-after-removal")

        # The weekday grid: the last Friday of every month of 2009.
        self.choose_view("gen_mn_wkdy", "weekdayGrid")
        self.assertEqual(browser.find_element(By.ID, "startDate").get_attribute("value"), "3/15/2008")
        self.assertEqual(browser.find_element(By.ID, "endDate").get_attribute("value"), "3/15/2009")
        # An open range of the weekday grid ends on 1 January 9999, as its rules are stored.
        self.assertIn("reach back to 1 January 1001 or on to 1 January 9999 there",
                      browser.find_element(By.ID, "dateHint").text)
        browser.find_element(By.CSS_SELECTOR, '#weekdayGrid td[data-cell="34"]').click()
        for box, field, text in (("useStart", "startDate", "1/1/2009"), ("useEnd", "endDate", "12/31/2009")):
            browser.find_element(By.ID, box).click()
            date = browser.find_element(By.ID, field)
            date.clear()
            date.send_keys(text)
        self.shot("edit-10-weekday-grid")
        browser.find_element(By.ID, "addButton").click()
        WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=update_dates" in frame_url(b))
        wait_for(browser, "viewCaption")
        self.assertEqual(self.rules(), ["3 3 2008 3 3 2008 0 0 2", "1 1 2009 31 12 2009 6 6 3"])
        self.assertEqual(year_cell_colour(browser, "2009_1_1", 30), "background-color:rgb(127,255,0);")
        self.assertEqual(year_cell_colour(browser, "2009_1_1", 23), "background-color:rgb(255,255,255);")
        browser.execute_script("arguments[0].scrollIntoView()",
                               browser.find_element(By.CSS_SELECTOR, 'table[data-month="2009_1_1"]'))
        self.shot("edit-11-year-with-last-fridays")

        # A read-only user's forged submission is refused and changes nothing.
        before = self.rules()
        with ReaderServer(ARGS.calhost, self.server.data_dir) as reader:
            browser.switch_to.default_content()
            reader.base_url = consoleharness.log_on(browser, reader.logon_url, reader.base_url)
            browser.execute_script("""
                var form = document.createElement("form");
                form.method = "post";
                form.action = arguments[0];
                var fields = {finalRunDays: "1,1,1,1,1", removedRecurrences: "2;3"};
                for (var name in fields) {
                    var input = document.createElement("input");
                    input.type = "hidden"; input.name = name; input.value = fields[name];
                    form.appendChild(input);
                }
                document.body.appendChild(form);
                form.submit();
            """, reader.base_url + "infoobject.tzq?action=-10005&id=%s&sysobj&cmd=update_dates"
                                   "&dates_caltype=mod_mn&dates_date=2008_3_1" % self.calendar_id)
            WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=update_dates" in b.current_url)
            self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Not changed")
            self.shot("edit-12-forged-post-refused", frames=())
        self.assertEqual(self.rules(), before)


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
