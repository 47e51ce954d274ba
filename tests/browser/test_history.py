"""The History of the demo's report that has run: its finished runs have no tick box, and pausing
and resuming everything that can be ticked (and a hand-made request that names a finished run)
leave the finished runs' status and output as they were, also after a reload."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None
REPORT = "Sales by region"
FOLDERS = ("Sales", "Reports 2008", "Q1")


def new_page(browser, action):
    """Runs the action and waits until the browser shows another page."""
    old = browser.find_element(By.TAG_NAME, "html")
    action()
    WebDriverWait(browser, PATIENCE).until(lambda b: old.id != b.find_element(By.TAG_NAME, "html").id)
    WebDriverWait(browser, PATIENCE).until(lambda b: b.execute_script("return document.readyState") == "complete")




def runs(browser):
    """The History's rows: instance ID -> (status, whether it has a tick box)."""
    table = wait_for(browser, "instanceList")
    found = {}
    for row in table.find_elements(By.CSS_SELECTOR, "tbody tr[data-instance]"):
        status = row.find_element(By.CSS_SELECTOR, ".instance-status").text
        found[row.get_attribute("data-instance")] = (status, bool(row.find_elements(By.NAME, "instanceId")))
    return found


def run_properties(browser, page_url):
    """What the property page of one run shows, row by row."""
    browser.get(page_url)
    table = wait_for(browser, "instanceProperties")
    return [(row.find_element(By.TAG_NAME, "th").text, row.find_element(By.TAG_NAME, "td").text)
            for row in table.find_elements(By.TAG_NAME, "tr")]


class HistoryTest(unittest.TestCase):
    def test_finished_runs_cannot_be_paused_or_resumed(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            ident = consoleharness.report_id(server, REPORT)
            page = lambda cmd, extra="": "%sinfoobject.tzq?action=-10005&cmd=%s&id=%s%s" % (
                server.base_url, cmd, ident, extra)
            browser = consoleharness.make_browser()
            try:
                # The report's History, reached through the folders and its tab.
                consoleharness.open_tab(browser, server.base_url, FOLDERS + (REPORT,), "History")
                enter(browser, "tabf", "content")
                first = runs(browser)
                by_status = {status: run for run, (status, _) in first.items()}
                for status in ("Succeeded", "Failed", "Paused"):
                    self.assertIn(status, by_status, first)
                finished = [by_status["Failed"], by_status["Succeeded"]]
                for run in finished:
                    self.assertFalse(first[run][1], "a finished run has no tick box: %r" % (first,))
                waiting = [run for run, (status, _) in first.items() if status in ("Paused", "Pending", "Pending (recurring)")]
                self.assertEqual(len(waiting), 2, first)
                for run in waiting:
                    self.assertTrue(first[run][1], "a run that has not started has a tick box: %r" % (first,))
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "history-1-list")

                properties = lambda run: page("instprop", "&iid=" + run)
                before = {}
                for status in ("Failed", "Succeeded"):
                    before[by_status[status]] = run_properties(browser, properties(by_status[status]))
                    consoleharness.screenshot(browser, ARGS.screenshots, "history-2-" + status.lower())
                self.assertIn("Output file", [name for name, _ in before[by_status["Succeeded"]]])

                # Tick everything that can be ticked: pause it, then resume it.
                browser.get(page("inst"))
                for button, expected in (("pauseButton", "Paused"), ("resumeButton", "Pending")):
                    wait_for(browser, "checkAll").click()
                    new_page(browser, browser.find_element(By.ID, button).click)
                    now = runs(browser)
                    for run in waiting:
                        self.assertTrue(now[run][0].startswith(expected), (button, now))
                    for run in finished:
                        self.assertEqual(now[run], first[run], (button, now))
                    consoleharness.screenshot(browser, ARGS.screenshots, "history-3-" + button)

                # A hand-made request that names the finished runs anyway.
                for attribute in ("data-pause", "data-resume"):
                    form = wait_for(browser, "instancesForm")
                    new_page(browser, lambda: browser.execute_script(
                        "var f = arguments[0]; f.elements.checkedItems.value = arguments[1];"
                        "f.setAttribute('action', f.getAttribute(arguments[2])); f.submit();",
                        form, "*".join(finished), attribute))
                    now = runs(browser)
                    for run in finished:
                        self.assertEqual(now[run], first[run], (attribute, now))

                # After a reload: the same status, the same output, still no tick box.
                browser.refresh()
                WebDriverWait(browser, PATIENCE).until(lambda b: b.execute_script("return document.readyState") == "complete")
                again = runs(browser)
                for run in finished:
                    self.assertEqual(again[run], first[run], again)
                consoleharness.screenshot(browser, ARGS.screenshots, "history-4-reloaded")
                for run in finished:
                    self.assertEqual(run_properties(browser, properties(run)), before[run], run)
                consoleharness.screenshot(browser, ARGS.screenshots, "history-5-succeeded-after")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
