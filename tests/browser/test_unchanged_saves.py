"""Saving a page that nobody changed changes nothing: each tab of an object's page is opened
(over HTTP, as the browser's session would) and each form of a tab that has one is sent back as
the browser shows it, by its Save button; every table of the store is compared with what it was
before, row for row. DemoStoreTest does it for every object of the demo store (its runs pending,
paused, succeeded and failed among them); StatesTest for objects set up in the store in the
states a form has to keep as stored: a run that is running, a schedule stored as the weekly kind,
a destination and a notification of kinds the console does not edit, descriptions and mail texts
that begin with a new line or hold one. A run that has started or ended offers no Save on its
schedule tabs."""

import ast
import html
import os
import re
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
import storetree
from consoleharness import PATIENCE, enter
from storetree import VT_BOOL, VT_BSTR, VT_DATE, VT_I4, Node, bag

ARGS = None
SUBMITS = "form button[type=submit], form input[type=submit]"
SUBMIT = re.compile(r"""<(?:button|input)\b[^>]*\btype=["']?submit""", re.I)
OBJECT_PAGE = "infoobject.tzq?action=-10005&id=%d"
REPORT = 119  # "Sales by region", waiting for "Month closed" and triggering "Data loaded"
# The schedule tabs: drawn without a Save for a run that has started or ended.
SCHEDULE_TABS = ("Recurrence", "Destination", "Notification", "Server group", "Schedule for")
RUNNING, SUCCEEDED, FAILED, PAUSED, PENDING = 0, 1, 3, 8, 9
# How often a wait looks again (seconds): a save answers within a few hundredths.
POLL = 0.05


def readable(row):
    """A row of the dump with its UTF-16 texts as text."""
    out = []
    for value in ast.literal_eval(row):
        if isinstance(value, bytes):
            try:
                value = value.decode("utf-16-le")
            except UnicodeDecodeError:
                value = value.hex()
        out.append(value)
    return tuple(out)


def differences(before, after):
    """What changed, one line per table. The ID mark is passed over: a form that makes a new object
    to check its settings (and drops it) takes that object's ID from the store as it is made."""
    lines = []
    for table in sorted((set(before) | set(after)) - {"id_mark"}):
        old, new = before.get(table, []), after.get(table, [])
        if old == new:
            continue
        gone = [readable(r) for r in sorted(set(old) - set(new))]
        came = [readable(r) for r in sorted(set(new) - set(old))]
        lines.append("%s: before %s / after %s" % (table, gone[:6], came[:6]))
    return lines


def statuses(data_dir):
    """The stored status of every run, by its ID."""
    rows = consoleharness.store_rows(data_dir)["props"]
    found = {}
    for row in map(ast.literal_eval, rows):
        if row[1] == "QO_SCHEDULE_STATUS":
            found[row[0]] = row[2]
    return found


def loaded(browser):
    return browser.execute_script("return document.readyState") == "complete"


def content_ready(browser):
    """Into the tab's content frame: inside the object's tab frame, or on a tab frame set of its own."""
    browser.switch_to.default_content()
    names = [f.get_attribute("name") for f in browser.find_elements(By.TAG_NAME, "iframe")]
    if "tabf" in names:
        enter(browser, "tabf", "content")
    else:
        enter(browser, "content")
    WebDriverWait(browser, PATIENCE, poll_frequency=POLL).until(loaded)


def offered(button):
    return button.is_displayed() and button.is_enabled()


