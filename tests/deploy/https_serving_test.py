#!/usr/bin/python3
"""A console served by deploy/serve over HTTPS on loopback, as an
administrator serves it: the TLS listener checked by Debian's testssl.sh
(no protocol below TLS 1.2, no weak cipher, HSTS, a chain that verifies with
the console's CA) and the plain-HTTP port checked to only redirect.

    https_serving_test.py BUILD_DIR SOURCE_DIR

Exits 0 when every check holds, 1 with the failures listed, 77 (skipped)
when testssl.sh or lighttpd's TLS module is not installed.
"""
import http.client
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77
PASSWORD = "https-test-pass"
failures = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def plain_request(port, method, path, host=None, body=None):
    """One request to the plain-HTTP port: (status, Location, body)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    headers = {"Host": host or f"127.0.0.1:{port}"}
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    conn.request(method, path, body=body, headers=headers)
    answer = conn.getresponse()
    result = (answer.status, answer.getheader("Location"), answer.read())
    conn.close()
    return result


def main():
    build, source = sys.argv[1], sys.argv[2]
    testssl = shutil.which("testssl") or shutil.which("testssl.sh")
    if not testssl:
        print("skipped: testssl.sh is not installed (make deps)")
        return SKIP
    modules = "/usr/lib/lighttpd/mod_openssl.so"
    if not os.path.exists(modules):
        print("skipped: lighttpd-mod-openssl is not installed (make deps)")
        return SKIP
    consolectl = os.path.join(build, "consolectl")
    tmp = tempfile.mkdtemp(prefix="console-https-")
    # Searchable, so lighttpd started as root can drop to its serving user.
    os.chmod(tmp, 0o755)
    root = os.path.join(tmp, "root")
    pid = None
    try:
        made = run(consolectl, "init", "--root", root)
        if made.returncode != 0:
            check(False, "consolectl init: " + made.stderr)
            return 1
        https_port, http_port = free_port(), free_port()
        with open(os.path.join(root, "config/console.conf"), "a") as conf:
            conf.write(f"listen = 127.0.0.1:{https_port}\nlisten_http = 127.0.0.1:{http_port}\n")
        session = run(consolectl, "--root", root, "session", "new").stdout.strip()
        run(consolectl, "--root", root, "user", "add", "admin", "--password-stdin",
            input=PASSWORD + "\n")
        served = run(os.path.join(source, "deploy/serve"), root)
        check(served.returncode == 0, "deploy/serve starts: " + served.stdout + served.stderr)
        if served.returncode != 0:
            return 1
        with open(os.path.join(root, "run/lighttpd.pid")) as f:
            pid = int(f.read())
        ca = os.path.join(root, "config/tls/ca.crt")

        # Over HTTPS, trusting only the console's CA, a program answers; the
        # answer carries HSTS.
        context = ssl.create_default_context(cafile=ca)
        conn = http.client.HTTPSConnection("127.0.0.1", https_port, context=context, timeout=20)
        query = "req=ShowSubGroupsForGroup&session=" + session + "&xml=" + urllib.parse.quote(
            "<r><GroupID>0</GroupID></r>")
        conn.request("GET", "/cgi-bin/hubdesk.cgi?" + query)
        answer = conn.getresponse()
        body = answer.read().decode()
        check(answer.status == 200 and "<subgroups>" in body, "a program answers over HTTPS")
        check(answer.getheader("Strict-Transport-Security") == "max-age=31536000",
              "HSTS on a program's answer")
        # The programs know they are behind HTTPS: the sign-in cookie is Secure.
        conn.request("POST", "/cgi-bin/signin.cgi",
                     body=urllib.parse.urlencode({"req": "signin", "user": "admin",
                                                  "password": PASSWORD}),
                     headers={"Content-Type": "application/x-www-form-urlencoded"})
        answer = conn.getresponse()
        answer.read()
        cookie = answer.getheader("Set-Cookie") or ""
        check(cookie.startswith("console_secret=") and "; Secure" in cookie,
              "the sign-in cookie is Secure (" + cookie.split(";", 1)[-1].strip() + ")")
        conn.close()
        # A client that trusts the system's CAs alone does not trust it.
        try:
            other = http.client.HTTPSConnection("127.0.0.1", https_port, timeout=20,
                                                context=ssl.create_default_context())
            other.request("GET", "/console/")
            other.getresponse()
            check(False, "an unknown CA's certificate is refused")
        except ssl.SSLError:
            check(True, "an unknown CA's certificate is refused")

        # The plain port only redirects: every method and path to the same
        # path over HTTPS with 308, and nothing runs (the group a POST asks
        # for is not made).
        groups = "SELECT count(*) FROM console_groups"
        before = run("sqlite3", os.path.join(root, "data/console.db"), groups).stdout
        create = "req=creategroup&session=" + session + "&xml=" + urllib.parse.quote(
            "<Group><GroupName>plain</GroupName><ParentGroupID>1</ParentGroupID></Group>")
        https_base = f"https://127.0.0.1:{https_port}"
        for method, path, body in [
            ("GET", "/console/", None),
            ("GET", "/cgi-bin/hubdesk.cgi?" + query, None),
            ("POST", "/cgi-bin/hubdesk.cgi", create),
            ("POST", "/cgi-bin/signin.cgi", "req=signin&user=admin&password=x"),
            ("GET", "/config/console.conf", None),
        ]:
            status, location, content = plain_request(http_port, method, path, body=body)
            check(status == 308 and location == https_base + path and content == b"",
                  f"HTTP {method} {path} is a 308 to HTTPS ({status} {location})")
        after = run("sqlite3", os.path.join(root, "data/console.db"), groups).stdout
        check(before == after, "a POST to the plain port changed nothing")
        # A Host that is not a plain name or address is not echoed into a
        # redirect.
        status, location, _ = plain_request(http_port, "GET", "/console/",
                                            host="evil.example/x?")
        check(status >= 400 and location is None,
              f"a malformed Host is refused, not redirected ({status} {location})")

        # testssl.sh over the listener.
        report = os.path.join(tmp, "testssl.json")
        started = time.monotonic()
        scan = run(testssl, "--quiet", "--color", "0", "--warnings", "off", "--add-ca", ca,
                   "-p", "-s", "-S", "-h", "--jsonfile", report,
                   f"https://127.0.0.1:{https_port}/console/")
        print(f"testssl.sh ran {time.monotonic() - started:.0f} s")
        try:
            with open(report) as f:
                findings = {e["id"]: e for e in json.load(f)}
        except (OSError, ValueError) as e:
            check(False, f"testssl.sh wrote its report ({e}): {scan.stdout[-2000:]}")
            return 1
        finding = lambda key: findings.get(key, {}).get("finding", "(missing)")
        for protocol in ("SSLv2", "SSLv3", "TLS1", "TLS1_1"):
            check(finding(protocol) == "not offered", f"{protocol} not offered ({finding(protocol)})")
        check(finding("TLS1_2") == "offered", "TLS 1.2 offered")
        check(finding("TLS1_3").startswith("offered"), "TLS 1.3 offered")
        for weak in ("cipherlist_NULL", "cipherlist_aNULL", "cipherlist_EXPORT", "cipherlist_LOW",
                     "cipherlist_3DES_IDEA", "cipherlist_AVERAGE"):
            check(finding(weak) == "not offered", f"{weak} not offered ({finding(weak)})")
        check(finding("cipherlist_STRONG") == "offered", "strong (AEAD) ciphers offered")
        check(findings.get("HSTS_time", {}).get("severity") == "OK",
              f"HSTS present ({finding('HSTS_time')})")
        check(finding("cert_chain_of_trust") == "passed.",
              f"the chain verifies with the console's CA ({finding('cert_chain_of_trust')})")
        check(finding("cert_trust").startswith("Ok"), f"the certificate names the host ({finding('cert_trust')})")
        # A private CA publishes no revocation list: the one finding expected
        # to be rated high.
        bad = sorted(f"{k}: {e['finding']}" for k, e in findings.items()
                     if e.get("severity") in ("MEDIUM", "HIGH", "CRITICAL") and k != "cert_revocation")
        check(not bad, "nothing else rated medium or worse: " + "; ".join(bad))
    finally:
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
                for _ in range(50):
                    os.kill(pid, 0)
                    time.sleep(0.1)
            except ProcessLookupError:
                pass
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
