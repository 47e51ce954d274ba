"""The console's home page of a seeded data folder, as a person sees it in a browser."""

import sys
import unittest

from selenium.webdriver.common.by import By

import consoleharness

ARGS = None


class HomePageTest(unittest.TestCase):
    def test_home_lists_the_seeded_calendar_with_a_link_to_its_page(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            calendars = dict(reversed(line.split("\t", 1)) for line in server.host("list").splitlines())
            self.assertIn("Business days 2008", calendars)
            calendar_id = calendars["Business days 2008"]
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                self.assertIn("Home", browser.title)
                consoleharness.screenshot(browser, ARGS.screenshots, "home")
                link = browser.find_element(By.LINK_TEXT, "Business days 2008")
                href = link.get_attribute("href")
                self.assertTrue(
                    href.endswith("/adm/infoobject.tzq?action=-10005&id=" + calendar_id), href)
                self.assertTrue(href.startswith(server.base_url), href)
                self.assertTrue(browser.find_element(By.LINK_TEXT, "New calendar").is_displayed())
                # A folder's page lists what it holds.
                browser.find_element(By.LINK_TEXT, "Sales").click()
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Sales")
                consoleharness.screenshot(browser, ARGS.screenshots, "folder-sales")
                # Three levels down, the seeded report that runs on a calendar's days.
                browser.find_element(By.LINK_TEXT, "Reports 2008").click()
                browser.find_element(By.LINK_TEXT, "Q1").click()
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Q1")
                self.assertTrue(browser.find_element(By.LINK_TEXT, "Sales by region").is_displayed())
                consoleharness.screenshot(browser, ARGS.screenshots, "folder-q1")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_only_the_printed_address_logs_a_browser_on(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            try:
                browser.get(server.console_url)
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Log on first")
                self.assertIn("403 Forbidden", browser.find_element(By.TAG_NAME, "main").text)
                self.assertIn("Open the address that calhost printed", browser.page_source)
                # No link: the console's pages would refuse this browser too.
                self.assertEqual(browser.find_elements(By.TAG_NAME, "a"), [])
                consoleharness.screenshot(browser, ARGS.screenshots, "home-refused-without-logon")
                home = server.log_on(browser)
                self.assertEqual(browser.current_url, home)
                self.assertRegex(home, r"/console/[0-9a-f]{32}/adm/$")
                self.assertIn("Home", browser.title)
                self.assertNotIn(server.logon_url.split("=")[-1], browser.page_source)
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())
        self.assertNotIn(server.logon_url.split("=")[-1], server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
