"""The destination, notification and server-group pages of a report as an administrator new to
the console uses them: send the demo report's output to a folder on disk under its own name, mail
two people when a run fails, prefer a server group; after a reload all three are still there and
the stored password shows only as stars. And the inboxes of a group and a user as the destination."""

import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

import consoleharness
from consoleharness import PATIENCE, object_id, wait_for

ARGS = None
REPORT = "Sales by region"
FILE_NAME = "%QO_NAME%.%EXT%"
MASK = "*******"


def save(browser, form_id):
    """Sends the form the way its page offers: its save button, or (while the page's buttons are
    not there) the form's own submission, which runs the page's submit handler too."""
    form = browser.find_element(By.ID, form_id)
    buttons = [b for b in form.find_elements(By.CSS_SELECTOR, "input[type=submit], button[type=submit]")
               if b.is_displayed() and b.is_enabled()]
    old = browser.find_element(By.TAG_NAME, "html")
    if buttons:
        buttons[0].click()
    else:
        browser.execute_script("arguments[0].requestSubmit();", form)
    WebDriverWait(browser, PATIENCE).until(lambda b: old.id != b.find_element(By.TAG_NAME, "html").id)


def choose(browser, name, value):
    browser.find_element(By.CSS_SELECTOR, 'input[name="%s"][value="%s"]' % (name, value)).click()


def fill(element, text):
    element.clear()
    element.send_keys(text)


