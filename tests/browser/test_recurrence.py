"""The schedule tab of the demo report as a new administrator uses it: choose to run on the run days
of a calendar, pick the seeded calendar, see its run days coloured in the year view, move the view
a year on, save, and find the calendar still chosen when the tab is opened again. Then the calendar
is deleted by another client: the tab says so, a change of the retries is saved, and "Schedule with
these settings" is refused with the reason."""

import subprocess
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None
CALENDAR = "Team rota"  # every Monday
RUN_DAY_COLOUR = "rgba(127, 255, 0, 1)"


def reloaded(browser, old):
    """Waits until the content frame holds a new page (the old element has gone)."""
    WebDriverWait(browser, PATIENCE).until(lambda b: consoleharness.stale(old))
    WebDriverWait(browser, PATIENCE).until(lambda b: b.execute_script("return document.readyState") == "complete")


def press(browser, element_id):
    """Presses the button of the content frame and waits for the page it leads to."""
    button = wait_for(browser, element_id)
    button.click()
    reloaded(browser, button)


def type_into(browser, element_id, text):
    field = wait_for(browser, element_id)
    field.clear()
    field.send_keys(text)


def run_day_cells(browser):
    return [c for c in browser.find_elements(By.CSS_SELECTOR, ".year-view td[data-day]")
            if c.value_of_css_property("background-color") == RUN_DAY_COLOUR]


def column(browser, cell):
    """The column of a day cell in its week row (0 = Sunday), counting the filler's width."""
    return browser.execute_script(
        "var c = 0; for (var e = arguments[0].previousElementSibling; e; e = e.previousElementSibling) c += e.colSpan;"
        " return c;", cell)


def open_schedule_tab(browser, base_url):
    browser.get(base_url)
    for folder in ("Sales", "Reports 2008", "Q1"):
        browser.find_element(By.LINK_TEXT, folder).click()
    browser.find_element(By.LINK_TEXT, "Sales by region").click()
    enter(browser, "tabf", "tabs")
    WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, "Recurrence"))
    browser.find_element(By.LINK_TEXT, "Recurrence").click()
    enter(browser, "tabf", "content")
    return wait_for(browser, "typeChoice")


class RecurrenceTest(unittest.TestCase):
    def test_run_on_the_days_of_a_calendar(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            try:
                choice = open_schedule_tab(browser, server.base_url)
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "recurrence-1-opened")

                # Away from the calendar type and back, as someone trying the choices would.
                enter(browser, "tabf", "content")
                Select(choice).select_by_value("w")
                reloaded(browser, choice)
                choice = wait_for(browser, "typeChoice")
                self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, 'input[name^="day"][type="checkbox"]')), 7)
                Select(choice).select_by_value("c")
                reloaded(browser, choice)
                calendars = Select(wait_for(browser, "calendarChoice"))
                self.assertIn(CALENDAR, [o.text for o in calendars.options])
                old = browser.find_element(By.ID, "calendarChoice")
                calendars.select_by_visible_text(CALENDAR)
                reloaded(browser, old)
                self.assertEqual(Select(wait_for(browser, "calendarChoice")).first_selected_option.text, CALENDAR)

                label = wait_for(browser, "yearLabel").text
                first_year = int(label.split(" ")[0])
                self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, ".year-view table.year-month")), 12)
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "recurrence-2-calendar")

                # Every Monday is coloured; "next year" shows the following twelve months.
                enter(browser, "tabf", "content")
                mondays = WebDriverWait(browser, PATIENCE).until(lambda b: run_day_cells(b))
                self.assertGreaterEqual(len(mondays), 52)
                self.assertEqual({column(browser, c) for c in mondays}, {1}, "run days in the Monday column only")
                link = wait_for(browser, "nextYear")
                link.click()
                reloaded(browser, link)
                self.assertEqual(int(wait_for(browser, "yearLabel").text.split(" ")[0]), first_year + 1)
                self.assertGreaterEqual(len(WebDriverWait(browser, PATIENCE).until(lambda b: run_day_cells(b))), 52)
                self.assertEqual(Select(wait_for(browser, "calendarChoice")).first_selected_option.text, CALENDAR)

                type_into(browser, "startDate", "1/1/2008")
                type_into(browser, "endDate", "12/31/2009")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "recurrence-3-next-year")

                enter(browser, "tabf", "content")
                press(browser, "saveButton")
                self.assertEqual(Select(wait_for(browser, "calendarChoice")).first_selected_option.text, CALENDAR)

                # Opened afresh, the stored schedule shows the calendar chosen and its dates.
                open_schedule_tab(browser, server.base_url)
                self.assertEqual(Select(wait_for(browser, "typeChoice")).first_selected_option.get_attribute("value"),
                                 "c")
                self.assertEqual(Select(wait_for(browser, "calendarChoice")).first_selected_option.text, CALENDAR)
                self.assertEqual(wait_for(browser, "startDate").get_attribute("value"), "1/1/2008")
                self.assertEqual(wait_for(browser, "endDate").get_attribute("value"), "12/31/2009")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "recurrence-4-saved")

                # Another client deletes the calendar; the stored schedule still names it.
                gone = consoleharness.object_id(server, CALENDAR, "VY_SYSTEMOBJECTS")
                subprocess.run([ARGS.calhost, "--data", server.data_dir, "call", "--commit", gone, "DeleteNow"],
                               capture_output=True)
                self.assertNotIn(gone + "\t", server.host("list"))
                open_schedule_tab(browser, server.base_url)
                self.assertEqual(Select(wait_for(browser, "calendarChoice")).first_selected_option.text,
                                 "The stored calendar (ID %s), which you may not see or which no longer exists" % gone)
                type_into(browser, "retryCount", "4")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "recurrence-5-calendar-gone")

                # Another field changed, the schedule as stored: saved.
                enter(browser, "tabf", "content")
                press(browser, "saveButton")
                self.assertEqual(wait_for(browser, "retryCount").get_attribute("value"), "4")

                # Scheduling it is refused, and the page says why.
                press(browser, "scheduleNow")
                text = WebDriverWait(browser, PATIENCE).until(
                    lambda b: b.find_elements(By.CSS_SELECTOR, ".error-text"))[0].text
                self.assertIn("The schedule runs on the run days of calendar %s, which does not exist" % gone, text)
                self.assertNotIn("try again", browser.find_element(By.TAG_NAME, "body").text)
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "recurrence-6-schedule-refused")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
