"""The end of the object pages' main road as a new administrator walks it: a report of the demo
repository gets a folder on disk as its destination and the seeded calendar as its schedule, is
scheduled, and its one pending instance is looked at, paused and resumed; after a reload it is
still pending. The categories tab of the demo's categorised report lists its category with its
path."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, object_id, wait_for

ARGS = None
REPORT = "Weekly pipeline"
CATEGORISED = "Sales by region"
CALENDAR = "Business days 2008"
FOLDER = "/srv/reports/pipeline/"


def new_page(browser, action):
    """Runs the action and waits until the browser shows another page."""
    old = browser.find_element(By.TAG_NAME, "html")
    action()
    WebDriverWait(browser, PATIENCE).until(lambda b: old.id != b.find_element(By.TAG_NAME, "html").id)
    WebDriverWait(browser, PATIENCE).until(lambda b: b.execute_script("return document.readyState") == "complete")


def open_tab(browser, base_url, folders, name, tab):
    """From the console's top page through the folders to the object, then its tab; ends in the
    tab's content frame."""
    browser.switch_to.default_content()
    browser.get(base_url)
    for folder in folders:
        WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, folder))
        browser.find_element(By.LINK_TEXT, folder).click()
    WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, name))
    browser.find_element(By.LINK_TEXT, name).click()
    enter(browser, "tabf", "tabs")
    WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, tab))
    browser.find_element(By.LINK_TEXT, tab).click()
    enter(browser, "tabf", "content")


def instance_rows(browser):
    return browser.find_elements(By.CSS_SELECTOR, "#instanceList tbody tr")


def status_of_first(browser):
    return wait_for(browser, "instanceList").find_element(By.CSS_SELECTOR, "tbody tr .instance-status").text


class InstancesTest(unittest.TestCase):
    def test_schedule_look_at_pause_and_resume_an_instance(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            ident = object_id(server, REPORT)
            page = lambda cmd: "%sinfoobject.tzq?action=-10005&cmd=%s&id=%s" % (server.base_url, cmd, ident)
            browser = consoleharness.make_browser()
            try:
                # Nothing has run yet.
                browser.get(page("inst"))
                self.assertEqual(len(instance_rows(browser)), 1)
                self.assertIn("no instances", instance_rows(browser)[0].text)

                # The destination: a folder on disk.
                browser.get(page("dest"))
                kind = Select(wait_for(browser, "destKind"))
                if kind.first_selected_option.get_attribute("value") != "disk":
                    kind.select_by_value("disk")
                    WebDriverWait(browser, PATIENCE).until(lambda b: "dest=disk" in b.current_url)
                browser.find_element(By.CSS_SELECTOR, 'input[name="server_default"][value="false"]').click()
                folder = wait_for(browser, "destDir")
                folder.clear()
                folder.send_keys(FOLDER)
                form = browser.find_element(By.ID, "destinationForm")
                new_page(browser, lambda: browser.execute_script("arguments[0].requestSubmit();", form))

                # The schedule: the seeded calendar, then the button that schedules it.
                browser.get(page("recurr"))
                choice = wait_for(browser, "typeChoice")
                new_page(browser, lambda: Select(choice).select_by_value("c"))
                calendars = Select(wait_for(browser, "calendarChoice"))
                new_page(browser, lambda: calendars.select_by_visible_text(CALENDAR))
                self.assertEqual(Select(wait_for(browser, "calendarChoice")).first_selected_option.text, CALENDAR)
                consoleharness.screenshot(browser, ARGS.screenshots, "instances-1-schedule")
                schedule = wait_for(browser, "scheduleNow")
                new_page(browser, schedule.click)

                # The instances ("History") tab: one pending instance.
                open_tab(browser, server.base_url, ("Sales", "Reports 2008"), REPORT, "History")
                wait_for(browser, "instanceList")
                rows = instance_rows(browser)
                self.assertEqual(len(rows), 1, [r.text for r in rows])
                self.assertTrue(status_of_first(browser).startswith("Pending"), status_of_first(browser))
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "instances-2-pending")
                enter(browser, "tabf", "content")
                rows = instance_rows(browser)

                # Its property page: the calendar (a link), the server choice and the folder.
                link = rows[0].find_element(By.CSS_SELECTOR, "td a")
                self.assertTrue(link.text.startswith(REPORT + ", not started, #"), link.text)
                link.click()
                browser.switch_to.default_content()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=instpropframe" in b.current_url)
                enter(browser, "tabf")
                properties = wait_for(browser, "instanceProperties")
                self.assertTrue(wait_for(browser, "instanceStatus").text.startswith("Pending"))
                calendar = browser.find_element(By.CSS_SELECTOR, "#instanceRecurrence a")
                self.assertEqual(calendar.text, CALENDAR)
                self.assertIn("server", browser.find_element(By.ID, "instanceServerGroup").text.lower())
                self.assertIn(FOLDER, browser.find_element(By.ID, "instanceDestination").text)
                self.assertIn("Disk", properties.text)
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "instances-3-properties")

                # Pause it, then resume it.
                browser.get(page("inst"))
                for button, expected in (("pauseButton", "Paused"), ("resumeButton", "Pending")):
                    instance_rows(browser)[0].find_element(By.CSS_SELECTOR, 'input[name="instanceId"]').click()
                    new_page(browser, browser.find_element(By.ID, button).click)
                    self.assertTrue(status_of_first(browser).startswith(expected), status_of_first(browser))
                    consoleharness.screenshot(browser, ARGS.screenshots, "instances-4-" + button)
                browser.get(page("inst"))
                self.assertTrue(status_of_first(browser).startswith("Pending"), "still pending after a reload")

                # The categories tab of the categorised report.
                open_tab(browser, server.base_url, ("Sales", "Reports 2008", "Q1"), CATEGORISED, "Categories")
                table = wait_for(browser, "categoryList")
                rows = table.find_elements(By.CSS_SELECTOR, "tbody tr")
                self.assertEqual(len(rows), 1)
                self.assertIn("Quarterly", rows[0].text)
                self.assertIn("Finance", rows[0].find_element(By.CSS_SELECTOR, ".category-path").text)
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "instances-5-categories")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
