"""The browser tests' fixture: a demo console root made with the real
consolectl, served over HTTPS by lighttpd through deploy/serve on a free
loopback port, and headless Chromium driven through chromedriver, trusting
the console's CA."""
import atexit
import json
import os
import shutil
import socket
import sqlite3
import ssl
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

PASSWORD = "browser-test-pass"
HOSTILE_NAME = "</script><img src=x onerror=alert(1)>'\""
# A name with what each escaping treats apart: an entity written out, the
# percent sign, a letter beyond ASCII and a backslash at the end.
ODD_NAME = "!Ws <b> &amp; 'q' 50% \u00e9 \\"


# Every test console of this run serves a certificate of one CA, the first
# console's, so one browser, trusting that CA alone, opens them all.
_shared_ca = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ConsoleSite:
    """One console root, its lighttpd, and the programs of one build."""

    def __init__(self, build_dir, source_dir, clients, groups=2, one_group=False):
        self.build_dir = build_dir
        self.source_dir = source_dir
        self.tmp = tempfile.mkdtemp(prefix="browser-console-")
        # lighttpd drops to www-data when started as root: the path must be
        # searchable by it.
        os.chmod(self.tmp, 0o755)
        self.root = os.path.join(self.tmp, "root")
        self.ctl("init")
        self.ctl("demo", "--clients", str(clients), "--groups", str(groups), "--seed", "7")
        self.ctl("user", "add", "admin", "--type", "0", "--password-stdin", input=PASSWORD + "\n")
        with open(os.path.join(self.root, "config/console.conf"), "a") as conf:
            conf.write("signin_max_failures = 3\nsignin_failure_delay_ms = 100\n"
                       # Remote deployment reaches nothing beyond loopback.
                       "remote_install_allowed_networks = 127.0.0.0/8\n"
                       "remote_install_timeout_ms = 500\n")
        db = sqlite3.connect(os.path.join(self.root, "data/console.db"))
        with db:
            if one_group:
                db.execute("UPDATE clients SET group_id = 2")
            # One client whose name is markup.
            first = db.execute("SELECT guid FROM clients ORDER BY computer_name LIMIT 1").fetchone()[0]
            db.execute("UPDATE clients SET computer_name = ? WHERE guid = ?", (HOSTILE_NAME, first))
            second = db.execute(
                "SELECT guid FROM clients ORDER BY computer_name LIMIT 1 OFFSET 1").fetchone()[0]
            db.execute("UPDATE clients SET computer_name = ? WHERE guid = ?", (ODD_NAME, second))
        db.close()
        self.hostile_guid = first
        self.odd_guid = second
        # Served as an administrator serves it: HTTPS with the certificate
        # consolectl init made, from the console's own CA, which the browser
        # and urllib trust (and nothing else); the plain port only redirects.
        global _shared_ca
        tls = os.path.join(self.root, "config/tls")
        if _shared_ca is None:
            _shared_ca = tempfile.mkdtemp(prefix="browser-ca-")
            atexit.register(shutil.rmtree, _shared_ca, True)
            for name in ("ca.crt", "ca.key"):
                shutil.copy(os.path.join(tls, name), _shared_ca)
        else:
            for name in ("ca.crt", "ca.key"):
                shutil.copy(os.path.join(_shared_ca, name), tls)
            self.ctl("tls", "make")
        self.port = free_port()
        self.base = "https://127.0.0.1:%d" % self.port
        self.ca = os.path.join(self.root, "config/tls/ca.crt")
        with open(os.path.join(self.root, "config/console.conf"), "a") as conf:
            conf.write("listen = 127.0.0.1:%d\nlisten_http = 127.0.0.1:%d\n" % (self.port, free_port()))
        subprocess.run([os.path.join(source_dir, "deploy/serve"), self.root],
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(self.root, "run/lighttpd.pid")) as f:
            self.server_pid = int(f.read())
        self.downloads = os.path.join(self.tmp, "downloads")
        os.makedirs(self.downloads)
        self.driver = None

    def ctl(self, *args, input=None):
        run = subprocess.run([os.path.join(self.build_dir, "consolectl"), "--root", self.root,
                              *args], input=input, capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError("consolectl %s: %s" % (" ".join(args), run.stderr))
        return run.stdout

    def export(self):
        return json.loads(self.ctl("export"))

    def outbox(self):
        return json.loads(self.ctl("outbox", "--json"))

    def trusted_home(self):
        """A home folder for Chromium whose NSS database (~/.pki/nssdb, where
        Chromium on Linux keeps the user's trust) trusts the console's CA
        to name web servers, so the pages load over HTTPS as for an
        administrator who imported that CA."""
        home = os.path.join(self.tmp, "home")
        nssdb = os.path.join(home, ".pki/nssdb")
        os.makedirs(nssdb, exist_ok=True)
        for args in (["-N", "--empty-password"],
                     ["-A", "-n", "console-ca", "-t", "C,,", "-i", self.ca]):
            subprocess.run(["certutil", "-d", "sql:" + nssdb, *args], check=True,
                           capture_output=True)
        return home

    def browser(self):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        options.add_argument("--headless=new")
        options.add_argument("--window-size=1400,1000")
        options.add_argument("--disable-dev-shm-usage")
        options.add_argument("--disable-gpu")
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {
            "download.default_directory": self.downloads,
            "download.prompt_for_download": False,
        })
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service("/usr/bin/chromedriver", env=dict(os.environ, HOME=self.trusted_home()))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(30)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})
        return self.driver

    def page(self, name):
        return self.base + "/console/" + name

    def http(self, program, fields, cookie=None):
        """A POST to a program outside the browser: (headers, body)."""
        data = urllib.parse.urlencode(fields).encode()
        request = urllib.request.Request(self.base + "/cgi-bin/" + program, data=data)
        if cookie:
            request.add_header("Cookie", cookie)
        trust = ssl.create_default_context(cafile=self.ca)
        with urllib.request.urlopen(request, timeout=30, context=trust) as response:
            return response.headers, response.read().decode("utf-8", "replace")

    def close(self):
        if self.driver:
            self.driver.quit()
        try:
            os.kill(self.server_pid, 15)
        except ProcessLookupError:
            pass
        time.sleep(0.2)
        shutil.rmtree(self.tmp, ignore_errors=True)


