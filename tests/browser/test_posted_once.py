"""Forms that add are taken once, as an administrator meets them in Chromium: a grid of run days
(its dates checked on the page first) posted twice at once (a double click) adds its rules once and
the second post says they were already added; the two posts overlap for sure (the save of the one
that holds the draw is held at its commit until the browser has sent the other); posted again later
it adds nothing either, and a grid drawn after it adds its own.
A new calendar's form saved, then saved again with another name (Back, change, Save), makes one
calendar and says the change was not applied, with a link to the calendar the first save made."""

import os
import shutil
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, frame_url, wait_for

ARGS = None
CALENDAR = "Empty calendar"

# Posts the page's form (its own script fills the run days) into two new frames at once, as a
# double click sends it twice: the form itself into one, a copy of it as filled into the other (a
# form plans one post at a time). The form then posts where it did before.
DOUBLE_POST = """
    var form = document.getElementById("gridForm");
    ["first", "second"].forEach(function (name) {
        var frame = document.createElement("iframe");
        frame.name = name;
        frame.id = name;
        document.body.appendChild(frame);
    });
    form.target = "first";
    form.requestSubmit();
    var copy = form.cloneNode(true);
    copy.id = "gridFormCopy";
    copy.target = "second";
    document.body.appendChild(copy);
    copy.submit();
    form.target = "";
"""

# Posts a form of the given fields to the address, from the page, as the browser posts the page's
# own form.
POST = """
    var form = document.createElement("form");
    form.method = "post";
    form.action = arguments[0];
    form.target = "_top";
    for (var name in arguments[1]) {
        var input = document.createElement("input");
        input.type = "hidden"; input.name = name; input.value = arguments[1][name];
        form.appendChild(input);
    }
    document.body.appendChild(form);
    form.submit();
"""


def answered(browser, name):
    """The text of the frame's page once it has one, read from inside it."""
    WebDriverWait(browser, PATIENCE).until(
        lambda b: b.execute_script("var d = document.getElementById(arguments[0]).contentDocument;"
                                   " return d && d.readyState === 'complete' && d.body && d.body.innerText.length > 0",
                                   name))
    return browser.execute_script("return document.getElementById(arguments[0]).contentDocument.body.innerText", name)


def answered_yet(browser, name):
    """1 when the frame shows an answer's page already, else 0."""
    return 1 if browser.execute_script(
        "var d = document.getElementById(arguments[0]).contentDocument;"
        " return !!(d && d.URL !== 'about:blank' && d.body && d.body.innerText.length > 0)", name) else 0


