"""A calendar's name in the console, as an administrator meets it: the rule beside the name field
(the rule of `calhost new`), a name of blanks and one longer than 255 characters refused with a
page that says what to do, the store unchanged; and a name of 255 characters without a blank,
made on the command line, wrapping in the lists and forms that show it at 1280 pixels."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None
LONG_WORD = "W" * 255


def calendars(server):
    return sorted(server.host("list").splitlines())


def wait_for_tag(browser, tag):
    """The first element of that tag, once the page has one."""
    return WebDriverWait(browser, PATIENCE).until(lambda b: b.find_element(By.TAG_NAME, tag))


def wider_than_window(browser):
    """Whether the page the driver is in is wider than its window (a horizontal scroll bar)."""
    return browser.execute_script(
        "return document.documentElement.scrollWidth > document.documentElement.clientWidth")


class CalendarNamesTest(unittest.TestCase):
    def shot(self, browser, name):
        consoleharness.window_shot(browser, ARGS.screenshots, name)

    def test_a_name_keeps_the_rule_of_the_command_line(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            before = calendars(server)
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                browser.find_element(By.LINK_TEXT, "New calendar").click()
                enter(browser, "tabf", "content")
                rule = wait_for(browser, "nameRule")
                self.assertTrue(rule.is_displayed())
                self.assertIn("255 UTF-16 units", rule.text)
                self.assertEqual(wait_for(browser, "calendarName").get_attribute("aria-describedby"), "nameRule")
                self.shot(browser, "names-1-rule-beside-the-field")

                # Three blanks: refused, saying what is wrong and what to do.
                enter(browser, "tabf", "content")
                name = wait_for(browser, "calendarName")
                name.clear()
                name.send_keys("   ")
                browser.find_element(By.ID, "saveButton").click()
                browser.switch_to.default_content()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=set_prop" in b.current_url)
                self.assertEqual(wait_for_tag(browser, "h1").text, "The form was not accepted")
                page = browser.find_element(By.TAG_NAME, "main").text
                self.assertIn("only blanks", page)
                self.assertIn("Go back to the form", page)
                self.shot(browser, "names-2-blanks-refused")
                self.assertEqual(calendars(server), before)

                # Back to the form; a name past the box's limit, as a crafted post sends it.
                browser.find_element(By.LINK_TEXT, "Back to the form").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=set_prop" not in b.current_url)
                enter(browser, "tabf", "content")
                name = wait_for(browser, "calendarName")
                browser.execute_script("arguments[0].removeAttribute('maxlength'); arguments[0].value = arguments[1];",
                                       name, "x" * 300)
                browser.find_element(By.ID, "saveButton").click()
                browser.switch_to.default_content()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=set_prop" in b.current_url)
                page = wait_for_tag(browser, "main").text
                self.assertIn("300 UTF-16 units long", page)
                self.assertIn("at most 255", page)
                self.shot(browser, "names-3-too-long-refused")
                self.assertEqual(calendars(server), before)
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_a_long_word_wraps_in_every_list_and_form(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            calendar_id = server.host("new", LONG_WORD).strip()
            browser = consoleharness.make_browser(1280, 900)
            try:
                # Home lists it.
                browser.get(server.base_url)
                link = browser.find_element(By.LINK_TEXT, LONG_WORD)
                wide = wider_than_window(browser)
                consoleharness.screenshot(browser, ARGS.screenshots, "names-4-home-long-word")
                self.assertFalse(wide, "Home is wider than the window")

                # Its own page: the header and the properties form.
                link.click()
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, LONG_WORD)
                self.assertFalse(wider_than_window(browser), "the calendar's header is wider than its frame")
                enter(browser, "tabf", "content")
                self.assertEqual(wait_for(browser, "calendarName").get_attribute("value"), LONG_WORD)
                wide = wider_than_window(browser)
                self.shot(browser, "names-5-calendar-long-word")
                self.assertFalse(wide, "the properties form is wider than its frame")

                # A report's schedule on its run days: the calendar list and the year view.
                browser.get(server.base_url)
                for folder in ("Sales", "Reports 2008", "Q1", "Sales by region"):
                    browser.find_element(By.LINK_TEXT, folder).click()
                enter(browser, "tabf", "tabs")
                WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, "Recurrence"))
                browser.find_element(By.LINK_TEXT, "Recurrence").click()
                enter(browser, "tabf", "content")
                choice = Select(wait_for(browser, "typeChoice"))
                if choice.first_selected_option.get_attribute("value") != "c":
                    consoleharness.redraw(browser, lambda: choice.select_by_value("c"))
                calendar_choice = Select(wait_for(browser, "calendarChoice"))
                consoleharness.redraw(browser, lambda: calendar_choice.select_by_value(calendar_id))
                WebDriverWait(browser, PATIENCE).until(lambda b: len(b.find_elements(By.CSS_SELECTOR, ".year-view table.year-month")) == 12)
                self.assertEqual(Select(wait_for(browser, "calendarChoice")).first_selected_option.text, LONG_WORD)
                wide = wider_than_window(browser)
                self.shot(browser, "names-6-recurrence-long-word")
                self.assertFalse(wide, "the recurrence page is wider than its frame")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
