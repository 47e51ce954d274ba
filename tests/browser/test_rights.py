"""The console around the object pages, as a person uses it: a calendar's Rights tab shows who
may do what with it, its breadcrumb leads home, a category link opens what the category holds,
and an event link of an instance opens the event's page in the whole window."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None




def rows(browser, table_id):
    """The table's rows as (user or group, rights)."""
    return [tuple(td.text for td in tr.find_elements(By.TAG_NAME, "td")[::2])
            for tr in browser.find_elements(By.CSS_SELECTOR, "#%s tbody tr" % table_id)]


class ConsoleAroundThePagesTest(unittest.TestCase):
    def test_a_calendars_rights_tab_names_its_groups_and_their_rights_and_the_breadcrumb_leads_home(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            calendars_folder = consoleharness.object_id(server, "Calendars", "VY_SYSTEMOBJECTS")
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                browser.find_element(By.LINK_TEXT, "Business days 2008").click()
                enter(browser, "tabf", "tabs")
                wait_for(browser, "tabRights").find_element(By.TAG_NAME, "a").click()
                enter(browser, "tabf", "content")
                WebDriverWait(browser, PATIENCE).until(
                    lambda b: b.find_element(By.TAG_NAME, "h1").text == "Rights: Business days 2008")
                self.assertIn(("Everyone", "View, Edit (as its owner)"), rows(browser, "folder" + calendars_folder))
                self.assertIn(("Administrators", "Every right"), rows(browser, "ruleGrants"))
                self.assertEqual(browser.find_elements(By.TAG_NAME, "form"), [])
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "rights-calendar")

                # The first crumb is the way home, in the whole window.
                enter(browser, "path")
                browser.find_element(By.LINK_TEXT, "Home").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: b.current_url == server.base_url)
                browser.switch_to.default_content()
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Home")
                self.assertEqual(browser.find_elements(By.TAG_NAME, "iframe"), [])
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_a_category_link_and_an_event_link_open_their_pages_in_the_whole_window(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            report = consoleharness.object_id(server, "Balance sheet")
            event = consoleharness.object_id(server, "Month closed", "VY_SYSTEMOBJECTS")
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url + "infoobject.tzq?action=-10005&id=%s&tab=corpcat" % report)
                enter(browser, "tabf", "content")
                wait_for(browser, "categoryList").find_element(By.LINK_TEXT, "Finance").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: "category.tzq" in b.current_url)
                browser.switch_to.default_content()
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Finance")
                self.assertTrue(browser.find_element(By.LINK_TEXT, "Balance sheet").is_displayed())
                self.assertTrue(browser.find_element(By.LINK_TEXT, "Quarterly").is_displayed())
                consoleharness.screenshot(browser, ARGS.screenshots, "rights-category-page")

                # An instance waiting for an event: its page links the event through the top frame.
                browser.get(server.base_url + "infoobject.tzq?action=-10005&id=%s&tab=inst"
                            % consoleharness.object_id(server, "Sales by region"))
                self.assertEqual(browser.execute_script("return typeof window.goEvent"), "function")
                enter(browser, "tabf", "content")
                row = WebDriverWait(browser, PATIENCE).until(lambda b: [
                    tr for tr in b.find_elements(By.CSS_SELECTOR, "tr[data-instance]")
                    if "Pending (recurring)" in tr.text])[0]
                row.find_element(By.TAG_NAME, "a").click()
                enter(browser, "tabf")
                WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, "Month closed"))
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "rights-instance-with-event")
                enter(browser, "tabf")
                browser.find_element(By.LINK_TEXT, "Month closed").click()
                WebDriverWait(browser, PATIENCE).until(
                    lambda b: b.current_url == server.base_url + "infoobject.tzq?action=-10005&id=" + event)
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "objectLabel").text, "Month closed")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "rights-event-page")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
