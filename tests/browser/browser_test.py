#!/usr/bin/python3
"""The console's pages in headless Chromium against lighttpd on loopback:
sign-in, the cookie a signed-in session needs, the pages showing what the
database holds, changes made through the pages seen with consolectl, a
download, hostile text shown as text, and a 10,000-client group.

    browser_test.py BUILD_DIR SOURCE_DIR [unittest arguments]

A failed test leaves a screenshot in BUILD_DIR/browser-screenshots/."""
import codecs
import datetime
import glob
import os
import re
import sqlite3
import sys
import time
import unittest
import urllib.parse

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select

from console_site import (HOSTILE_NAME, ODD_NAME, PASSWORD, ConsoleSite, accessibility_violations, sign_in,
                          sign_in_here, wait)
from selenium.webdriver.common.keys import Keys

BUILD_DIR = SOURCE_DIR = None
TIMEOUT_BODY = '<?xml version="1.0" encoding="UTF-8"?><Response>Timeout</Response>'


class BrowserTest(unittest.TestCase):
    site = None
    driver = None

    @classmethod
    def setUpClass(cls):
        cls.site = ConsoleSite(BUILD_DIR, SOURCE_DIR, clients=300, groups=3)
        cls.driver = cls.site.browser()
        # A console whose one group holds ten thousand clients.
        cls.big = ConsoleSite(BUILD_DIR, SOURCE_DIR, clients=10000, groups=1, one_group=True)

    @classmethod
    def tearDownClass(cls):
        cls.big.close()
        cls.site.close()

    def run(self, result=None):
        before = len(result.failures) + len(result.errors) if result else 0
        started = time.time()
        outcome = super().run(result)
        print("%s: %.1f s" % (self.id().split(".")[-1], time.time() - started), file=sys.stderr)
        if result and len(result.failures) + len(result.errors) > before and self.driver:
            folder = os.path.join(BUILD_DIR, "browser-screenshots")
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, self.id().split(".")[-1] + ".png")
            try:
                self.driver.save_screenshot(path)
                print("screenshot:", path, file=sys.stderr)
            except Exception as error:  # the browser itself may be gone
                print("no screenshot:", error, file=sys.stderr)
        return outcome

    def setUp(self):
        self.driver.delete_all_cookies()
        self.driver.get(self.site.page("signin.html"))
        self.driver.execute_script("sessionStorage.clear()")
        self.driver.get_log("browser")  # start each test with an empty log

    # Any console error of a test's pages fails it: a script error, an
    # unhandled rejection, a policy violation; and so does a serious or
    # critical accessibility violation of the page it ends on.
    def tearDown(self):
        self.assertEqual(self.console_errors(), [])
        if "/console/" in self.driver.current_url:
            self.assertEqual(accessibility_violations(self.driver), [])

    def signed_in(self, landing="clients.html", site=None):
        site = site or self.site
        sign_in(self.driver, site)
        wait(self.driver, EC.presence_of_element_located((By.ID, "signed-in-user")))
        wait(self.driver, EC.presence_of_element_located((By.CSS_SELECTOR, "body[data-ready]")))
        if landing != "overview.html":
            self.driver.get(site.page(landing))
            wait(self.driver, EC.presence_of_element_located((By.ID, "signed-in-user")))

    def change_clients(self, column, values):
        """Sets `column` of clients for this test: [(value, guid)]; the old
        values come back when the test ends."""
        path = os.path.join(self.site.root, "data/console.db")
        with sqlite3.connect(path) as db:
            old = [db.execute(f"SELECT {column}, guid FROM clients WHERE guid = ?", (g,)).fetchone()
                   for _, g in values]
            db.executemany(f"UPDATE clients SET {column} = ? WHERE guid = ?", values)

        def restore():
            with sqlite3.connect(path) as db:
                db.executemany(f"UPDATE clients SET {column} = ? WHERE guid = ?", old)
        self.addCleanup(restore)

    def confirm(self, accept):
        """The confirmation the page asks: its text; accepted or declined."""
        alert = wait(self.driver, EC.alert_is_present())
        text = alert.text
        if accept:
            alert.accept()
        else:
            alert.dismiss()
        return text

    def status_text(self):
        return self.driver.find_element(By.ID, "status").text

    def wait_status(self, pattern):
        wait(self.driver, lambda d: re.search(pattern, d.find_element(By.ID, "status").text))

    def console_errors(self):
        return [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]

    # Sign-in, right, wrong, locked out and signed out.
    def test_sign_in_and_out(self):
        sign_in(self.driver, self.site, password="wrong-password")
        self.wait_status("wrong")
        sign_in(self.driver, self.site)
        wait(self.driver, EC.url_contains("overview.html"))
        # The page fills in the user once its session has answered.
        user = wait(self.driver, EC.presence_of_element_located((By.ID, "signed-in-user")))
        self.assertEqual(user.text, "admin")
        cookies = self.driver.execute_cdp_cmd("Network.getAllCookies", {})["cookies"]
        cookie = next(c for c in cookies if c["name"] == "console_secret")
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie["sameSite"], "Strict")
        self.assertEqual(cookie["path"], "/cgi-bin/")
        self.assertFalse(self.driver.execute_script("return document.cookie.includes('console_secret')"))
        # A reload keeps the session (the key comes again with the cookie).
        self.driver.refresh()
        wait(self.driver, EC.presence_of_element_located((By.ID, "signed-in-user")))
        self.driver.find_element(By.ID, "sign-out").click()
        wait(self.driver, EC.url_contains("signin.html"))
        self.assertIn("signed out", self.status_text())
        self.driver.get(self.site.page("groups.html"))
        wait(self.driver, EC.url_contains("signin.html"))
        # Three failures lock the account out for this address, even for the
        # right password.
        for _ in range(3):
            sign_in(self.driver, self.site, user="lockme", password="wrong-password")
            self.wait_status("wrong")
        self.site.ctl("user", "add", "lockme", "--password-stdin", input=PASSWORD + "\n")
        sign_in(self.driver, self.site, user="lockme")
        self.wait_status("Too many failed sign-ins")
        events = self.site.ctl("events")
        self.assertIn("Administrator admin signed in from 127.0.0.1.", events)
        self.assertIn("A sign-in as admin from 127.0.0.1 failed.", events)
        self.assertIn("was refused: too many failed attempts.", events)
        self.assertIn("Administrator admin signed out.", events)

    # The sign-in page shows its own reasons only; a page left by signing
    # out does not come back with its data.
    def test_sign_in_reasons_and_back_after_sign_out(self):
        for query, shown in (("?reason=ended", "Your session has ended. Please sign in again."),
                             ("?reason=signedout", "You have signed out."),
                             ("?reason=Call+the+help+desk+and+give+your+password", ""),
                             ("?reason=constructor", "")):
            with self.subTest(query=query):
                self.driver.get(self.site.page("signin.html" + query))
                wait(self.driver, EC.presence_of_element_located((By.ID, "user")))
                self.assertEqual(self.status_text(), shown)
        self.signed_in("groups.html")
        wait(self.driver, lambda d: d.find_elements(By.CSS_SELECTOR, "main li, main tr"))
        self.driver.find_element(By.ID, "sign-out").click()
        wait(self.driver, EC.url_contains("signin.html"))
        self.driver.back()
        wait(self.driver, EC.url_contains("signin.html"))
        self.assertEqual(self.driver.find_elements(By.ID, "signed-in-user"), [])
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "main[id^='page-']"), [])

    # A signed-in session's number without its cookie gets the time-out reply.
    def test_session_number_alone_times_out(self):
        headers, body = self.site.http("signin.cgi", {"req": "signin", "user": "admin", "password": PASSWORD})
        session = re.search(r"<Session>(\d+)</Session>", body).group(1)
        secret = re.search(r"console_secret=([0-9a-f]{64})", headers["Set-Cookie"]).group(1)
        fields = {"req": "ShowSubGroupsForGroup", "session": session,
                  "xml": "<r><GroupID>0</GroupID><ShowSubgroup>0</ShowSubgroup></r>"}
        self.assertEqual(self.site.http("hubdesk.cgi", fields)[1], TIMEOUT_BODY)
        self.assertIn("<subgroups>", self.site.http("hubdesk.cgi", fields, "console_secret=" + secret)[1])
        self.assertEqual(self.site.http("signin.cgi", {"req": "sessionkey", "session": session})[1], TIMEOUT_BODY)

    # The pages show what the database holds.
    def test_pages_show_the_database(self):
        data = self.site.export()
        self.signed_in("groups.html")
        wait(self.driver, EC.presence_of_element_located((By.CSS_SELECTOR, "#group-tree .node")))
        shown = [n.text for n in self.driver.find_elements(By.CSS_SELECTOR, "#group-tree .node")]
        self.assertEqual(sorted(shown), sorted(g["name"] for g in data["groups"]))
        policy = next(p["name"] for p in data["policies"] if p["id"] == data["groups"][0]["policy"])
        # The group's details come with a request of their own.
        wait(self.driver, EC.text_to_be_present_in_element((By.ID, "detail-policy"), policy))
        self.assertEqual(self.driver.find_element(By.ID, "detail-policy").text, policy)
        self.driver.get(self.site.page("clients.html"))
        self.wait_status(r"^\d+ clients\.$")
        self.assertEqual(self.status_text(), "%d clients." % len(data["clients"]))
        first = self.driver.find_elements(By.CSS_SELECTOR, "#client-table tbody tr")[0]
        client = next(c for c in data["clients"] if c["guid"] == first.get_attribute("data-key"))
        cells = [td.text for td in first.find_elements(By.TAG_NAME, "td")][1:]
        self.assertEqual(cells[0], client["computerName"])
        self.assertEqual(cells[3], client["domainName"])
        # The client's status page, opened from its name.
        if os.environ.get("CONSOLE_SCREENSHOTS"):
            for row in self.driver.find_elements(By.CSS_SELECTOR, "#client-table tbody tr")[1:4]:
                row.find_element(By.CSS_SELECTOR, "input[type=checkbox]").click()
            self.driver.save_screenshot(os.path.join(os.environ["CONSOLE_SCREENSHOTS"], "client-list.png"))
        first.find_element(By.TAG_NAME, "a").click()
        wait(self.driver, EC.presence_of_element_located((By.CSS_SELECTOR, "#client-status td")))
        field = lambda name: self.driver.find_element(By.CSS_SELECTOR, f'#client-status td[data-field="{name}"]').text
        self.assertEqual(field("ComputerName"), client["computerName"])
        self.assertEqual(field("Domain"), client["domainName"])
        self.assertEqual(field("MacId1"), next(m for m in client["macAddresses"] if m))
        self.assertEqual(field("Group"), next(g["name"] for g in data["groups"] if g["id"] == client["group"]))
        self.assertEqual(self.console_errors(), [])

    # The page's cipher produces exactly what consolectl (the programs' own
    # C++) produces for the same document and key.
    def test_page_cipher_matches_the_programs(self):
        self.signed_in("groups.html")
        documents = ["<Group><GroupName>a</GroupName></Group>", "x" * 7, "y" * 8,
                     "<r>\u00e9\u4e2d\U0001f600 +%&=</r>", "<r>" + "z" * 3000 + "</r>"]
        key = self.site.ctl("key", "show").strip()
        for document in documents:
            expected = self.site.ctl("encrypt", "--form", document).strip()
            got = self.driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "import('/console/kit/cipher.js').then(m => done('exml=' + m.encryptedParam(arguments[0], arguments[1])));",
                key, document)
            self.assertEqual(got, expected, document[:40])

    # A policy applied and a group administrator unassigned and assigned
    # again through the group page.
    def test_group_policy_and_administrators(self):
        data = self.site.export()
        admin = data["administrators"][0]
        group = next(g for g in data["groups"] if g["id"] == admin["groups"][0])
        policy = next(p for p in data["policies"] if p["id"] != group["policy"])
        self.signed_in("groups.html")
        node = f'#group-tree .node[data-group-id="{group["id"]}"]'
        wait(self.driver, EC.element_to_be_clickable((By.CSS_SELECTOR, node))).click()
        Select(self.driver.find_element(By.ID, "policy")).select_by_value(str(policy["id"]))
        self.driver.find_element(By.ID, "apply-policy").click()
        self.wait_status("Apply policy: done")
        after = {g["id"]: g for g in self.site.export()["groups"]}
        self.assertEqual(after[group["id"]]["policy"], policy["id"])
        wait(self.driver, EC.element_to_be_clickable((By.CSS_SELECTOR, node))).click()
        listed = wait(self.driver, EC.presence_of_element_located((By.CSS_SELECTOR, "#group-admins li")))
        self.assertIn(admin["name"], listed.text)
        listed.find_element(By.CSS_SELECTOR, "button.unassign").click()
        self.wait_status("Unassign: done")
        admins = {a["guid"]: a for a in self.site.export()["administrators"]}
        self.assertNotIn(group["id"], admins[admin["guid"]]["groups"])
        wait(self.driver, EC.element_to_be_clickable((By.CSS_SELECTOR, node))).click()
        Select(self.driver.find_element(By.ID, "group-admin")).select_by_value(admin["guid"])
        self.driver.find_element(By.ID, "assign-admin").click()
        self.wait_status("Assign: done")
        admins = {a["guid"]: a for a in self.site.export()["administrators"]}
        self.assertIn(group["id"], admins[admin["guid"]]["groups"])

    # A feature setting saved through the settings page is what the page
    # shows after a reload; a value the program refuses says so.
    def test_settings_saved(self):
        self.signed_in("settings.html")
        box = lambda: wait(self.driver, EC.presence_of_element_located(
            (By.CSS_SELECTOR, "#settings-tuneup input[name=RegistryCleanup]")))
        before = box().is_selected()
        box().click()
        self.driver.find_element(By.CSS_SELECTOR, "#settings-tuneup button.save").click()
        self.wait_status("Tune-up: saved")
        self.driver.refresh()
        self.assertEqual(box().is_selected(), not before)
        # The on-demand scan settings, element values and attributes alike.
        for name, value in (("ScanType", "2"), ("ScanMode.scanPackedFile", "1")):
            field = wait(self.driver, EC.presence_of_element_located(
                (By.CSS_SELECTOR, f'#settings-scan input[name="{name}"]')))
            field.clear()
            field.send_keys(value)
        self.driver.find_element(By.CSS_SELECTOR, "#settings-scan button.save").click()
        self.wait_status("On-demand scan: saved")
        self.driver.refresh()
        shown = lambda name: wait(self.driver, EC.presence_of_element_located(
            (By.CSS_SELECTOR, f'#settings-scan input[name="{name}"]'))).get_attribute("value")
        self.assertEqual((shown("ScanType"), shown("ScanMode.scanPackedFile")), ("2", "1"))
        vendor = wait(self.driver, EC.presence_of_element_located(
            (By.CSS_SELECTOR, "#settings-vulnscan input[name=VendorType]")))
        vendor.clear()
        vendor.send_keys("4")
        self.driver.find_element(By.CSS_SELECTOR, "#settings-vulnscan button.save").click()
        self.wait_status("Vulnerability scan: refused")
        # Out of range, and emptied, values are refused at their field before
        # anything is sent; the stored values stay.
        self.assertEqual(vendor.get_attribute("aria-invalid"), "true")
        self.assertIn("from 1 to 3", self.driver.find_element(
            By.ID, vendor.get_attribute("aria-describedby")).text)
        priority = self.driver.find_element(By.CSS_SELECTOR, "#settings-scan input[name=ScanPriority]")
        priority.clear()
        self.driver.find_element(By.CSS_SELECTOR, "#settings-scan button.save").click()
        self.wait_status("On-demand scan: refused: check the marked values")
        self.driver.refresh()
        self.assertEqual((shown("ScanType"), shown("ScanMode.scanPackedFile")), ("2", "1"))
        self.assertNotEqual(shown("ScanPriority"), "")

    # The inventory page lists the computers with an inventory and shows one
    # computer's details.
    def test_inventory(self):
        data = self.site.export()
        self.signed_in("inventory.html")
        self.wait_status(r"^\d+ computers\.$")
        self.assertEqual(self.status_text(), "%d computers." % len(data["clients"]))
        having = {entry["guid"] for entry in data["inventory"]}
        row = next(r for r in self.driver.find_elements(By.CSS_SELECTOR, "#asset-clients tbody tr")
                   if r.get_attribute("data-key") in having)
        row.find_element(By.CSS_SELECTOR, "input[type=checkbox]").click()
        name = row.find_elements(By.TAG_NAME, "td")[1].text
        wait(self.driver, lambda d: name in d.find_element(By.ID, "asset-details").text)
        self.assertIn("ComputerName " + name, self.driver.find_element(By.ID, "asset-details").text)
        self.assertEqual(self.console_errors(), [])

    # The bandwidth limit saved through the install settings page reaches
    # the agents' configuration file.
    def test_install_settings(self):
        self.signed_in("install.html")
        box = wait(self.driver, EC.presence_of_element_located((By.ID, "bandwidth-on")))
        if not box.is_selected():
            box.click()
        value = self.driver.find_element(By.ID, "bandwidth")
        value.clear()
        value.send_keys("333")
        self.driver.find_element(By.ID, "save-install").click()
        self.wait_status("Install settings saved")
        with open(os.path.join(self.site.root, "clientbuild/clagnt.ini"), "rb") as ini:
            raw = ini.read()
        text = raw.decode("utf-16") if raw.startswith(codecs.BOM_UTF16_LE) else raw.decode("latin-1")
        self.assertIn("BANDWIDTH=333", text.replace(" ", ""))
        self.driver.refresh()
        wait(self.driver, lambda d: d.find_element(By.ID, "bandwidth").get_attribute("value") == "333")

    # Exclusions of directory synchronisation saved and shown again.
    def test_directory_exclusions(self):
        self.signed_in("directory.html")
        wait(self.driver, EC.presence_of_element_located((By.ID, "exclusion-value")))
        for kind, value in (("0", "<b>LAB-PC</b>"), ("1", "10.1.2.3"), ("2", "10.0.0.1-10.0.0.9")):
            Select(self.driver.find_element(By.ID, "exclusion-type")).select_by_value(kind)
            self.driver.find_element(By.ID, "exclusion-value").send_keys(value)
            self.driver.find_element(By.ID, "add-exclusion").click()
        self.driver.find_element(By.ID, "save-exclusions").click()
        self.wait_status("Exclusions saved")
        self.driver.refresh()
        wait(self.driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#exclusions tr")) == 3)
        texts = [r.text for r in self.driver.find_elements(By.CSS_SELECTOR, "#exclusions tr")]
        self.assertIn("<b>LAB-PC</b>", texts[0])
        self.assertIn("10.0.0.1-10.0.0.9", texts[2])
        wait(self.driver, EC.text_to_be_present_in_element((By.ID, "synced-groups"), "No group is synchronised."))
        self.assertEqual(self.console_errors(), [])

    # A client moved to another group through the client list.
    def test_client_moved(self):
        self.signed_in()
        self.wait_status(r"^\d+ clients\.$")
        row = self.driver.find_elements(By.CSS_SELECTOR, "#client-table tbody tr")[0]
        guid = row.get_attribute("data-key")
        before = next(c for c in self.site.export()["clients"] if c["guid"] == guid)["group"]
        target = next(g["id"] for g in self.site.export()["groups"] if g["id"] not in (before, 1))
        row.find_element(By.CSS_SELECTOR, "input[type=checkbox]").click()
        Select(self.driver.find_element(By.ID, "move-clients-target")).select_by_value(str(target))
        self.driver.find_element(By.ID, "move-clients").click()
        self.wait_status("1 clients moved")
        self.assertEqual(next(c for c in self.site.export()["clients"] if c["guid"] == guid)["group"], target)

    # A temporary access code made on the status page is this console's code
    # for that client.
    def test_temporary_access_code(self):
        self.signed_in()
        self.wait_status(r"^\d+ clients\.$")
        row = self.driver.find_elements(By.CSS_SELECTOR, "#client-table tbody tr")[1]
        guid = row.get_attribute("data-key")
        row.find_element(By.TAG_NAME, "a").click()
        wait(self.driver, EC.element_to_be_clickable((By.ID, "generate-code")))
        # Only the durations the console makes codes for are offered.
        for field in ("access-duration", "access-activation"):
            self.assertEqual([o.get_attribute("value") for o in Select(
                self.driver.find_element(By.ID, field)).options],
                ["15", "30", "45", "60", "90", "120", "150", "180", "240", "300"])
        self.assertEqual(Select(self.driver.find_element(By.ID, "access-duration")).first_selected_option.text,
                         "1 hour")
        self.driver.find_element(By.ID, "generate-code").click()
        self.wait_status("Code generated")
        code = self.driver.find_element(By.ID, "access-code").text
        self.assertRegex(code, r"^\S+$")
        self.site.ctl("access-code", "verify", guid, code)  # raises unless it verifies
        # A duration the console refuses (an empty code in the answer) is
        # no success, and the old code is gone.
        self.driver.execute_script(
            "const s = document.getElementById('access-duration');"
            "s.append(new Option('20', '20')); s.value = '20';")
        self.driver.find_element(By.ID, "generate-code").click()
        self.wait_status("No code was generated")
        self.assertIn("error", self.driver.find_element(By.ID, "status").get_attribute("class"))
        self.assertEqual(self.driver.find_element(By.ID, "access-code").text, "")

    # DLP scan settings: an exclusion added and a file category's status
    # changed, saved and shown again.
    def test_dlp_settings(self):
        self.signed_in("dlp.html")
        wait(self.driver, EC.presence_of_element_located((By.CSS_SELECTOR, "#dlp-settings li")))
        self.driver.find_element(By.CSS_SELECTOR, "button.add-exclusion").click()
        field = wait(self.driver, EC.presence_of_element_located(
            (By.CSS_SELECTOR, '[data-element="Exclusions"] input[name="Exclusion"]')))
        field.send_keys("C:\\Private & <secret>")
        field.send_keys("\t")
        statuses = self.driver.find_elements(By.CSS_SELECTOR, '[data-element="DlpFileCat"] input[name="Status"]')
        new_status = None
        if statuses:
            new_status = "0" if statuses[0].get_attribute("value") == "1" else "1"
            statuses[0].clear()
            statuses[0].send_keys(new_status + "\t")
        self.driver.find_element(By.ID, "save-dlp").click()
        self.wait_status("DLP scan settings saved")
        self.driver.refresh()
        field = wait(self.driver, EC.presence_of_element_located(
            (By.CSS_SELECTOR, '[data-element="Exclusions"] input[name="Exclusion"]')))
        values = [f.get_attribute("value") for f in self.driver.find_elements(
            By.CSS_SELECTOR, '[data-element="Exclusions"] input[name="Exclusion"]')]
        self.assertIn("C:\\Private & <secret>", values)
        if new_status is not None:
            self.assertEqual(self.driver.find_elements(
                By.CSS_SELECTOR, '[data-element="DlpFileCat"] input[name="Status"]')[0].get_attribute("value"), new_status)
        self.assertEqual(self.console_errors(), [])

    # A group created, renamed, moved and deleted through the page.
    def test_group_lifecycle(self):
        self.signed_in("groups.html")
        wait(self.driver, EC.presence_of_element_located((By.CSS_SELECTOR, "#group-tree .node")))
        groups = lambda: {g["name"]: g for g in self.site.export()["groups"]}
        name = self.driver.find_element(By.ID, "group-name")
        name.clear()
        name.send_keys("Made in the browser")
        self.driver.find_element(By.ID, "create-group").click()
        self.wait_status("Create: done")
        made = groups()["Made in the browser"]
        self.assertEqual(made["parent"], 1)
        node = f'#group-tree .node[data-group-id="{made["id"]}"]'
        wait(self.driver, EC.element_to_be_clickable((By.CSS_SELECTOR, node))).click()
        name = self.driver.find_element(By.ID, "group-name")
        name.clear()
        name.send_keys("Renamed <b>&amp;")
        self.driver.find_element(By.ID, "rename-group").click()
        self.wait_status("Rename: done")
        self.assertIn("Renamed <b>&amp;", groups())
        self.assertEqual(self.driver.find_element(By.ID, "detail-name").text, "Renamed <b>&amp;")
        target = next(g for g in self.site.export()["groups"] if g["parent"] == 1 and g["id"] != made["id"])
        Select(self.driver.find_element(By.ID, "move-target")).select_by_value(str(target["id"]))
        self.driver.find_element(By.ID, "move-group").click()
        self.wait_status("Move: done")
        self.assertEqual(groups()["Renamed <b>&amp;"]["parent"], target["id"])
        self.driver.find_element(By.ID, "delete-group").click()
        wait(self.driver, EC.alert_is_present()).accept()
        self.wait_status("Delete: done")
        self.assertNotIn("Renamed <b>&amp;", groups())

    # An action sent to two selected clients reaches the agent server.
    def test_action_reaches_the_outbox(self):
        self.signed_in()
        self.wait_status(r"^\d+ clients\.$")
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#client-table tbody tr")[:2]
        guids = [r.get_attribute("data-key") for r in rows]
        for row in rows:
            row.find_element(By.CSS_SELECTOR, "input[type=checkbox]").click()
        Select(self.driver.find_element(By.ID, "action")).select_by_value("update")
        before = len(self.site.outbox())
        # Sending to several clients is confirmed, naming the count and the
        # group; declined, nothing is sent.
        self.driver.find_element(By.ID, "send-action").click()
        self.assertEqual(self.confirm(False), "Update: send to 2 clients selected in All groups and its sub-groups?")
        self.assertEqual(len(self.site.outbox()), before)
        self.driver.find_element(By.ID, "send-action").click()
        self.confirm(True)
        self.wait_status("Update: sent")
        self.assertIn("Update sent to 2 clients", self.driver.find_element(By.ID, "action-result").text)
        added = self.site.outbox()[before:]
        self.assertEqual(len(added), 1, added)
        self.assertEqual(added[0]["command"], 3)
        self.assertEqual(added[0]["user"], "admin")
        self.assertEqual(sorted(t["guid"] for t in added[0]["targets"]), sorted(guids))
        # An update for every eligible client of the first group.
        Select(self.driver.find_element(By.ID, "group-action")).select_by_value("update")
        self.driver.find_element(By.ID, "send-group").click()
        self.assertEqual(self.confirm(True), "Update: %d clients in All groups and its sub-groups? Clients it does"
                         " not apply to are left out." % len(self.site.export()["clients"]))
        self.wait_status("Sent to the group")
        self.assertEqual(self.site.outbox()[-1]["command"], 3)
        self.assertGreater(len(self.site.outbox()[-1]["targets"]), 2)
        # Patches installed on the two selected clients.
        before = len(self.site.outbox())
        self.driver.find_element(By.ID, "install-patches").click()
        self.assertIn("on 2 clients selected", self.confirm(True))
        self.wait_status("Patch installation ordered for 2 clients")
        added = self.site.outbox()[before:]
        self.assertEqual(len(added), 1, added)
        self.assertEqual(sorted(t["guid"] for t in added[0]["targets"]), sorted(guids))

    # Remote deployment: two loopback addresses queued through the page, and
    # the installer's progress shown as it goes (nothing listens there, so
    # both end failed).
    def test_remote_deployment_progress(self):
        self.signed_in("deploy.html")
        wait(self.driver, EC.presence_of_element_located((By.ID, "install-status")))
        Select(self.driver.find_element(By.ID, "deploy-mode")).select_by_value("ip")
        self.driver.find_element(By.ID, "deploy-start-ip").send_keys("127.0.0.1")
        self.driver.find_element(By.ID, "deploy-end-ip").send_keys("127.0.0.2")
        self.driver.find_element(By.ID, "deploy-user").send_keys("installer")
        self.driver.find_element(By.ID, "deploy-password").send_keys("install-pass")
        Select(self.driver.find_element(By.ID, "deploy-group")).select_by_value("2")
        self.driver.find_element(By.ID, "start-install").click()
        self.wait_status("Installation started")
        # Read in one script: the table is redrawn while the page polls.
        rows = lambda: self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#install-status tbody tr'),"
            " tr => Array.from(tr.cells).map(td => td.textContent))")
        wait(self.driver, lambda d: len(rows()) == 2)
        group = next(g["name"] for g in self.site.export()["groups"] if g["id"] == 2)
        self.assertEqual(sorted(r[0] for r in rows()), ["127.0.0.1", "127.0.0.2"])
        self.assertEqual({r[5] for r in rows()}, {group})
        wait(self.driver, lambda d: all(r[3] == "Failed" for r in rows()), 60)
        # The error by its name, and what to check.
        self.assertEqual({r[4] for r in rows()}, {"Network path not found (53)"})
        self.assertIn("Check that the machine is switched on",
                      self.driver.find_element(By.ID, "install-advice").text)
        # The installer's state is polled apart from the rows.
        wait(self.driver, EC.text_to_be_present_in_element((By.ID, "installer-state"), "not running"))
        # The installer's rows are not chosen one by one: no check boxes.
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#install-status input"), [])
        # Run again names what it queued, and the machines go through the
        # installer once more (pending, then failed again, at a later time).
        self.driver.find_element(By.ID, "rerun-install").click()
        self.wait_status("Run again finished: 2 failed")
        self.assertTrue(all(r[3] == "Failed" for r in rows()))
        if os.environ.get("CONSOLE_SCREENSHOTS"):
            self.driver.save_screenshot(os.path.join(os.environ["CONSOLE_SCREENSHOTS"], "remote-deployment.png"))

    # The client list download is saved and decodes to the listed clients.
    def test_download_saved_and_decoded(self):
        for old in glob.glob(os.path.join(self.site.downloads, "*")):
            os.remove(old)
        self.signed_in()
        self.wait_status(r"^\d+ clients\.$")
        self.driver.find_element(By.ID, "download-list").click()
        wait(self.driver, lambda d: [p for p in glob.glob(os.path.join(self.site.downloads, "*.csv"))])
        time.sleep(0.5)
        path = glob.glob(os.path.join(self.site.downloads, "*.csv"))[0]
        raw = open(path, "rb").read()
        self.assertTrue(raw.startswith(codecs.BOM_UTF16_LE))
        text = raw.decode("utf-16")
        some = self.site.export()["clients"][5]["computerName"]
        self.assertIn(some, text)

    # A client whose name is markup is shown as text: no dialog, no error.
    def test_hostile_name_is_text(self):
        self.signed_in()
        self.wait_status(r"^\d+ clients\.$")
        self.driver.find_element(By.CSS_SELECTOR, "#client-table th[data-column='0']").click()
        row = wait(self.driver, EC.presence_of_element_located(
            (By.CSS_SELECTOR, f'#client-table tr[data-key="{self.site.hostile_guid}"]')))
        self.assertEqual(row.find_elements(By.TAG_NAME, "td")[1].text, HOSTILE_NAME)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#client-table img"), [])
        # And on the client's own status page.
        row.find_element(By.TAG_NAME, "a").click()
        cell = wait(self.driver, EC.presence_of_element_located(
            (By.CSS_SELECTOR, '#client-status td[data-field="ComputerName"]')))
        self.assertEqual(cell.text, HOSTILE_NAME)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "main img"), [])
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        self.assertEqual(self.console_errors(), [])

    # The inventory list shows the names as stored, whatever the programs'
    # escaping wrote; no dialog, no error.
    def test_hostile_names_on_the_inventory(self):
        self.signed_in("inventory.html")
        self.wait_status(r"^\d+ computers\.$")
        self.driver.find_element(By.CSS_SELECTOR, "#asset-clients th[data-column='0']").click()
        for guid, name in ((self.site.hostile_guid, HOSTILE_NAME), (self.site.odd_guid, ODD_NAME)):
            with self.subTest(name=name):
                row = wait(self.driver, EC.presence_of_element_located(
                    (By.CSS_SELECTOR, f'#asset-clients tr[data-key="{guid}"]')))
                self.assertEqual(row.find_elements(By.TAG_NAME, "td")[1].text, name)
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "main img"), [])
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        self.assertEqual(self.console_errors(), [])

    # A page opened without a session goes to the sign-in and, signed in,
    # comes back to that page with its query; a link cannot send the
    # sign-in anywhere else.
    def test_sign_in_returns_to_the_page_asked_for(self):
        guid = self.site.export()["clients"][3]["guid"]
        self.driver.get(self.site.page("status.html?guid=" + guid))
        wait(self.driver, EC.url_contains("signin.html"))
        sign_in_here(self.driver)
        wait(self.driver, EC.url_contains("status.html"))
        cell = wait(self.driver, EC.presence_of_element_located(
            (By.CSS_SELECTOR, '#client-status td[data-field="ComputerName"]')))
        self.assertEqual(cell.text, self.site.export()["clients"][3]["computerName"])
        for bad in ("https://example.invalid/", "//example.invalid/x.html", "javascript:alert(1)",
                    "signin.html", "../cgi-bin/hubdesk.cgi"):
            with self.subTest(next=bad):
                self.driver.execute_script("sessionStorage.clear()")
                self.driver.get(self.site.page("signin.html?next=" + urllib.parse.quote(bad, safe="")))
                sign_in_here(self.driver)
                wait(self.driver, EC.url_contains("overview.html"))

    # Date columns sort by time, not as text: 05:18 AM before 04:48 PM of
    # the same day.
    def test_date_columns_sort_by_time(self):
        with sqlite3.connect(os.path.join(self.site.root, "data/console.db")) as db:
            early_pm, early_am = [r[0] for r in db.execute(
                "SELECT guid FROM clients WHERE install_flags & 1 AND last_scan_time <> '' LIMIT 2")]
        self.change_clients("last_scan_time", [("2001-01-01 16:48:42.000", early_pm),
                                              ("2001-01-01 05:18:45.000", early_am)])
        self.signed_in()
        self.wait_status(r"^\d+ clients\.$")
        column = next(i for i, th in enumerate(self.driver.find_elements(By.CSS_SELECTOR, "#client-table th"))
                      if th.text.startswith("Last scan"))
        self.driver.find_elements(By.CSS_SELECTOR, "#client-table th")[column].click()
        cells = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#client-table tbody tr'),"
            " tr => [tr.dataset.key, tr.cells[arguments[0]].textContent])", column)
        keys = [k for k, _ in cells]
        self.assertLess(keys.index(early_am), keys.index(early_pm))
        shown = [datetime.datetime.strptime(t, "%m/%d/%Y [%I:%M:%S %p]") for _, t in cells if t != "N/A"]
        self.assertEqual(shown, sorted(shown))

    # The installer log is offered only where it can be shown: a log file
    # there without the client's log gives no button and no error; a
    # client's own log is shown.
    def test_installer_log_offered_only_when_shown(self):
        data = self.site.export()["clients"]
        without, with_log = data[20]["guid"], data[21]["guid"]
        logs = os.path.join(self.site.root, "installerlogs")
        os.makedirs(logs, exist_ok=True)
        for name, text in (("InstAct.lst", "default log"), ("own.log", "Copied files.\nService <started>.")):
            with open(os.path.join(logs, name), "wb") as f:
                f.write(text.encode("utf-16-le"))
        self.change_clients("install_flags", [(0, without), (0, with_log)])
        self.change_clients("installer_log_sent", [(0, without), (1, with_log)])
        self.change_clients("installer_log_name", [("", without), ("own.log", with_log)])
        self.signed_in("status.html?guid=" + without)
        wait(self.driver, EC.presence_of_element_located((By.ID, "remote-uninstall")))
        self.wait_status("^Status of ")
        self.assertEqual(self.driver.find_elements(By.ID, "show-installer-log"), [])
        self.driver.get(self.site.page("status.html?guid=" + with_log))
        wait(self.driver, EC.element_to_be_clickable((By.ID, "show-installer-log"))).click()
        self.assertIn("Service <started>.", self.driver.find_element(By.ID, "installer-log").text)

    # The client list filtered (every word found in some column), paged by
    # first, last, a page number and a page size, and selected honestly:
    # the count names what an action gets, and the filter drops a selected
    # row it hides.
    def test_filter_paging_and_selection(self):
        clients = self.site.export()["clients"]
        wanted = [c["guid"] for c in clients
                  if "ws-" in c["computerName"].lower() and "corp" in c["domainName"].lower()]
        self.signed_in()
        self.wait_status(r"^\d+ clients\.$")
        css = lambda s: self.driver.find_element(By.CSS_SELECTOR, s)
        pager = lambda: css("#client-table").find_element(By.XPATH, "ancestor::div[@class='datatable']").find_element(
            By.CLASS_NAME, "pager").text
        Select(css("#client-table-page-size")).select_by_value("25")
        css(".datatable .last").click()
        last = (len(clients) + 24) // 25
        self.assertEqual(css("#client-table-page").get_attribute("value"), str(last))
        page = css("#client-table-page")
        page.clear()
        page.send_keys("2\n")
        self.assertEqual(pager(), "Clients 26-50 of %d" % len(clients))
        css(".datatable .first").click()
        css("#client-table thead input[type=checkbox]").click()
        self.assertEqual(css(".selection-count").text, "25 of %d selected" % len(clients))
        css("#client-table-filter").send_keys("WS-  corp")
        wait(self.driver, lambda d: "filtered" in pager())
        self.assertEqual(pager(), "Clients 1-%d of %d (filtered from %d)" % (min(25, len(wanted)), len(wanted), len(clients)))
        keys = {r.get_attribute("data-key") for r in self.driver.find_elements(By.CSS_SELECTOR, "#client-table tbody tr")}
        self.assertLessEqual(keys, set(wanted))
        kept = int(css(".selection-count").text.split()[0])
        self.assertLessEqual(kept, 25)
        css(".select-matching").click()
        self.assertEqual(css(".selection-count").text, "%d of %d selected" % (len(wanted), len(wanted)))
        Select(css("#action")).select_by_value("update")
        before = len(self.site.outbox())
        css("#send-action").click()
        self.assertIn("send to %d clients selected" % len(wanted), self.confirm(True))
        self.wait_status("Update: sent")
        self.assertIn("Update sent to %d clients" % len(wanted), self.driver.find_element(By.ID, "action-result").text)
        # The agent server queues no second update for a client that has one
        # waiting (an earlier test updates whole groups): what it queued is
        # among the filtered clients.
        added = self.site.outbox()[before:]
        self.assertEqual({a["command"] for a in added}, {3})
        self.assertLessEqual({t["guid"] for a in added for t in a["targets"]}, set(wanted))

    # The overview, the first page after sign-in: the clients by status and
    # antivirus as the database holds them, each number opening the list
    # filtered to exactly those clients; the installer's state.
    def test_overview(self):
        clients = self.site.export()["clients"]
        self.signed_in("overview.html")
        self.wait_status(r"^[\d,]+ clients\.$")
        figures = {dt.text: dd for dt, dd in zip(
            self.driver.find_elements(By.CSS_SELECTOR, "#client-figures dt"),
            self.driver.find_elements(By.CSS_SELECTOR, "#client-figures dd"))}
        self.assertEqual(figures["All clients"].text, str(len(clients)))
        self.assertIn("Online", figures)
        online = int(figures["Online"].text.replace(",", ""))
        figures["Online"].find_element(By.TAG_NAME, "a").click()
        wait(self.driver, EC.url_contains("clients.html"))
        self.wait_status(r"^\d+ clients\.$")
        pager = wait(self.driver, lambda d: "filtered" in d.find_element(By.CLASS_NAME, "pager").text
                     and d.find_element(By.CLASS_NAME, "pager").text)
        self.assertIn("of %d (filtered from %d)" % (online, len(clients)), pager)
        shown = self.driver.execute_script(
            "const i = Array.from(document.querySelectorAll('#client-table th')).findIndex("
            " th => th.textContent.startsWith('Status'));"
            " return Array.from(document.querySelectorAll('#client-table tbody tr'), tr => tr.cells[i].textContent)")
        self.assertEqual(set(shown), {"Online"})
        self.driver.back()
        wait(self.driver, EC.presence_of_element_located((By.ID, "installer-figures")))
        self.assertIn("The installer is", self.driver.find_element(By.ID, "installer-figures").text)

    # A client's own page: the list's actions for this client alone, and a
    # link to its inventory, which opens with its details.
    def test_client_page_actions_and_inventory(self):
        client = self.site.export()["clients"][7]
        self.signed_in("status.html?guid=" + client["guid"])
        wait(self.driver, EC.text_to_be_present_in_element((By.TAG_NAME, "h1"), client["computerName"]))
        # A command no other test sends, so none is waiting for this client.
        Select(self.driver.find_element(By.ID, "client-action")).select_by_value("tuneup")
        before = len(self.site.outbox())
        self.driver.find_element(By.ID, "send-client-action").click()
        self.wait_status("Tune-up: sent")
        added = self.site.outbox()[before:]
        self.assertEqual(len(added), 1, added)
        self.assertEqual([t["guid"] for t in added[0]["targets"]], [client["guid"]])
        self.driver.find_element(By.ID, "client-inventory").click()
        wait(self.driver, EC.url_contains("inventory.html"))
        wait(self.driver, lambda d: d.find_element(By.ID, "asset-details").text.strip())

    # A button is busy while its request runs, and the old message goes
    # when it starts.
    def test_busy_button_and_old_message_cleared(self):
        self.signed_in()
        self.wait_status(r"^\d+ clients\.$")
        self.driver.find_element(By.CSS_SELECTOR, "#client-table tbody input[type=checkbox]").click()
        busy = self.driver.execute_script(
            "const b = document.getElementById('send-action'); b.click();"
            " return [b.disabled, b.getAttribute('aria-busy'), document.getElementById('status').textContent]")
        self.assertEqual(busy, [True, "true", ""])
        self.wait_status(": sent")
        self.assertFalse(self.driver.find_element(By.ID, "send-action").get_attribute("aria-busy"))

    # Every page, wide and 360 px narrow: no serious or critical
    # accessibility violation, a heading, no sideways scrolling of the page,
    # and Sign out on the screen.
    def test_every_page_accessible_wide_and_narrow(self):
        guid = self.site.export()["clients"][0]["guid"]
        pages = ["overview.html", "groups.html", "clients.html", "deploy.html", "settings.html", "dlp.html", "inventory.html",
                 "directory.html", "install.html", "status.html?guid=" + guid]
        self.signed_in()
        try:
            for width in (1366, 360):
                self.driver.set_window_size(width, 900)
                for page in ["signin.html"] + pages:
                    with self.subTest(page=page, width=width):
                        self.driver.get(self.site.page(page))
                        if page != "signin.html":
                            wait(self.driver, EC.presence_of_element_located((By.CSS_SELECTOR, "body[data-ready]")))
                        self.assertEqual(accessibility_violations(self.driver), [])
                        self.assertEqual(len(self.driver.find_elements(By.TAG_NAME, "h1")), 1)
                        # No script value shown as text.
                        self.assertNotIn("[object ", self.driver.find_element(By.TAG_NAME, "body").text)
                        wide, seen = self.driver.execute_script(
                            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
                        self.assertLessEqual(wide, seen)
                        if page != "signin.html":
                            right = self.driver.execute_script(
                                "return document.getElementById('sign-out').getBoundingClientRect().right")
                            self.assertLessEqual(right, seen)
        finally:
            self.driver.set_window_size(1400, 1000)

    # The group tree and the sort headers by keyboard alone: one tree item
    # in the tab order, arrows move and open and close, Enter chooses; a
    # sort header is a button whose column says its order, and focus shows.
    def test_keyboard_tree_and_sort_headers(self):
        self.signed_in("groups.html")
        wait(self.driver, EC.presence_of_element_located((By.CSS_SELECTOR, "#group-tree [role=treeitem]")))
        items = self.driver.find_elements(By.CSS_SELECTOR, "#group-tree [role=treeitem]")
        self.assertEqual([i.get_attribute("tabindex") for i in items].count("0"), 1)
        root = items[0]
        root_id = root.find_element(By.CSS_SELECTOR, ".node").get_attribute("data-group-id")
        self.assertEqual(root.get_attribute("aria-expanded"), "true")
        self.driver.execute_script("arguments[0].focus()", root)
        active = lambda: self.driver.switch_to.active_element
        active().send_keys(Keys.ARROW_DOWN)
        child = active()
        name = child.find_element(By.CSS_SELECTOR, ".node").text
        self.assertNotEqual(child.find_element(By.CSS_SELECTOR, ".node").get_attribute("data-group-id"), root_id)
        child.send_keys(Keys.ENTER)
        wait(self.driver, EC.text_to_be_present_in_element((By.ID, "detail-name"), name))
        active().send_keys(Keys.ARROW_LEFT)  # to the parent
        self.assertEqual(active().get_attribute("aria-expanded"), "true")
        active().send_keys(Keys.ARROW_LEFT)  # closed
        self.assertEqual(active().get_attribute("aria-expanded"), "false")
        self.assertFalse(self.driver.find_element(
            By.CSS_SELECTOR, f'#group-tree .node:not([data-group-id="{root_id}"])').is_displayed())
        active().send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(active().get_attribute("aria-expanded"), "true")
        self.driver.get(self.site.page("clients.html"))
        self.wait_status(r"^\d+ clients\.$")
        header = self.driver.find_element(By.CSS_SELECTOR, "#client-table th[data-column='1']")
        self.assertEqual(header.get_attribute("aria-sort"), "none")
        button = header.find_element(By.TAG_NAME, "button")
        self.driver.execute_script("arguments[0].focus()", button)
        active().send_keys(Keys.ENTER)
        header = self.driver.find_element(By.CSS_SELECTOR, "#client-table th[data-column='1']")
        self.assertEqual(header.get_attribute("aria-sort"), "ascending")
        header.find_element(By.TAG_NAME, "button").send_keys(Keys.ENTER)
        header = self.driver.find_element(By.CSS_SELECTOR, "#client-table th[data-column='1']")
        self.assertEqual(header.get_attribute("aria-sort"), "descending")
        active().send_keys(Keys.TAB)
        self.assertNotEqual(self.driver.execute_script(
            "return getComputedStyle(document.activeElement).outlineStyle"), "none")

    # Ten thousand clients of one group: listed, paged and sorted without
    # the page freezing.
    def test_ten_thousand_clients(self):
        self.signed_in(site=self.big)
        self.wait_status(r"^10000 clients\.$")
        Select(self.driver.find_element(By.ID, "group")).select_by_value("2")
        started = time.time()
        self.wait_status(r"^10000 clients\.$")
        loaded = time.time() - started
        # The page answers a script at once: it is not frozen.
        self.assertEqual(self.driver.execute_script("return 1 + 1"), 2)
        self.driver.find_element(By.CSS_SELECTOR, "#client-table th[data-column='0']").click()
        self.assertLessEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#client-table tbody tr")), 100)
        self.assertIn("of 10,000", self.driver.find_element(By.CSS_SELECTOR, ".pager").text)
        print("10,000 clients listed in %.2f s" % loaded, file=sys.stderr)


if __name__ == "__main__":
    BUILD_DIR, SOURCE_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