class Walk:
    """Posts every form of every tab of objects back unchanged, keeping what changed the store
    and which tabs offered a Save."""

    def __init__(self, server, browser):
        self.server, self.browser = server, browser
        self.http = consoleharness.HttpConsole(server)
        self.saves = 0
        self.faults = []
        self.store = consoleharness.store_rows(server.data_dir)

    def tabs(self, ident):
        """The object's tabs as (address, label, whether its content holds a submit button), read
        over HTTP: the one its page shows first, then every other by its link; none for a page
        without tabs (a folder's)."""
        http = self.http
        first = http.frame(http.page(OBJECT_PAGE % ident), "tabf")
        if not first:
            return []
        strip = http.page(http.frame(http.page(first), "tabs"))
        links = [(html.unescape(a), label.strip()) for a, label in
                 re.findall(r'<a\b[^>]*\bhref="?([^" >]*cmd=tabf[^" >]*)"?[^>]*>([^<]*)', strip)]
        tabs = []
        for address, label in [(first, "(first)")] + links:
            content = http.page(http.frame(http.page(address), "content"))
            tabs.append((http.origin + address if address.startswith("/") else address, label,
                         bool(SUBMIT.search(content))))
        return tabs

    def object(self, ident, name):
        """Walks one object: the labels of its tabs, and of those that offered a Save."""
        browser = self.browser
        saving = []
        tabs = self.tabs(ident)
        for address, label, submits in tabs:
            if not submits:
                continue
            browser.get(address)
            content_ready(browser)
            count = len(browser.find_elements(By.CSS_SELECTOR, SUBMITS))
            for index in range(count):
                if index:
                    browser.get(address)
                    content_ready(browser)
                button = browser.find_elements(By.CSS_SELECTOR, SUBMITS)[index]
                if not offered(button):
                    continue
                saving.append(label)
                button.click()
                WebDriverWait(browser, PATIENCE, poll_frequency=POLL).until(lambda b: consoleharness.stale(button))
                WebDriverWait(browser, PATIENCE, poll_frequency=POLL).until(loaded)
                self.saves += 1
                after = consoleharness.store_rows(self.server.data_dir)
                changed = differences(self.store, after)
                if changed:
                    self.store = after
                    self.faults.append("%s (object %d), tab %s, form %d:\n  %s"
                                       % (name, ident, label, index, "\n  ".join(changed)))
                    browser.switch_to.default_content()
                    consoleharness.screenshot(browser, ARGS.screenshots,
                                              "unchanged-save-fault-%d-%d" % (ident, len(self.faults)))
        return [label for _, label, _ in tabs], saving


