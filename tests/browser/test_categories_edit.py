"""Putting a report into a category and taking it out again, as an administrator does it: from the
report's Categories tab to the page for it, a category ticked in the category browser and saved,
then taken out and saved; each time the Categories tab shows what holds the report, and a reload
of the page the save ends on changes nothing."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None
REPORT = "Sales by region"
FOLDERS = ("Sales", "Reports 2008", "Q1")




def categories_shown(browser):
    """The names of the categories the report's Categories tab lists (from the top page)."""
    enter(browser, "tabf", "content")
    table = wait_for(browser, "categoryList")
    names = [a.text for a in table.find_elements(By.CSS_SELECTOR, "tbody a[data-category]")]
    browser.switch_to.default_content()
    return sorted(names)


def wait_for_tab(browser):
    """After a save: the report's page on its Categories tab, by its own address."""
    WebDriverWait(browser, PATIENCE).until(lambda b: "tab=corpcat" in b.current_url and "set_cats" not in b.current_url)
    browser.switch_to.default_content()


class CategoriesEditTest(unittest.TestCase):
    def test_a_report_is_added_to_a_category_and_taken_out_again(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            try:
                consoleharness.open_tab(browser, server.base_url, FOLDERS + (REPORT,), "Categories")
                self.assertEqual(categories_shown(browser), ["Quarterly"])

                # The tab's link opens the page for it in the whole window.
                enter(browser, "tabf", "content")
                WebDriverWait(browser, PATIENCE).until(
                    lambda b: b.find_elements(By.LINK_TEXT, "Add it to categories or take it out"))
                browser.find_element(By.LINK_TEXT, "Add it to categories or take it out").click()
                browser.switch_to.default_content()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=acfrm" in b.current_url)
                self.assertEqual(wait_for(browser, "heldList").find_element(By.CSS_SELECTOR, "tbody tr").text.split()[0],
                                 "Quarterly")
                save = browser.find_element(By.ID, "saveCategories")
                self.assertFalse(save.is_enabled(), "nothing to save yet")

                # Finance, ticked in the category browser.
                enter(browser, "categoryBrowser")
                WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, "Finance"))
                self.assertFalse(browser.find_element(By.ID, "createLink").is_displayed())
                row = browser.find_element(By.LINK_TEXT, "Finance").find_element(By.XPATH, "./..")
                row.find_element(By.CSS_SELECTOR, "input[type=checkbox]").click()
                WebDriverWait(browser, PATIENCE).until(
                    lambda b: b.find_elements(By.CSS_SELECTOR, "#pickedList tr")
                    and "Finance" in b.find_element(By.ID, "pickedList").text)
                browser.switch_to.default_content()
                WebDriverWait(browser, PATIENCE).until(lambda b: b.find_element(By.ID, "saveCategories").is_enabled())
                self.assertIn("put into 1 category", browser.find_element(By.ID, "changeSummary").text)
                consoleharness.screenshot(browser, ARGS.screenshots, "categories-1-finance-ticked")
                browser.find_element(By.ID, "saveCategories").click()
                wait_for_tab(browser)
                self.assertEqual(categories_shown(browser), ["Finance", "Quarterly"])
                consoleharness.screenshot(browser, ARGS.screenshots, "categories-2-added")
                browser.refresh()
                self.assertEqual(categories_shown(browser), ["Finance", "Quarterly"])

                # Taken out of Finance again.
                browser.get(server.base_url + "admin.tzq?server=&service=MolvAdmin&page=report&cmd=acfrm&id=%s&accorp=true"
                            % consoleharness.report_id(server, REPORT))
                held = wait_for(browser, "heldList")
                finance = [r for r in held.find_elements(By.CSS_SELECTOR, "tbody tr")
                           if r.find_element(By.CSS_SELECTOR, "td:nth-child(2)").text == "Finance"]
                self.assertEqual(len(finance), 1)
                finance[0].find_element(By.NAME, "takeout").click()
                self.assertIn("taken out of 1 category", browser.find_element(By.ID, "changeSummary").text)
                consoleharness.screenshot(browser, ARGS.screenshots, "categories-3-finance-taken-out")
                browser.find_element(By.ID, "saveCategories").click()
                wait_for_tab(browser)
                self.assertEqual(categories_shown(browser), ["Quarterly"])
                consoleharness.screenshot(browser, ARGS.screenshots, "categories-4-back-to-one")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
