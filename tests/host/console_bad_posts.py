"""Posts that no form of the console makes, sent to the served console as its browser would send
them (logged on, with the console's Origin and the fingerprint of the form drawn): text that is
not well-formed UTF-8 or holds a lone surrogate, choices outside their lists, a category put into
itself, and the schedule tabs and saves of objects that do not run (folders, categories, users,
groups, servers, server groups, events, plug-ins). Each answers its field's error or the page that
says what was refused, and every table of the store stays as it was.

Run with the system's /usr/bin/python3: python3 console_bad_posts.py --calhost PATH"""

import argparse
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import consoleharness  # noqa: E402

ARGS = None
REPORT, FOLDER, CALENDAR, CATEGORY, SUBCATEGORY = 119, 100, 104, 125, 126
# Objects of kinds that do not run.
ADMINISTRATOR, ADMINISTRATORS, SERVER, SERVER_GROUP, EVENT, FTP_PLUGIN = 12, 2, 113, 111, 115, 108

FTP = ("dest=ftp&cleanup=false&server_default=false&port=21&user=&password=&account=&dir="
       "&filenametype=default&specname=&host=")
MAIL = ("auditnotifyenabled=false&emailnotifyenabled=true&emailnotifybasedonsuccess=true"
        "&emailnotifybasedonfail=false&server_default_success_hidden=false&sender_success_hidden=a@b"
        "&to_success_hidden=c@d&cc_success_hidden=&msg_success_hidden=&subject_success_hidden=")
INBOX = "dest=courier&cleanup=false&server_default=false&grouplist=&userlist=31&send_as="
DOES_NOT_RUN = "Objects of this kind do not run"


def page(cmd, ident, extra=""):
    return "infoobject.tzq?action=-10005&cmd=%s&id=%d%s" % (cmd, ident, extra)


def field_error(field):
    """The answer that names the field: its value refused, or the field missing or not valid."""
    return re.compile(r"The value given for %s is not valid\.|valid value for <strong>%s</strong>"
                      % (re.escape(field), re.escape(field)))


def refused(text):
    return re.compile(re.escape(text))


class BadPostsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = consoleharness.ConsoleServer(ARGS.calhost)
        cls.server.__enter__()
        cls.console = consoleharness.HttpConsole(cls.server)

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def answers(self, what, form, body, expected, raw_action=None):
        """Posts the body to the form's action (form: the page that draws it, or None with
        raw_action for a save no form offers): the answer matches expected, and no table of the
        store changed."""
        action = raw_action or self.console.form_action(*form)
        before = consoleharness.store_rows(self.server.data_dir)
        status, text = self.console.open(action, body)
        self.assertEqual(status, 200, "%s: %s" % (what, text[:300]))
        self.assertRegex(text, expected, what)
        self.assertTrue(consoleharness.store_rows(self.server.data_dir) == before, "%s changed the store" % what)

    def test_text_that_is_not_well_formed(self):
        calendar = (page("prop", CALENDAR, "&sysobj"),)
        destination = (page("dest", REPORT),)
        notification = (page("notification", REPORT),)
        for what, form, body, field in (
                ("a calendar's name in bytes that are no UTF-8", calendar, "calendarName=%FF%FEbad&calendarDesc=",
                 "calendarName"),
                ("a calendar's description holding a lone surrogate", calendar,
                 "calendarName=Business+days+2008&calendarDesc=%ED%A0%80lone", "calendarDesc"),
                ("an FTP host in bytes that are no UTF-8", destination, FTP + "%FF%FEbad", "host"),
                ("an FTP host holding a lone surrogate", destination, FTP + "%ED%A0%80lone", "host"),
                ("a mail subject holding a lone surrogate", notification, MAIL + "%ED%A0%80lone",
                 "subject_success_hidden"),
                ("a mail subject in an overlong encoding", notification, MAIL + "%C0%AF", "subject_success_hidden"),
        ):
            with self.subTest(what):
                self.answers(what, form, body, field_error(field))

    def test_choices_outside_their_lists(self):
        for what, form, body, field in (
                ("an unknown destination kind", (page("dest", REPORT),), "dest=bogus&cleanup=false", "dest"),
                ("the kind that stands for one not edited here", (page("dest", REPORT),), "dest=unknown&cleanup=false",
                 "dest"),
                ("an unknown way of sending to inboxes", (page("dest", REPORT),), INBOX + "bogus", "send_as"),
        ):
            with self.subTest(what):
                self.answers(what, form, body, field_error(field))

    def test_words_outside_their_lists_that_take_a_default(self):
        # A server choice other than "first" and "spec" is the group in preference; a kind of
        # recurrence the form does not offer is once, from the posted begin.
        for what, form, body in (
                ("an unknown server choice", page("get_proc", REPORT), "serverPref=bogus&group=112"),
                ("an unknown kind of recurrence", page("recurr", REPORT),
                 "type=bogus&interval=1&retryCount=2&retryInterval=300&StartHour=6&StartMinute=0&StartYear=2008"
                 "&StartMonth=1&StartDay=1&EndHour=23&EndMinute=59&EndYear=2008&EndMonth=12&EndDay=31"),
        ):
            with self.subTest(what):
                action = self.console.form_action(form)
                before = consoleharness.store_rows(self.server.data_dir)
                status, text = self.console.open(action, body)
                self.assertEqual(status, 200, text[:300])
                for field in ("serverPref", "type"):
                    self.assertNotRegex(text, field_error(field), what)
                self.assertNotEqual(consoleharness.store_rows(self.server.data_dir), before, what)

    def test_the_way_in_takes_a_change(self):
        # The posts above are refused for what they hold: the same way in takes a sound change.
        action = self.console.form_action(page("get_proc", REPORT))
        before = consoleharness.store_rows(self.server.data_dir)
        status, text = self.console.open(action, "serverPref=spec&group=112")
        self.assertEqual(status, 200, text[:300])
        self.assertNotEqual(consoleharness.store_rows(self.server.data_dir), before, text[:300])

    def categories_form(self, ident):
        return ("admin.tzq?server=&service=MolvAdmin&page=report&cmd=acfrm&id=%d&accorp=true" % ident,
                "categoriesForm")

    def test_a_category_put_into_itself(self):
        self.answers("a category into itself", self.categories_form(CATEGORY), "addcats=%d&outcats=" % CATEGORY,
                     field_error("addcats"))

    def test_a_category_put_into_one_it_holds(self):
        # "Finance" into "Quarterly", which is in "Finance".
        self.answers("a category into one below it", self.categories_form(CATEGORY),
                     "addcats=%d&outcats=" % SUBCATEGORY, field_error("addcats"))

    def test_schedule_tabs_of_objects_that_do_not_run(self):
        for ident, kind in ((CALENDAR, "a calendar"), (FOLDER, "a folder"), (CATEGORY, "a category"),
                            (ADMINISTRATOR, "a user"),
                            (ADMINISTRATORS, "a group"), (SERVER, "a server"), (SERVER_GROUP, "a server group"),
                            (EVENT, "an event"), (FTP_PLUGIN, "a destination plug-in")):
            for cmd in ("recurr", "dest", "notification", "get_proc", "schedulefor"):
                with self.subTest("%s's %s tab" % (kind, cmd)):
                    status, text = self.console.open(page(cmd, ident))
                    self.assertEqual(status, 200, text[:300])
                    self.assertIn(DOES_NOT_RUN, text)
            for cmd, body in (("set_recurr", "type=n&retryCount=4&retryInterval=1"),
                              ("set_dest", FTP + "evil.example"),
                              ("set_proc", "serverPref=first"),
                              ("set_notification", MAIL + "hello"),
                              ("set_schedulefor", "sched_for_others=true&userlist=31&grouplist=")):
                with self.subTest("%s's %s" % (kind, cmd)):
                    self.answers("%s's %s" % (kind, cmd), None, body, refused(DOES_NOT_RUN),
                                 raw_action=self.console.base_url + page(cmd, ident))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--calhost", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
