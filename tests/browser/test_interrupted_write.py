"""A console that may not write its data folder (the folder has no write bits) while another program
dies in the middle of a write to its store, kept in a rollback journal: the calendar drawn as
committed is never drawn with the dead program's change. The console's pages say that a write was
interrupted, name the command that rolls it back and lead home; once it is rolled back, the
calendar is drawn as committed again, without a restart."""

import os
import subprocess
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import consoleharness
from consoleharness import PATIENCE, enter, wait_for

ARGS = None
WRITER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "store_writer.py")


def utf16_blob(text):
    return "X'%s'" % text.encode("utf-16-le").hex().upper()


def store_of(data_dir):
    return os.path.join(data_dir, "repository.db")


def calendar_id(data_dir):
    listed = subprocess.run([ARGS.calhost, "--data", data_dir, "list"], check=True, capture_output=True, text=True,
                            timeout=PATIENCE).stdout
    return dict(reversed(line.split("\t", 1)) for line in listed.splitlines())["Office"]


def prepare(data_dir):
    """The calendar Office, the store kept in a rollback journal (another program's commit), the
    folder's write bits taken away."""
    subprocess.run([ARGS.calhost, "--data", data_dir, "new", "Office"], check=True, capture_output=True,
                   timeout=PATIENCE)
    subprocess.run([sys.executable, WRITER, store_of(data_dir), "DELETE", "commit"], check=True, timeout=PATIENCE)
    os.chmod(data_dir, 0o555)


def die_mid_write(data_dir, ident):
    """Another program renames Office to TORN Office, SQLite writes part of it into the file, and the
    program is killed before it commits."""
    writer = subprocess.Popen(
        [sys.executable, WRITER, store_of(data_dir), "DELETE", "die",
         "UPDATE properties SET value = %s WHERE object_id = %s AND name = %s" % (
             utf16_blob("TORN Office"), ident, utf16_blob("QO_NAME")),
         "UPDATE objects SET title = 'TORN Office' WHERE id = %s" % ident],
        stdout=subprocess.PIPE, text=True)
    try:
        if writer.stdout.readline() != "spilled\n":
            raise AssertionError("the writer did not spill its change into the file")
    finally:
        writer.kill()
        writer.wait()
        writer.stdout.close()


class InterruptedWriteTest(unittest.TestCase):
    def shot(self, browser, name):
        consoleharness.window_shot(browser, ARGS.screenshots, name)

    def open_office(self, browser, server):
        browser.get(server.base_url)
        WebDriverWait(browser, PATIENCE).until(lambda b: b.find_elements(By.LINK_TEXT, "Office"))
        browser.find_element(By.LINK_TEXT, "Office").click()
        enter(browser, "tabf", "content")
        self.assertEqual(wait_for(browser, "calendarName").get_attribute("value"), "Office")
        browser.switch_to.default_content()

    def test_the_console_never_draws_the_interrupted_change(self):
        with consoleharness.ConsoleServer(ARGS.calhost, prepare=prepare) as server:
            try:
                ident = calendar_id(server.data_dir)
                browser = consoleharness.make_browser()
                try:
                    self.open_office(browser, server)
                    self.shot(browser, "interrupted-1-committed")

                    die_mid_write(server.data_dir, ident)
                    browser.get(server.base_url)
                    heading = WebDriverWait(browser, PATIENCE).until(lambda b: b.find_element(By.TAG_NAME, "h1"))
                    self.assertEqual(heading.text, "Server error")
                    page = browser.find_element(By.TAG_NAME, "main").text
                    self.assertIn("A write to the repository %s was interrupted before it was committed"
                                  % store_of(server.data_dir), page)
                    self.assertIn("check --mend", page)
                    self.assertNotIn("TORN", browser.page_source)
                    self.shot(browser, "interrupted-2-refused")
                    # Its way home is a real page: the home, refused the same way while the write waits.
                    browser.find_element(By.PARTIAL_LINK_TEXT, "Back to the console").click()
                    WebDriverWait(browser, PATIENCE).until(lambda b: b.current_url == server.base_url)
                    self.assertNotIn("TORN", browser.page_source)
                    self.assertIn("was interrupted before it was committed", browser.page_source)

                    # Rolled back by a program that may write the folder: drawn as committed.
                    os.chmod(server.data_dir, 0o755)
                    mended = server.host("check", "--mend")
                    self.assertEqual(mended, "ok\n")
                    self.open_office(browser, server)
                    self.assertNotIn("TORN", browser.page_source)
                    self.shot(browser, "interrupted-3-rolled-back")
                finally:
                    browser.quit()
            finally:
                os.chmod(server.data_dir, 0o755)
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