class DestinationPagesTest(unittest.TestCase):
    def test_destination_notification_and_server_group_survive_a_reload(self):
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            ident = object_id(server, REPORT)
            page = lambda cmd: "%sinfoobject.tzq?action=-10005&cmd=%s&id=%s" % (server.base_url, cmd, ident)
            browser = consoleharness.make_browser()
            try:
                # Destination: the FTP server stored by the demo data, then a folder on disk.
                browser.get(page("dest"))
                kind = Select(wait_for(browser, "destKind"))
                self.assertEqual(kind.first_selected_option.get_attribute("value"), "ftp")
                self.assertEqual(browser.find_element(By.ID, "ftpPassword").get_attribute("value"), MASK)
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-1-ftp")
                kind.select_by_value("disk")
                WebDriverWait(browser, PATIENCE).until(lambda b: "dest=disk" in b.current_url)
                choose(browser, "server_default", "false")
                fill(wait_for(browser, "destDir"), "/srv/reports/sales/")
                choose(browser, "filenametype", "specified")
                fill(browser.find_element(By.CSS_SELECTOR, "input.spec-name"), FILE_NAME)
                # The name as typed: without the object's ID added.
                for box in browser.find_elements(By.CSS_SELECTOR, 'input[name="useid"]'):
                    if box.is_selected():
                        box.click()
                fill(browser.find_element(By.ID, "diskUser"), "svc-reports")
                fill(browser.find_element(By.ID, "diskPassword"), "Disk-pass-1")
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-2-disk-filled")
                save(browser, "destinationForm")
                self.assertEqual(Select(wait_for(browser, "destKind")).first_selected_option.get_attribute("value"),
                                 "disk")

                # Notification: an e-mail to two people when a run fails.
                browser.get(page("notification"))
                mail_on = wait_for(browser, "mailOn")
                if not mail_on.is_selected():
                    mail_on.click()
                fail_sent = browser.find_element(By.ID, "fail_sent")
                if not fail_sent.is_selected():
                    fail_sent.click()
                choose(browser, "fail_mode", "false")
                fill(browser.find_element(By.ID, "fail_sender"), "scheduler@example.com")
                fill(browser.find_element(By.ID, "fail_to"), "ops@example.com; lead@example.com")
                fill(browser.find_element(By.ID, "fail_subject"), "Sales by region failed")
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-3-notification-filled")
                save(browser, "notificationForm")

                # Server group: preferably the night batch servers.
                browser.get(page("get_proc"))
                choose(browser, "serverPref", "pref")
                Select(wait_for(browser, "serverGroup")).select_by_visible_text("Night batch")
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-4-server-group-filled")
                save(browser, "processingForm")

                # After a reload everything is as it was set; the password only as the mask.
                browser.get(page("dest"))
                self.assertEqual(Select(wait_for(browser, "destKind")).first_selected_option.get_attribute("value"),
                                 "disk")
                self.assertTrue(browser.find_element(
                    By.CSS_SELECTOR, 'input[name="server_default"][value="false"]').is_selected())
                self.assertEqual(browser.find_element(By.ID, "destDir").get_attribute("value"), "/srv/reports/sales/")
                self.assertEqual(browser.find_element(By.CSS_SELECTOR, "input.spec-name").get_attribute("value"), FILE_NAME)
                self.assertEqual(browser.find_element(By.ID, "diskUser").get_attribute("value"), "svc-reports")
                self.assertEqual(browser.find_element(By.ID, "diskPassword").get_attribute("value"), MASK)
                self.assertNotIn("Disk-pass-1", browser.page_source)
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-5-disk-reloaded")

                browser.get(page("notification"))
                self.assertTrue(wait_for(browser, "mailOn").is_selected())
                self.assertTrue(browser.find_element(By.ID, "fail_sent").is_selected())
                self.assertEqual(browser.find_element(By.ID, "fail_to").get_attribute("value"),
                                 "ops@example.com; lead@example.com")
                self.assertEqual(browser.find_element(By.ID, "fail_subject").get_attribute("value"),
                                 "Sales by region failed")
                # The demo's e-mail after successful runs is still there.
                self.assertTrue(browser.find_element(By.ID, "success_sent").is_selected())
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-6-notification-reloaded")

                browser.get(page("get_proc"))
                self.assertTrue(wait_for(browser, "processingForm").find_element(
                    By.CSS_SELECTOR, 'input[name="serverPref"][value="pref"]').is_selected())
                self.assertEqual(Select(browser.find_element(By.ID, "serverGroup")).first_selected_option.text,
                                 "Night batch")
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-7-server-group-reloaded")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())

    def test_inbox_destination_with_its_own_recipients_survives_a_reload(self):
        """Inboxes as the destination: a shortcut to a group and a user, chosen on the recipients
        page, saved with the destination's own settings; the tab opens again with them, and the
        default settings save too."""
        with consoleharness.ConsoleServer(ARGS.calhost) as server:
            ident = object_id(server, REPORT)
            page = lambda cmd: "%sinfoobject.tzq?action=-10005&cmd=%s&id=%s" % (server.base_url, cmd, ident)
            browser = consoleharness.make_browser()
            recipients = lambda: [o.text for o in browser.find_elements(By.CSS_SELECTOR, "select.recipients option")]
            try:
                browser.get(page("dest"))
                Select(wait_for(browser, "destKind")).select_by_value("courier")
                WebDriverWait(browser, PATIENCE).until(lambda b: "dest=courier" in b.current_url)
                choose(browser, "server_default", "false")
                choose(browser, "send_as", "shortcut")
                cleanup = wait_for(browser, "cleanupBox")
                if not cleanup.is_selected():
                    cleanup.click()
                # The recipients page: a group, then a user.
                browser.find_element(By.PARTIAL_LINK_TEXT, "Add or remove").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=inboxlist" in b.current_url)
                wait_for(browser, "addRemoveMode")
                Select(browser.find_element(By.NAME, "available")).select_by_visible_text("Calendar Editors")
                browser.find_element(By.XPATH, "//button[contains(., 'Add')]").click()
                browser.execute_script("onMode('add_users')")
                WebDriverWait(browser, PATIENCE).until(
                    lambda b: b.find_element(By.ID, "addRemoveMode").get_attribute("value") == "1")
                Select(browser.find_element(By.NAME, "available")).select_by_visible_text("reader")
                browser.find_element(By.XPATH, "//button[contains(., 'Add')]").click()
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-8-inbox-recipients")
                browser.find_element(By.XPATH, "//button[contains(., 'OK')]").click()
                WebDriverWait(browser, PATIENCE).until(lambda b: "cmd=dest" in b.current_url)
                # Back on the destination page with what was chosen there and before.
                self.assertEqual(recipients(), ["Calendar Editors (group)", "reader"])
                self.assertTrue(browser.find_element(
                    By.CSS_SELECTOR, 'input[name="server_default"][value="false"]').is_selected())
                self.assertTrue(browser.find_element(By.CSS_SELECTOR, 'input[name="send_as"][value="shortcut"]').is_selected())
                self.assertTrue(browser.find_element(By.ID, "cleanupBox").is_selected())
                save(browser, "destinationForm")

                browser.get(page("dest"))
                self.assertEqual(Select(wait_for(browser, "destKind")).first_selected_option.get_attribute("value"),
                                 "courier")
                self.assertEqual(recipients(), ["Calendar Editors (group)", "reader"])
                self.assertTrue(browser.find_element(
                    By.CSS_SELECTOR, 'input[name="server_default"][value="false"]').is_selected())
                self.assertTrue(browser.find_element(By.CSS_SELECTOR, 'input[name="send_as"][value="shortcut"]').is_selected())
                self.assertTrue(browser.find_element(By.ID, "cleanupBox").is_selected())
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-9-inbox-reloaded")

                # The inbox destination's default settings.
                choose(browser, "server_default", "true")
                save(browser, "destinationForm")
                browser.get(page("dest"))
                self.assertEqual(Select(wait_for(browser, "destKind")).first_selected_option.get_attribute("value"),
                                 "courier")
                self.assertTrue(browser.find_element(
                    By.CSS_SELECTOR, 'input[name="server_default"][value="true"]').is_selected())
                self.assertEqual(recipients(), [])
                consoleharness.screenshot(browser, ARGS.screenshots, "destination-10-inbox-defaults")
            finally:
                browser.quit()
        self.assertEqual(server.exit_code, 0, server.errors())


if __name__ == "__main__":
    consoleharness.main(sys.modules[__name__])
