"""A report's page in the console as a new administrator finds it: from the home page through its
folders to the report, where the breadcrumb shows the folders above it and one tab strip leads to
each of its pages, every tab opening in the same frame."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None


def selected_tab(browser):
    """The label of the selected tab of the strip, read afresh from the top page."""
    try:
        enter(browser, "tabf", "tabs")
        return " ".join(li.text for li in browser.find_elements(By.CSS_SELECTOR, "#tabRow li.tab-s"))
    except Exception:  # the frames are being replaced
        return None


def frame_names(browser):
    return [f.get_attribute("name") for f in browser.find_elements(By.TAG_NAME, "iframe")]


class ObjectPagesTest(unittest.TestCase):
    def assert_one_strip(self, browser):
        """The top page holds the breadcrumb and the tab frame; the tab frame one strip and one
        content frame; the content frame no frames of its own."""
        enter(browser)
        self.assertEqual(frame_names(browser), ["path", "tabf"])
        enter(browser, "tabf")
        self.assertEqual(frame_names(browser), ["tabs", "content"])
        enter(browser, "tabf", "tabs")
        self.assertEqual(len(browser.find_elements(By.ID, "tabRow")), 1)
        enter(browser, "tabf", "content")
        WebDriverWait(browser, PATIENCE).until(lambda b: b.execute_script("return document.readyState") == "complete")
        self.assertEqual(frame_names(browser), [])

    def test_open_the_seeded_report_and_walk_its_tabs(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                for folder in ("Sales", "Reports 2008", "Q1"):
                    browser.find_element(By.LINK_TEXT, folder).click()
                browser.find_element(By.LINK_TEXT, "Sales by region").click()

                enter(browser, "path")
                self.assertEqual(wait_for(browser, "objectLabel").text, "Sales by region")
                crumbs = [a.text for a in browser.find_elements(By.CSS_SELECTOR, "a.crumb-link")]
                for folder in ("Sales", "Reports 2008", "Q1"):
                    self.assertIn(folder, [c.replace("\u00a0", " ") for c in crumbs])
                enter(browser, "tabf", "tabs")
                self.assertEqual(wait_for(browser, "objectTitle").text, "Sales by region")
                labels = [li.text for li in browser.find_elements(By.CSS_SELECTOR, "#tabRow li")]
                self.assertEqual(labels[0], "Properties")
                self.assertIn("Recurrence", labels)
                self.assertIn("tab-s", browser.find_element(By.CSS_SELECTOR, "#tabRow li").get_attribute("class"))
                enter(browser, "tabf", "content")
                self.assertEqual(wait_for(browser, "objectTitle").text, "Sales by region")
                self.assertEqual(wait_for(browser, "objectKind").text.split(" ")[0], "Frelm")
                self.assert_one_strip(browser)
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "object-1-opened")

                for label in labels[1:]:
                    enter(browser, "tabf", "tabs")
                    browser.find_element(By.LINK_TEXT, label).click()
                    WebDriverWait(browser, PATIENCE).until(lambda b: selected_tab(b) == label)
                    self.assert_one_strip(browser)
                    enter(browser, "path")
                    self.assertEqual(wait_for(browser, "objectLabel").text, "Sales by region")
                    browser.switch_to.default_content()
                    consoleharness.screenshot(browser, ARGS.screenshots,
                                              "object-2-tab-" + label.lower().replace(" ", "-"))

                # The folder crumb leads to the folder's own page, in the whole window.
                enter(browser, "path")
                browser.find_element(By.LINK_TEXT, "Q1").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=rpttp" in b.current_url)
                browser.switch_to.default_content()
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Q1")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
