"""Every form that saves stored state, in each state a store may hold what it shows, on each path a
user takes to its Save. One row of the table below is a form, a state and a path. For each row the
form is drawn in Chromium (the path's redraws and sub-pages clicked as a user clicks them) and what
its Save would send is read from the page (its script run as for a Save, then the form's fields,
each line break as CR LF as a browser posts it); then, over HTTP:

0. on a path with redraws or sub-pages, when another user saved a change of a field the form
   shows after the first draw, the Save at the end of the path is refused and changes nothing;
1. sent as it is, it leaves every table of the store as it was, row for row (but for what every
   save of the form rewrites on purpose: bit 0x10 of an inbox destination's option is cleared);
2. sent with one field changed, it changes that field alone (and the save's time stamp);
3. sent again as first drawn, now that a field the form shows changed after the draw, it is
   refused with the page that says so, and changes nothing.

The states: nothing stored (a report without a schedule, a calendar without rules); the seeded
demo store; values only another client writes (line breaks and a NUL in one-line texts, an
unpaired surrogate, lists with repeats and IDs that name nothing, option bits the form does not
show, keys the form never writes); and references the user cannot see, as `editor`, who may edit
the objects but sees neither the users and groups nor one of the events they name."""

import os
import re
import sqlite3
import subprocess
import sys
import unittest
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE
import storetree
from storetree import VT_BSTR, VT_I4, Node, bag

ARGS = None
POLL = 0.05
PAGE = "infoobject.tzq?action=-10005&"

# The demo store's objects (seeded IDs) and the ones the set-up below adds.
FRELM, WEEKLY, BRONDEL, PUBLICATION, PACKAGE, PLAIN = 119, 120, 121, 122, 123, 124
BUSINESS_DAYS, TEAM_ROTA, EMPTY_CALENDAR = 104, 105, 106
MONTH_CLOSED, DATA_LOADED = 115, 116
EDITOR, READER, CALENDAR_EDITORS = 30, 31, 33
NOTHING = 9999  # an ID that names nothing
LONE = "\ud800"  # an unpaired surrogate
SCHEDULE = "QO_SCHEDULEINFO"
DEST_OPTIONS = (SCHEDULE, "QO_DESTINATION", "QO_DEST_OPTIONS")

# ---- the states ------------------------------------------------------------------------------


def numbered(name, values):
    """A list bag of the values as the store keeps one: "1".."n" and QO_TOTAL."""
    made = bag(name)
    made.numbered([Node(None, vt, value) for vt, value in values])
    return made


def utf16(text):
    """A text with an unpaired surrogate as the store keeps it (UTF-16 as it is)."""
    return text.encode("utf-16-le", "surrogatepass")


def new_calendars(data_dir, *titles):
    """Calendars made by calhost, as a user of the command line makes them; their IDs."""
    calhost = ARGS.calhost
    return [int(subprocess.run([calhost, "--data", data_dir, "new", title], check=True, capture_output=True,
                               text=True).stdout.strip()) for title in titles]