class DemoStoreTest(unittest.TestCase):
    def test_every_form_of_every_object_posted_back_unchanged(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            browser = consoleharness.make_browser()
            walk = Walk(server, browser)
            runs = statuses(server.data_dir)
            tabs, saving = {}, {}
            try:
                for ident in sorted(map(int, (ast.literal_eval(r)[0]
                                              for r in consoleharness.store_rows(server.data_dir)["objects"]))):
                    tabs[ident], saving[ident] = walk.object(ident, "object %d" % ident)
                    if ident == REPORT:
                        self.report_events_kept(server, browser)
            finally:
                browser.quit()
        self.assertGreater(walk.saves, 20, "the demo's forms were posted")
        self.assertEqual(walk.faults, [], "\n".join(walk.faults))
        # The demo's runs: the one that succeeded and the one that failed keep their schedules.
        self.assertEqual(sorted(runs.values()), [SUCCEEDED, FAILED, PAUSED, PENDING])
        for ident, status in runs.items():
            self.assertLessEqual(set(SCHEDULE_TABS), set(tabs[ident]), "run %d" % ident)
            schedule_saves = sorted(set(saving[ident]) & set(SCHEDULE_TABS))
            if status in (SUCCEEDED, FAILED):
                self.assertEqual(schedule_saves, [], "run %d (status %d) offers a Save" % (ident, status))
            else:
                self.assertEqual(schedule_saves, sorted(SCHEDULE_TABS), "run %d (status %d)" % (ident, status))

    def report_events_kept(self, server, browser):
        """The report's events, saved unchanged: it still waits for one and triggers the other."""
        browser.get(server.base_url + OBJECT_PAGE % REPORT + "&tab=recurr")
        content_ready(browser)
        events = browser.find_element(By.ID, "eventsSection")
        browser.execute_script("arguments[0].scrollIntoView()", events)
        self.assertEqual([o.text for o in browser.find_elements(By.CSS_SELECTOR, "#waitforSelected option")],
                         ["Month closed (waits until the event's job succeeds)"])
        self.assertEqual([o.text for o in browser.find_elements(By.CSS_SELECTOR, "#triggerSelected option")],
                         ["Data loaded (waits until the event's job succeeds)"])
        browser.switch_to.default_content()
        consoleharness.screenshot(browser, ARGS.screenshots, "unchanged-save-report-events")


# The objects set up in the states below (IDs of the demo store).
NEWLINES, PRINTER, WEEKLY, MAILED, MAILED_ELSEWHERE, OTHER_NOTIFICATION = 119, 120, 121, 122, 123, 124
CALENDAR_NEWLINE, CALENDAR_LINES = 105, 106
SUCCEEDED_RUN, FAILED_RUN, PAUSED_RUN, RUNNING_RUN = 128, 129, 130, 131
JAN_2008 = 39448.0


def set_up_states(data_dir):
    """Changes the seeded store: each state on an object of its own."""

    def newlines(root):
        # A description and a mail text that begin with a new line.
        root.put("QO_DESCRIPTION", VT_BSTR, "\nRevenue per region, on the business days of 2008")
        mail = root.get("QO_SCHEDULEINFO", "QO_NOTIFICATION", "QO_DESTINATIONS_ON_SUCCESS", "1", "QO_DEST_OPTIONS")
        mail.put("QO_MESSAGE", VT_BSTR, "\nThe new figures are in the repository.")

    def mail_destination(root, cc_and_attachments):
        # Sent by mail, with a text that begins with a new line; with an empty Cc list and no
        # attachments written out as the console writes them, or without them as another client
        # may store a mail.
        to = bag("QO_TO_ADDRESSES")
        to.numbered([Node(None, VT_BSTR, "sales@example.com")])
        options = bag("QO_DEST_OPTIONS", Node("QO_SENDER_ADDRESS", VT_BSTR, "reports@example.com"),
                      Node("QO_SUBJECT", VT_BSTR, "The monthly pack"),
                      Node("QO_MESSAGE", VT_BSTR, "\nThe pack is attached."), to)
        if cc_and_attachments:
            cc = bag("QO_CC_ADDRESSES")
            cc.numbered([])
            options.children += [cc, Node("QO_ENABLE_ATTACHMENTS", VT_BOOL, 0)]
        schedule = root.bag("QO_SCHEDULEINFO")
        schedule.remove("QO_DESTINATION")
        schedule.children.append(bag("QO_DESTINATION", Node("QO_DEST_NAME", VT_BSTR, "KorvaneEnterprise.Smtp"), options))

    def calendar_newline(root):
        root.put("QO_DESCRIPTION", VT_BSTR, "\nWho is on duty")

    def calendar_lines(root):
        # Line breaks inside a text, as a client other than a browser stores them.
        root.put("QO_DESCRIPTION", VT_BSTR, "First line\nsecond line")

    def printer(root):
        # Printed: a destination of a kind the console has no page for.
        destination = root.get("QO_SCHEDULEINFO", "QO_DESTINATION")
        destination.children = []
        destination.put("QO_DEST_NAME", VT_BSTR, "KorvaneEnterprise.Printer")
        destination.bag("QO_DEST_OPTIONS").put("QO_PRINTER_NAME", VT_BSTR, "Floor 2")

    def weekly(root):
        # Weekly on Monday and Thursday, stored as the weekly kind (3) rather than as run-day rules.
        schedule = root.get("QO_SCHEDULEINFO")
        schedule.put("QO_SCHEDULE_TYPE", VT_I4, 3)
        schedule.remove("QO_INTERVAL_DAYS")
        days = []
        for weekday in (2, 5):
            days.append(bag(None, *[Node(n, VT_I4, 0) for n in (
                "QO_DATES_START_DAY", "QO_DATES_START_MONTH", "QO_DATES_START_YEAR",
                "QO_DATES_END_DAY", "QO_DATES_END_MONTH", "QO_DATES_END_YEAR")],
                Node("QO_DAYS_OF_WEEK", VT_I4, weekday), Node("QO_DAYS_NTH_WEEK", VT_I4, 0)))
        schedule.bag("QO_CALENDAR_DAYS").numbered(days)

    def other_notification(root):
        # Daily, and after a failed run its output is written to a folder on disk: a notification
        # of a kind other than mail.
        schedule = root.bag("QO_SCHEDULEINFO")
        schedule.put("QO_SCHEDULE_TYPE", VT_I4, 2)
        schedule.put("QO_INTERVAL_DAYS", VT_I4, 1)
        schedule.put("QO_BEGINDATE", VT_DATE, JAN_2008 + 0.5)
        notification = schedule.bag("QO_NOTIFICATION")
        notification.put("QO_AUDIT_OPTION", VT_I4, 0)
        files = bag("QO_DEST_FILES")
        files.numbered([Node(None, VT_BSTR, "/srv/failed/")])
        disk = bag(None, Node("QO_DEST_NAME", VT_BSTR, "KorvaneEnterprise.DiskUnmanaged"), bag("QO_DEST_OPTIONS", files))
        notification.bag("QO_DESTINATIONS_ON_FAILURE").numbered([disk])

    def running(root):
        # The pending run has started on a server and not ended.
        root.put("QO_SCHEDULE_STATUS", VT_I4, RUNNING)
        root.remove("QO_NEXTRUNTIME")
        root.put("QO_STARTTIME", VT_DATE, JAN_2008 + 30.25)
        root.get("QO_SCHEDULEINFO").put("QO_MACHINE_USED", VT_BSTR, "node1.molv")

    with storetree.Store(os.path.join(data_dir, "repository.db")) as store:
        for ident, edit in ((NEWLINES, newlines), (MAILED, lambda root: mail_destination(root, True)),
                            (MAILED_ELSEWHERE, lambda root: mail_destination(root, False)),
                            (CALENDAR_NEWLINE, calendar_newline),
                            (CALENDAR_LINES, calendar_lines), (PRINTER, printer), (WEEKLY, weekly),
                            (OTHER_NOTIFICATION, other_notification), (RUNNING_RUN, running)):
            store.change(ident, edit)


class StatesTest(unittest.TestCase):
    """One server on the store set up above; each test walks the object of one state."""

    @classmethod
    def setUpClass(cls):
        cls.server = consoleharness.ConsoleServer(ARGS.calhost, prepare=set_up_states)
        cls.server.__enter__()
        try:
            cls.browser = consoleharness.make_browser()
        except Exception:
            cls.server.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.__exit__(None, None, None)

    def walk(self, *objects):
        """Walks each (ID, name, kind) and asserts that no save changed the store and that a
        schedulable object offers a Save on each schedule tab, a run that has started or ended on
        none (kind "schedulable", "read only" or "" for an object without schedule tabs)."""
        walk = Walk(self.server, self.browser)
        for ident, name, kind in objects:
            tabs, saving = walk.object(ident, name)
            if kind:
                self.assertLessEqual(set(SCHEDULE_TABS), set(tabs), name)
                self.assertEqual(sorted(set(saving) & set(SCHEDULE_TABS)),
                                 sorted(SCHEDULE_TABS) if kind == "schedulable" else [], name)
            else:
                self.assertGreater(len(saving), 0, name)
        self.assertEqual(walk.faults, [], "\n".join(walk.faults))

    def test_the_set_up_store_reads_as_set(self):
        runs = statuses(self.server.data_dir)
        self.assertEqual([runs[i] for i in (SUCCEEDED_RUN, FAILED_RUN, PAUSED_RUN, RUNNING_RUN)],
                         [SUCCEEDED, FAILED, PAUSED, RUNNING])

    def test_a_running_run(self):
        # (The demo's pending, paused, succeeded and failed runs are walked with every object.)
        self.walk((RUNNING_RUN, "a running run", "read only"))
        self.browser.get(self.server.base_url + OBJECT_PAGE % RUNNING_RUN + "&tab=dest")
        enter(self.browser, "tabf", "content")
        consoleharness.wait_for(self.browser, "destinationForm")
        self.assertEqual([b for b in self.browser.find_elements(By.CSS_SELECTOR, SUBMITS) if offered(b)], [])
        self.browser.switch_to.default_content()
        consoleharness.screenshot(self.browser, ARGS.screenshots, "unchanged-save-running-run-destination")

    def test_a_weekly_schedule_of_the_weekly_kind(self):
        self.walk((WEEKLY, "a weekly schedule", "schedulable"))

    def test_a_destination_the_console_does_not_edit(self):
        self.walk((PRINTER, "a printer destination", "schedulable"))

    def test_a_notification_the_console_does_not_edit(self):
        self.walk((OTHER_NOTIFICATION, "a notification written to disk", "schedulable"))

    def test_a_mail_destination_stored_without_cc_or_attachments(self):
        self.walk((MAILED_ELSEWHERE, "a mail destination without a Cc list", "schedulable"))

    def test_texts_with_line_breaks(self):
        # Each textarea shows its text as stored, the first new line too.
        for address, element, stored in (
                ("cmd=notification&id=%d" % NEWLINES, "success_msg", "\nThe new figures are in the repository."),
                ("cmd=dest&id=%d" % MAILED, "smtpMessage", "\nThe pack is attached."),
                ("cmd=prop&id=%d&sysobj" % CALENDAR_NEWLINE, "calendarDesc", "\nWho is on duty"),
                ("cmd=prop&id=%d&sysobj" % CALENDAR_LINES, "calendarDesc", "First line\nsecond line")):
            self.browser.get(self.server.base_url + "infoobject.tzq?action=-10005&" + address)
            shown = consoleharness.wait_for(self.browser, element).get_property("value")
            self.assertEqual(shown, stored, address)
        consoleharness.screenshot(self.browser, ARGS.screenshots, "unchanged-save-calendar-two-lines")
        # Sent back as the browser sends them (every line break as CR LF), they stay as stored.
        self.walk((NEWLINES, "a description and a notification's text with leading new lines", "schedulable"),
                  (MAILED, "a mail destination's text with a leading new line", "schedulable"),
                  (CALENDAR_NEWLINE, "a calendar's description with a leading new line", ""),
                  (CALENDAR_LINES, "a calendar's description of two lines", ""))

if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