AXE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "npm/node_modules/axe-core/axe.min.js")
_axe_source = None


def accessibility_violations(driver, impacts=("serious", "critical")):
    """axe-core's violations of the page the browser shows, of the given
    impacts: [(rule, impact, help, [target...])]. The script is put into the
    page through the driver (the pages' own policy allows none)."""
    global _axe_source
    if _axe_source is None:
        if not os.path.exists(AXE_SCRIPT):
            raise RuntimeError("axe-core is missing: run `make deps` (npm ci in tests/browser/npm)")
        with open(AXE_SCRIPT, encoding="utf-8") as f:
            _axe_source = f.read()
    if not driver.execute_script("return typeof window.axe === 'object'"):
        driver.execute_script(_axe_source)
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, { resultTypes: ['violations'] })"
        ".then(r => done(r.violations.map(v => [v.id, v.impact, v.help,"
        " v.nodes.slice(0, 5).map(n => n.target.join(' '))])), e => done(String(e)));")
    if isinstance(result, str):
        raise RuntimeError("axe-core: " + result)
    return [tuple(v) for v in result if v[1] in impacts]


def wait(driver, condition, seconds=20):
    return WebDriverWait(driver, seconds).until(condition)


def sign_in(driver, site, user="admin", password=PASSWORD):
    driver.get(site.page("signin.html"))
    sign_in_here(driver, user, password)


def sign_in_here(driver, user="admin", password=PASSWORD):
    """Signs in on the sign-in page the browser shows."""
    wait(driver, EC.presence_of_element_located((By.ID, "user")))
    driver.find_element(By.ID, "user").clear()
    driver.find_element(By.ID, "user").send_keys(user)
    driver.find_element(By.ID, "password").send_keys(password)
    driver.find_element(By.ID, "signin-button").click()