def other_clients_values(data_dir):
    """The seeded store, then values only another client stores, each on an object of its own."""
    nothing, nul, lone = new_calendars(data_dir, "Nothing stored", "NUL title", "Lone title")

    def title(text):
        def edit(root):
            root.put("QO_NAME", VT_BSTR, text)
        return edit

    def brondel(root):
        # A file-transfer destination, a notification, a server group in preference with none
        # stored, and events to wait for of which one names nothing.
        schedule = root.bag(SCHEDULE)
        schedule.put("QO_SERVER_GROUP_CHOICE", VT_I4, 1)
        schedule.remove("QO_SERVER_GROUP")
        schedule.children.append(numbered("QO_DEPENDENCIES", [(VT_I4, MONTH_CLOSED), (VT_I4, NOTHING)]))
        files = numbered("QO_DEST_FILES", [(VT_BSTR, "C:\\Reports\\q.pdf"), (VT_BSTR, "/srv/second/")])
        options = bag("QO_DEST_OPTIONS", Node("QO_SERVERNAME", VT_BSTR, "ftp.example.com"),
                      Node("QO_PORT", VT_I4, 21), Node("QO_USERNAME", VT_BSTR, "rep\norts"),
                      Node("QO_PASSWORD", VT_BSTR, ""), files)
        schedule.children.append(bag("QO_DESTINATION", Node("QO_DEST_NAME", VT_BSTR, "KorvaneEnterprise.Ftp"),
                                     options))
        to = numbered("QO_TO_ADDRESSES", [(VT_BSTR, "r;s@x"), (VT_BSTR, ""), (VT_BSTR, "sales@example.com")])
        mail = bag(None, Node("QO_DEST_NAME", VT_BSTR, "KorvaneEnterprise.Smtp"),
                   bag("QO_DEST_OPTIONS", Node("QO_SENDER_ADDRESS", VT_BSTR, "reports@example.com"),
                       Node("QO_SUBJECT", VT_BSTR, "Done\nnow"), to))
        notification = bag("QO_NOTIFICATION", Node("QO_AUDIT_OPTION", VT_I4, 2))
        notification.children.append(bag("QO_DESTINATIONS_ON_SUCCESS"))
        notification.children[-1].numbered([mail])
        schedule.children.append(notification)

    def publication(root):
        # A mail destination stored without a Cc list or an attachment flag, a recipient with
        # blanks around it; a schedule for users with a repeat, an ID of nothing and an event.
        schedule = root.bag(SCHEDULE)
        to = numbered("QO_TO_ADDRESSES", [(VT_BSTR, " sales@example.com ")])
        options = bag("QO_DEST_OPTIONS", Node("QO_SENDER_ADDRESS", VT_BSTR, "reports@example.com"),
                      Node("QO_SUBJECT", VT_BSTR, "The monthly pack"), to)
        schedule.children.append(bag("QO_DESTINATION", Node("QO_DEST_NAME", VT_BSTR, "KorvaneEnterprise.Smtp"),
                                     options))
        schedule.children.append(numbered("QO_MULTIPASS_OBJECTS", [(VT_I4, EDITOR), (VT_I4, EDITOR),
                                                                   (VT_I4, NOTHING), (VT_I4, DATA_LOADED)]))

    def package(root):
        # An inbox destination with an option bit the form does not show and a send list with a
        # repeat, an ID of nothing and an event.
        schedule = root.bag(SCHEDULE)
        send = numbered("QO_SEND_LIST", [(VT_I4, CALENDAR_EDITORS), (VT_I4, NOTHING), (VT_I4, DATA_LOADED),
                                         (VT_I4, CALENDAR_EDITORS)])
        options = bag("QO_DEST_OPTIONS", Node("QO_SEND_OPTION", VT_I4, 1), Node("QO_DEST_OPTION", VT_I4, 0x13), send)
        schedule.children.append(bag("QO_DESTINATION", Node("QO_DEST_NAME", VT_BSTR, "KorvaneEnterprise.Managed"),
                                     options))

    with storetree.Store(os.path.join(data_dir, "repository.db")) as store:
        for ident, edit in ((TEAM_ROTA, title("two\nlines")), (nul, title("title\0after")),
                            (lone, title(utf16("x" + LONE + "y"))), (BRONDEL, brondel),
                            (PUBLICATION, publication), (PACKAGE, package)):
            store.change(ident, edit)
        # The objects' rows mirror the titles (what a listing shows).
        store.con.execute("UPDATE objects SET title = ? WHERE id = ?", ("two\nlines", TEAM_ROTA))
        store.con.execute("UPDATE objects SET title = ? WHERE id = ?", ("title\0after", nul))
        store.con.execute("UPDATE objects SET title = ? WHERE id = ?", ("x\ufffdy", lone))
    return nothing, nul, lone


