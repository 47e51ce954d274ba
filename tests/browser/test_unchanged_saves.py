"""Saving a page that nobody changed changes nothing: for every object of the demo store, each tab
of its page is opened and each of the tab's forms posted back as the browser shows it, and the
store's objects and properties are compared with what they were before, byte for byte."""

import os
import sqlite3
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import enter

ARGS = None
SUBMITS = "form button[type=submit], form input[type=submit]"
REPORT = 119  # "Sales by region", waiting for "Month closed" and triggering "Data loaded"


def dump(data_dir):
    """Every object's row and property rows, by object ID."""
    con = sqlite3.connect("file:%s?mode=ro" % os.path.join(data_dir, "repository.db"), uri=True)
    try:
        store = {}
        for row in con.execute("SELECT id, progid, parent_id, title, description, locale FROM objects"):
            store[row[0]] = [row]
        for row in con.execute("SELECT object_id, node, parent_node, name, flags, vt, value FROM properties "
                               "ORDER BY object_id, node"):
            store.setdefault(row[0], []).append(row)
        return store
    finally:
        con.close()


def readable(row):
    """A property row with its UTF-16 name (and text value) as text."""
    out = []
    for value in row:
        if isinstance(value, bytes):
            try:
                value = value.decode("utf-16-le")
            except UnicodeDecodeError:
                value = value.hex()
        out.append(value)
    return tuple(out)


def differences(before, after):
    """What changed, one line per object."""
    lines = []
    for ident in sorted(set(before) | set(after)):
        old, new = before.get(ident, []), after.get(ident, [])
        if old == new:
            continue
        gone = [readable(r) for r in old if r not in new]
        came = [readable(r) for r in new if r not in old]
        lines.append("object %s: before %s / after %s" % (ident, gone[:6], came[:6]))
    return lines


def content_ready(browser):
    """Into the tab's content frame: inside the object's tab frame, or on a tab frame set of its own."""
    browser.switch_to.default_content()
    names = [f.get_attribute("name") for f in browser.find_elements(By.TAG_NAME, "iframe")]
    if "tabf" in names:
        enter(browser, "tabf", "content")
    else:
        enter(browser, "content")
    WebDriverWait(browser, 10).until(lambda b: b.execute_script("return document.readyState") == "complete")


def stale(element):
    try:
        element.is_enabled()
        return False
    except Exception:
        return True


class UnchangedSavesTest(unittest.TestCase):
    def test_every_form_of_every_object_posted_back_unchanged(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            faults, saves = [], 0
            try:
                for ident in sorted(dump(server.data_dir)):
                    browser.get(server.base_url + "infoobject.tzq?action=-10005&id=%d" % ident)
                    names = [f.get_attribute("name") for f in browser.find_elements(By.TAG_NAME, "iframe")]
                    if "tabf" not in names:
                        continue  # a folder's own page: no forms
                    enter(browser, "tabf", "tabs")
                    WebDriverWait(browser, 10).until(lambda b: b.execute_script("return document.readyState") == "complete")
                    # The selected tab is the content already shown; every other tab by its link.
                    tabs = [(None, "selected")] + [(a.get_attribute("href"), a.text)
                                                   for a in browser.find_elements(By.CSS_SELECTOR, "a[href*='cmd=tabf']")]
                    for href, label in tabs:
                        address = href or server.base_url + "infoobject.tzq?action=-10005&id=%d" % ident
                        browser.get(address)
                        content_ready(browser)
                        count = len(browser.find_elements(By.CSS_SELECTOR, SUBMITS))
                        for index in range(count):
                            if index:
                                browser.get(address)
                                content_ready(browser)
                            button = browser.find_elements(By.CSS_SELECTOR, SUBMITS)[index]
                            if not button.is_displayed() or not button.is_enabled():
                                continue
                            before = dump(server.data_dir)
                            button.click()
                            WebDriverWait(browser, 10).until(lambda b: stale(button))
                            WebDriverWait(browser, 10).until(
                                lambda b: b.execute_script("return document.readyState") == "complete")
                            saves += 1
                            changed = differences(before, dump(server.data_dir))
                            if changed:
                                faults.append("object %d, tab %s, form %d:\n  %s"
                                              % (ident, label, index, "\n  ".join(changed)))
                                browser.switch_to.default_content()
                                consoleharness.screenshot(browser, ARGS.screenshots,
                                                          "unchanged-save-fault-%d-%d" % (ident, len(faults)))
                    if ident == REPORT:
                        # The report's events, saved unchanged: it still waits for one and triggers the other.
                        browser.get(server.base_url + "infoobject.tzq?action=-10005&id=%d&tab=recurr" % ident)
                        content_ready(browser)
                        events = browser.find_element(By.ID, "eventsSection")
                        browser.execute_script("arguments[0].scrollIntoView()", events)
                        self.assertEqual([o.text for o in browser.find_elements(By.CSS_SELECTOR, "#waitforSelected option")],
                                         ["Month closed (waits until the event's job succeeds)"])
                        self.assertEqual([o.text for o in browser.find_elements(By.CSS_SELECTOR, "#triggerSelected option")],
                                         ["Data loaded (waits until the event's job succeeds)"])
                        browser.switch_to.default_content()
                        consoleharness.screenshot(browser, ARGS.screenshots, "unchanged-save-report-events")
            finally:
                browser.quit()
            self.assertGreater(saves, 20, "the demo's forms were posted")
            self.assertEqual(faults, [], "\n".join(faults))


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