class PostedOnceTest(unittest.TestCase):
    def shot(self, name, frames=("tabf", "content")):
        consoleharness.window_shot(self.browser, ARGS.screenshots, name, frames)

    def rules(self):
        return self.server.host("rules", self.calendar_id).splitlines()

    def day_grid(self):
        """The day grid of the calendar's run days, in the content frame."""
        browser = self.browser
        browser.get(self.server.base_url)
        browser.find_element(By.LINK_TEXT, CALENDAR).click()
        enter(browser, "tabf", "tabs")
        wait_for(browser, "tabDates").find_element(By.TAG_NAME, "a").click()
        enter(browser, "tabf", "content")
        view = Select(wait_for(browser, "viewType"))
        consoleharness.redraw(browser, lambda: view.select_by_value("gen_mn_dt"))
        return wait_for(browser, "gridForm")

    def test_a_grid_is_taken_once(self):
        # The server's commits pass while the gate file exists and wait at their turn to write
        # while it does not; each adds a line to the gate's ".waiting" file first.
        gates = tempfile.mkdtemp(prefix="calhost-gate-")
        self.addCleanup(shutil.rmtree, gates, True)
        gate = os.path.join(gates, "gate")
        open(gate, "w").close()

        def commits_come():
            if not os.path.exists(gate + ".waiting"):
                return 0
            with open(gate + ".waiting") as f:
                return len(f.read().splitlines())

        with consoleharness.ConsoleServer(ARGS.calhost, env={"CALHOST_COMMIT_GATE": gate}) as server:
            self.server = server
            self.calendar_id = consoleharness.object_id(server, CALENDAR, "VY_SYSTEMOBJECTS")
            self.assertEqual(self.rules(), [])
            self.browser = browser = consoleharness.make_browser(network_log=True)
            try:
                self.day_grid()
                browser.find_element(By.CSS_SELECTOR, 'td[data-cell="15"]').click()
                self.assertEqual(browser.find_element(By.ID, "chosenCount").text, "1 choice: Add run days makes it a run day in every month of the date range")
                self.assertIn("in the years 1 to 9999", browser.find_element(By.ID, "dateHint").text)
                # An open range of the day grid takes the year 9999 whole.
                self.assertIn("reach back to 1 January 1001 or on to the end of 9999 there",
                              browser.find_element(By.ID, "dateHint").text)
                # A date after the years the calendar pages take is refused on the page, saying which.
                browser.find_element(By.ID, "useStart").click()
                start = browser.find_element(By.ID, "startDate")
                start.clear()
                start.send_keys("1/1/10000")
                browser.find_element(By.ID, "addButton").click()
                self.assertEqual(browser.find_element(By.ID, "rangeError").text,
                                 "The first date lies in the year 10000; write a date in the years 1 to 9999.")
                self.shot("once-1-day-grid")
                browser.find_element(By.ID, "useStart").click()

                # A double click: two posts of the same draw at once. The one that claims the draw
                # is held at its commit (the gate closed) until the browser has sent the other, so
                # the other comes while the draw is being saved.
                consoleharness.sent_requests(browser)
                commits = commits_come()
                os.remove(gate)
                browser.execute_script(DOUBLE_POST)
                WebDriverWait(browser, PATIENCE).until(lambda b: commits_come() == commits + 1)
                posts = []
                WebDriverWait(browser, PATIENCE).until(
                    lambda b: posts.extend(r for r in consoleharness.sent_requests(b) if r[0] == "POST")
                    or len(posts) == 2)
                self.assertEqual(answered_yet(browser, "first") + answered_yet(browser, "second"), 0,
                                 "a post was answered while the first save was held")
                open(gate, "w").close()
                answers = sorted([answered(browser, "first"), answered(browser, "second")], key=len)
                # The other post never came to a commit of its own.
                self.assertEqual(commits_come(), commits + 1)
                said = [a for a in answers if "This form was sent before" in a]
                self.assertEqual(len(said), 1, answers)
                self.assertIn("were added when it was first sent", said[0])
                self.assertEqual(self.rules(), ["15 0 1001 15 0 9999 0 0 1"])

                # Sent again later (the form as it was drawn): nothing added, and the page says so.
                browser.find_element(By.ID, "addButton").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.ID, "takenBefore"))
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "This form was sent before")
                self.shot("once-2-sent-before")
                self.assertEqual(self.rules(), ["15 0 1001 15 0 9999 0 0 1"])
                link = browser.find_element(By.ID, "takenBeforeLink")
                self.assertEqual(link.text, "Show the calendar's run days")
                link.click()
                WebDriverWait(browser, PATIENCE).until(lambda b: "dates_caltype=std_yr" in frame_url(b))
                wait_for(browser, "viewCaption")
                self.shot("once-3-run-days-shown")

                # A grid drawn after it adds its own.
                self.day_grid()
                browser.find_element(By.CSS_SELECTOR, 'td[data-cell="20"]').click()
                consoleharness.redraw(browser, lambda: browser.find_element(By.ID, "addButton").click())
                wait_for(browser, "viewCaption")
                self.assertEqual(self.rules(), ["15 0 1001 15 0 9999 0 0 1", "20 0 1001 20 0 9999 0 0 2"])
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_a_new_calendar_form_is_taken_once(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            before = server.host("list").splitlines()
            self.browser = browser = consoleharness.make_browser()
            try:
                browser.get(server.base_url)
                browser.find_element(By.LINK_TEXT, "New calendar").click()
                enter(browser, "tabf", "content")
                name = wait_for(browser, "calendarName")
                action = browser.find_element(By.ID, "propertiesForm").get_attribute("action")
                self.assertRegex(action, r"&fp=[0-9a-f]{16}$")
                name.clear()
                name.send_keys("Plant holidays")
                browser.find_element(By.ID, "saveButton").click()
                browser.switch_to.default_content()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=open" in b.current_url)
                made = browser.current_url
                after = server.host("list").splitlines()
                self.assertEqual(len(after), len(before) + 1)
                self.assertTrue(any(line.endswith("\tPlant holidays") for line in after))

                # The same form saved again with another name, as Back, a change and Save send it.
                browser.execute_script(POST, action, {"calendarName": "Plant holidays 2027", "calendarDesc": ""})
                WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.ID, "takenBefore"))
                self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "This form was sent before")
                self.assertIn("were not applied", browser.find_element(By.ID, "takenBefore").text)
                consoleharness.screenshot(browser, ARGS.screenshots, "once-4-new-calendar-sent-before")
                self.assertEqual(server.host("list").splitlines(), after)

                link = browser.find_element(By.ID, "takenBeforeLink")
                self.assertEqual(link.text, "Open the calendar")
                link.click()
                WebDriverWait(browser, PATIENCE).until(lambda b: b.current_url == made)
                enter(browser, "path")
                self.assertEqual(wait_for(browser, "calendarLabel").text, "Plant holidays")
                browser.switch_to.default_content()
                consoleharness.screenshot(browser, ARGS.screenshots, "once-5-the-calendar-made")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