def hidden_references(data_dir):
    """As `editor` sees it: an event moved where editor cannot see it, named by the weekly report's
    wait-for list beside one editor sees; the users and groups (none of which editor sees) the
    weekly report runs for; the inbox recipients of Sales by region, editor itself among them."""

    def weekly(root):
        schedule = root.bag(SCHEDULE)
        schedule.children.append(numbered("QO_DEPENDENCIES", [(VT_I4, DATA_LOADED), (VT_I4, MONTH_CLOSED)]))
        schedule.children.append(numbered("QO_MULTIPASS_OBJECTS", [(VT_I4, READER), (VT_I4, CALENDAR_EDITORS)]))

    def inbox(root):
        schedule = root.get(SCHEDULE)
        schedule.remove("QO_DESTINATION")
        send = numbered("QO_SEND_LIST", [(VT_I4, EDITOR), (VT_I4, READER), (VT_I4, CALENDAR_EDITORS)])
        schedule.children.append(bag("QO_DESTINATION", Node("QO_DEST_NAME", VT_BSTR, "KorvaneEnterprise.Managed"),
                                     bag("QO_DEST_OPTIONS", Node("QO_SEND_OPTION", VT_I4, 1), send)))

    def hide(root):
        root.put("QO_PARENTID", VT_I4, 4)

    with storetree.Store(os.path.join(data_dir, "repository.db")) as store:
        for ident, edit in ((WEEKLY, weekly), (FRELM, inbox), (DATA_LOADED, hide)):
            store.change(ident, edit)
        store.con.execute("UPDATE objects SET parent_id = 4 WHERE id = ?", (DATA_LOADED,))


# ---- the store, table by table and property by property --------------------------------------


def snapshot(data_dir):
    """Every row of every table, by table (read only)."""
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(data_dir, "repository.db"), uri=True)
    db.text_factory = bytes
    try:
        tables = [r[0].decode() for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
        return {t: sorted(db.execute('SELECT * FROM "%s"' % t)) for t in tables}
    finally:
        db.close()


def trees(rows):
    """The stored properties, as (flags, variant type, value) by (object ID, path of names)."""
    nodes, out = {}, {}
    for object_id, node, parent, name, flags, vt, value in rows:
        nodes[(object_id, node)] = (parent, name.decode("utf-16-le", "surrogatepass"), flags, vt, value)
    for (object_id, node), (parent, name, flags, vt, value) in nodes.items():
        path = [name]
        while parent:
            parent, name = nodes[(object_id, parent)][0], nodes[(object_id, parent)][1]
            path.insert(0, name)
        out[(object_id, tuple(path))] = (flags, vt, value)
    return out


def property_value(snap, ident, path):
    """The value of the object's property at the path of names in a snapshot."""
    return trees(snap["properties"])[(ident, tuple(path))][2]


def changes(before, after):
    """What a save changed, as (object ID, path of property names): the properties of each object
    compared by their paths (a row moving to another node number is no change), the objects' own
    rows and the query copy by the property each mirrors; the save's time stamp and the objects'
    versions left out. Any other table that changed is named as it is."""
    found = set()
    old, new = trees(before["properties"]), trees(after["properties"])
    for key in set(old) | set(new):
        if old.get(key) != new.get(key):
            found.add(key)
    columns = {3: "QO_NAME", 4: "QO_DESCRIPTION"}  # title and description among the objects' columns
    olds = {r[0]: r for r in before["objects"]}
    for row in after["objects"]:
        was = olds.pop(row[0], None)
        for index, value in enumerate(row):
            if index == 11:  # update_ts
                continue
            if was is None or was[index] != value:
                found.add((row[0], (columns.get(index, "objects.%d" % index),)))
    for gone in olds:
        found.add((gone, ("objects",)))
    props = lambda rows: {(r[0], r[1]): r[2] for r in rows}
    oldp, newp = props(before["props"]), props(after["props"])
    for key in set(oldp) | set(newp):
        if oldp.get(key) != newp.get(key):
            found.add((key[0], (key[1].decode(),)))
    found = {(i, p) for i, p in found if p[-1] not in ("QO_UPDATE_TS",)}
    # A bag counts by what changed in it.
    found = {(i, p) for i, p in found if not any(j == i and len(q) > len(p) and q[:len(p)] == p for j, q in found)}
    for table in set(before) | set(after):
        if table not in ("properties", "objects", "props", "object_versions") and before.get(table) != after.get(table):
            found.add((0, ("table " + table,)))
    return found


# ---- what a Save sends -----------------------------------------------------------------------

SAVE = """
var form = document.getElementById(arguments[0]);
if (!form) return null;
HTMLFormElement.prototype.submit = function () {};
form.dispatchEvent(new Event("submit", {bubbles: true, cancelable: true}));
var fields = [];
new FormData(form).forEach(function (value, name) { fields.push([name, String(value)]); });
return [form.action, fields];
"""


def as_posted(fields):
    """The body a browser posts: every line break CR LF, URL-encoded."""
    return urllib.parse.urlencode([(n, re.sub(r"\r\n|\r|\n", "\r\n", v)) for n, v in fields])


def loaded(browser):
    return browser.execute_script("return document.readyState") == "complete"


def redraw(browser, act):
    """Does what a user does that draws the page again, and waits for the new page."""
    consoleharness.redraw(browser, act, poll=POLL)


# ---- the paths -------------------------------------------------------------------------------


def fresh(browser):
    pass


def next_year(browser):
    """The year view of the chosen calendar, a year on."""
    links = browser.find_elements(By.CSS_SELECTOR, "[data-month-key]")
    redraw(browser, lambda: links[-1].click())


def events_twice(browser):
    """The events shown, then hidden again (or the other way round)."""
    for _ in range(2):
        redraw(browser, lambda: browser.find_element(By.ID, "eventsToggle").click())


def another_type_and_back(browser):
    choice = browser.find_element(By.ID, "typeChoice")
    was = Select(choice).first_selected_option.get_attribute("value")
    other = "d" if was != "d" else "m"
    redraw(browser, lambda: Select(browser.find_element(By.ID, "typeChoice")).select_by_value(other))
    redraw(browser, lambda: Select(browser.find_element(By.ID, "typeChoice")).select_by_value(was))


def another_variant_and_back(browser):
    radios = browser.find_elements(By.CSS_SELECTOR, 'input[name="variant"]')
    was = [r for r in radios if r.is_selected()][0].get_attribute("value")
    other = [r for r in radios if r.get_attribute("value") != was][0].get_attribute("value")
    for value in (other, was):
        redraw(browser, lambda: browser.find_element(By.CSS_SELECTOR, 'input[name="variant"][value="%s"]' % value).click())


def another_kind_and_back(browser):
    was = Select(browser.find_element(By.ID, "destKind")).first_selected_option.get_attribute("value")
    other = "disk" if was != "disk" else "ftp"
    for kind in (other, was):
        redraw(browser, lambda: Select(browser.find_element(By.ID, "destKind")).select_by_value(kind))


def recipients_and_back(browser):
    """"Add or remove..." to the page of users and groups, and back by its OK."""
    redraw(browser, lambda: browser.find_element(By.PARTIAL_LINK_TEXT, "Add or remove").click())
    redraw(browser, lambda: browser.find_element(By.XPATH, "//button[text()='OK']").click())


# ---- the table -------------------------------------------------------------------------------


def field(name, change):
    """One field changed: `change` makes the new value of the old one."""
    def edit(fields):
        out, done = [], False
        for n, v in fields:
            if n == name and not done:
                v, done = change(v), True
            out.append((n, v))
        if not done:
            out.append((name, change("")))
        return out
    return edit


def toggled(index, count):
    """A list of run-day values with the one at `index` turned over (the form's list, or none)."""
    def change(value):
        values = value.split(",") if value else ["0"] * count
        values[index] = "0" if values[index] != "0" else "1"
        return ",".join(values)
    return change


class Row:
    def __init__(self, form, state, path, page, form_id, change=None, changed=(), server="admin", obj=None,
                 draws_stored=True, rewritten=()):
        self.form, self.state, self.path, self.page, self.form_id = form, state, path, page, form_id
        self.change, self.changed, self.server, self.obj = change, changed, server, obj
        # False for a form that draws nothing stored (the grids, which add rules): no change makes
        # it stale.
        self.draws_stored = draws_stored
        # What every save of the form rewrites on purpose, as (object ID, path of names, the value
        # the save leaves of the stored one).
        self.rewritten = rewritten

    def __str__(self):
        return "%s / %s / %s" % (self.form, self.state, self.path.__name__)


def rows(ids):
    """The table, with the IDs the set-up made."""
    nothing, nul, lone = ids
    renamed = field("calendarName", lambda v: v + " renamed")
    name = [("QO_NAME",)]
    rules = [("QO_TEMPLATE_DAYS",)]
    retries = field("retryCount", lambda v: str(int(v or 0) + 1))
    retried = [(SCHEDULE, "QO_RETRIES_ALLOWED")]
    audit_success = field("auditsucceed", lambda v: "false" if v == "true" else "true")
    out = []

    def calendar(ident, state):
        prop = "cmd=prop&id=%d&sysobj" % ident
        month = "cmd=dates&id=%d&sysobj&dates_caltype=mod_mn&dates_date=2008_3_1&dates_orgdate=2008_1_1" % ident
        weekday = "cmd=dates&id=%d&sysobj&dates_caltype=gen_mn_wkdy&dates_date=2008_3_1" % ident
        day = "cmd=dates&id=%d&sysobj&dates_caltype=gen_mn_dt&dates_date=2008_3_1" % ident
        out.extend([
            Row("calendar properties", state, fresh, prop, "propertiesForm", renamed, name, obj=ident),
            Row("month", state, fresh, month, "monthForm", field("finalRunDays", toggled(14, 31)), rules, obj=ident),
            Row("weekday grid", state, fresh, weekday, "gridForm", field("finalRunDays", toggled(1, 35)), rules,
                obj=ident, draws_stored=False),
            Row("day grid", state, fresh, day, "gridForm", field("finalRunDays", toggled(3, 31)), rules, obj=ident,
                draws_stored=False),
        ])

    calendar(EMPTY_CALENDAR, "nothing stored")
    calendar(nothing, "nothing stored")
    calendar(BUSINESS_DAYS, "seeded")
    for ident in (TEAM_ROTA, nul, lone):
        out.append(Row("calendar properties", "another client's values", fresh, "cmd=prop&id=%d&sysobj" % ident,
                       "propertiesForm", field("calendarDesc", lambda v: v + " more"), [("QO_DESCRIPTION",)],
                       obj=ident))

    def schedule(ident, state, server="admin", recurrence_paths=(fresh,), destination=None, destination_paths=(fresh,),
                 schedule_for=None, schedule_for_paths=(fresh,), notification=True, group=True, rewritten=()):
        for path in recurrence_paths:
            out.append(Row("recurrence", state, path, "cmd=recurr&id=%d" % ident, "recurrenceForm", retries, retried,
                           server, ident))
        if destination is not None:
            change, changed = destination
            for path in destination_paths:
                out.append(Row("destination", state, path, "cmd=dest&id=%d" % ident, "destinationForm", change,
                               changed, server, ident, rewritten=rewritten))
        if notification:
            out.append(Row("notification", state, fresh, "cmd=notification&id=%d" % ident, "notificationForm",
                           audit_success if notification is True else notification[0],
                           [(SCHEDULE, "QO_NOTIFICATION", "QO_AUDIT_OPTION")] if notification is True else notification[1],
                           server, ident))
        if group:
            out.append(Row("server group", state, fresh, "cmd=get_proc&id=%d" % ident, "processingForm",
                           field("serverPref", lambda v: "spec" if v != "spec" else "pref"),
                           [(SCHEDULE, "QO_SERVER_GROUP_CHOICE"), (SCHEDULE, "QO_SERVER_GROUP")], server, ident))
        if schedule_for is not None:
            for path in schedule_for_paths:
                out.append(Row("schedule for", state, path, "cmd=schedulefor&id=%d" % ident, "scheduleForForm",
                               schedule_for[0], schedule_for[1], server, ident))

    def toggle_reader(value):
        ids = [i for i in value.split(",") if i]
        return ",".join([i for i in ids if i != str(READER)] if str(READER) in ids else ids + [str(READER)])
    add_reader = (field("userlist", toggle_reader), [(SCHEDULE, "QO_MULTIPASS_OBJECTS")])
    for_others = field("sched_for_others", lambda v: "true")
    schedule(PLAIN, "nothing stored", destination=(None, ()),
             notification=(field("auditnotifyenabled", lambda v: "true"), [(SCHEDULE, "QO_NOTIFICATION")]),
             schedule_for=(lambda f: add_reader[0](for_others(f)), add_reader[1]),
             schedule_for_paths=(fresh, recipients_and_back))
    schedule(FRELM, "seeded",
             recurrence_paths=(fresh, next_year, events_twice, another_type_and_back),
             destination=(field("host", lambda v: v + ".x"), [DEST_OPTIONS + ("QO_SERVERNAME",)]),
             destination_paths=(fresh, another_kind_and_back))
    schedule(WEEKLY, "seeded", destination=(field("user", lambda v: v + "x"), [DEST_OPTIONS + ("QO_USERNAME",)]),
             notification=False, group=False)
    schedule(BRONDEL, "another client's values", recurrence_paths=(fresh, another_variant_and_back),
             destination=(field("account", lambda v: v + "a"), [DEST_OPTIONS + ("QO_ACCOUNT",)]),
             destination_paths=(fresh, another_kind_and_back))
    schedule(PUBLICATION, "another client's values", notification=False, group=False,
             destination=(field("subject", lambda v: v + "!"), [DEST_OPTIONS + ("QO_SUBJECT",)]),
             schedule_for=add_reader, schedule_for_paths=(fresh, recipients_and_back))
    # Every save of an inbox destination's options clears bit 0x10 of its destination option.
    schedule(PACKAGE, "another client's values", recurrence_paths=(), notification=False, group=False,
             destination=(field("send_as", lambda v: "copy" if v == "shortcut" else "shortcut"),
                          [DEST_OPTIONS + ("QO_SEND_OPTION",)]),
             destination_paths=(fresh, recipients_and_back),
             rewritten=[(PACKAGE, DEST_OPTIONS + ("QO_DEST_OPTION",), lambda v: v & ~0x10)])
    # As editor: a list of principals none of which editor sees cannot be changed by editor.
    schedule(WEEKLY, "hidden references", "editor", notification=False, group=False,
             schedule_for=(None, ()), schedule_for_paths=(fresh, recipients_and_back))
    schedule(FRELM, "hidden references", "editor", recurrence_paths=(), notification=False, group=False,
             destination=(field("send_as", lambda v: "copy" if v == "shortcut" else "shortcut"),
                          [DEST_OPTIONS + ("QO_SEND_OPTION",)]),
             destination_paths=(fresh, recipients_and_back))
    return out


class FormStatesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ids = None

        def prepare(data_dir):
            cls.ids = other_clients_values(data_dir)
        cls.servers = {"admin": consoleharness.ConsoleServer(ARGS.calhost, prepare=prepare),
                       "editor": consoleharness.ConsoleServer(ARGS.calhost, user="editor", prepare=hidden_references)}
        started = []
        try:
            for server in cls.servers.values():
                server.__enter__()
                started.append(server)
            cls.http = {k: consoleharness.HttpConsole(s) for k, s in cls.servers.items()}
            cls.browser = consoleharness.make_browser()
        except Exception:
            for server in started:
                server.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        for server in cls.servers.values():
            server.__exit__(None, None, None)

    def draw(self, row, meanwhile=None):
        """The row's form drawn by its path in the browser: where its Save posts, and what. With
        `meanwhile`, that is done between the first draw and the path's redraws."""
        server = self.servers[row.server]
        browser = self.browser
        browser.get(server.base_url + PAGE + row.page)
        WebDriverWait(browser, PATIENCE, poll_frequency=POLL).until(loaded)
        if meanwhile:
            meanwhile()
        row.path(browser)
        sent = browser.execute_script(SAVE, row.form_id)
        self.assertIsNotNone(sent, "%s: no form %s" % (row, row.form_id))
        return sent[0], [tuple(f) for f in sent[1]]

    def change_in_another_tab(self, row):
        """Another user's save of the row's change, made on a form drawn in a tab of its own."""
        browser = self.browser
        first = browser.current_window_handle
        browser.switch_to.new_window("tab")
        try:
            browser.get(self.servers[row.server].base_url + PAGE + row.page)
            WebDriverWait(browser, PATIENCE, poll_frequency=POLL).until(loaded)
            action, fields = browser.execute_script(SAVE, row.form_id)
            text = self.post(row, action, row.change([tuple(f) for f in fields]))
            self.assertFalse('id="changedMeanwhile"' in text, "%s: refused as drawn before a change" % row)
        finally:
            browser.close()
            browser.switch_to.window(first)

    def post(self, row, action, fields):
        status, text = self.http[row.server].open(action, as_posted(fields))
        self.assertEqual(status, 200, "%s: %s" % (row, text[:400]))
        return text

    def check(self, row):
        data_dir = self.servers[row.server].data_dir
        if row.path is not fresh and row.change and row.draws_stored:
            # 0. A change made after the first draw, before the path's redraws: the redrawn form
            # still stands for the first draw, and its Save is refused.
            meanwhile = {}

            def other_users_change():
                meanwhile["before"] = snapshot(data_dir)
                self.change_in_another_tab(row)
                meanwhile["after"] = snapshot(data_dir)
            action, fields = self.draw(row, other_users_change)
            self.assertTrue(changes(meanwhile["before"], meanwhile["after"]), "%s: the other save changed nothing" % row)
            text = self.post(row, action, fields)
            self.assertTrue('id="changedMeanwhile"' in text, "%s: a redraw took the fingerprint of the change" % row)
            self.assertEqual(snapshot(data_dir), meanwhile["after"], "%s: the refused save changed the store" % row)
        action, fields = self.draw(row)
        self.assertIn("fp=", action, str(row))

        # 1. Sent as drawn: nothing changes, but for what every save of the form rewrites.
        before = snapshot(data_dir)
        text = self.post(row, action, fields)
        self.assertFalse('id="changedMeanwhile"' in text, "%s: refused as drawn before a change" % row)
        after = snapshot(data_dir)
        rewritten = changes(before, after) & {(ident, path) for ident, path, _ in row.rewritten}
        self.assertEqual(changes(before, after) - rewritten, set(), "%s: an unchanged save changed the store" % row)
        for ident, path, left in row.rewritten:
            if (ident, path) in rewritten:
                self.assertEqual(property_value(after, ident, path), left(property_value(before, ident, path)),
                                 "%s: %s rewritten otherwise" % (row, path))
        if not rewritten:
            self.assertEqual(before, after, "%s: an unchanged save changed a row" % row)
        if not row.change:
            return

        # 2. One field changed: that field alone.
        text = self.post(row, action, row.change(fields))
        self.assertFalse('id="changedMeanwhile"' in text, "%s: refused as drawn before a change" % row)
        changed = snapshot(data_dir)
        found = changes(after, changed)
        self.assertTrue(found, "%s: the changed field was not saved: %s" % (row, text[:300]))
        stray = {(i, p) for i, p in found if i != row.obj or not any(p[:len(a)] == a for a in row.changed)}
        self.assertEqual(stray, set(), "%s: a save of one field changed others" % row)

        # 3. The first draw again, after that change: refused, nothing changes (a grid draws
        # nothing stored and stays current; sent as drawn it adds nothing).
        text = self.post(row, action, fields)
        if row.draws_stored:
            self.assertTrue('id="changedMeanwhile"' in text, "%s: a form drawn before a change was taken" % row)
            self.assertFalse("someone else" in text, "%s: the page blames someone else" % row)
        else:
            self.assertFalse('id="changedMeanwhile"' in text, "%s: refused as drawn before a change" % row)
        self.assertEqual(snapshot(data_dir), changed, "%s: the refused save changed the store" % row)

    def test_every_form_state_and_path(self):
        table = rows(self.ids)
        self.assertGreater(len(table), 30)
        for row in table:
            with self.subTest(str(row)):
                self.check(row)
        consoleharness.screenshot(self.browser, ARGS.screenshots, "form-states-last-form")


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
