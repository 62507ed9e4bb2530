#!/usr/bin/env python3
"""bench/signin_memory.py BUILD_DIR: memory an outsider can make the console
spend before any session check, as whole processes started the way a web
server starts a CGI program.

Rows:
- 40 sign-ins started at once (made-up names, 40 source addresses) against
  signin.cgi: the largest sum of the processes' resident memory seen while
  they run (sampled from /proc every millisecond or so), and the sum of
  their own peaks (what they would hold if all peaked together);
- one POST of a 32 MiB body of empty pairs (`a=&a=&...`) to each of the
  three programs: the process's peak resident memory (its resource usage).
Figures are MiB; lower is better. COUNT (default 40) changes the number of
sign-ins.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time


def kib_rss(pid):
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * (os.sysconf("SC_PAGE_SIZE") // 1024)
    except (OSError, ValueError, IndexError):
        return 0


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cgi_env(root, query, remote, body_len):
    return {
        "PATH": "/usr/bin:/bin",
        "CONSOLE_ROOT": root,
        "REQUEST_METHOD": "POST",
        "QUERY_STRING": query,
        "CONTENT_TYPE": "application/x-www-form-urlencoded",
        "CONTENT_LENGTH": str(body_len),
        "REMOTE_ADDR": remote,
        "HTTP_HOST": "127.0.0.1",
    }


def signins(root, count):
    procs = []
    for i in range(count):
        body = f"user=nobody{i}&password=not-the-password-{i}".encode()
        env = cgi_env(root, "req=signin", f"127.0.{i // 200}.{i % 200 + 1}", len(body))
        p = subprocess.Popen([os.path.join(root, "signin.cgi")], env=env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        p.stdin.write(body)
        p.stdin.close()
        procs.append(p)
    peak_sum = 0
    own_peaks = {}
    while any(p.poll() is None for p in procs):
        total = 0
        for p in procs:
            if p.returncode is None:
                total += kib_rss(p.pid)
                own_peaks[p.pid] = max(own_peaks.get(p.pid, 0), peak_kib(p.pid))
        peak_sum = max(peak_sum, total)
        time.sleep(0.001)
    return peak_sum / 1024, sum(own_peaks.values()) / 1024


def pairs_body(root, program, size):
    body = b"a=&" * (size // 3)
    env = cgi_env(root, "req=nothing&session=1", "127.0.0.1", len(body))
    with tempfile.TemporaryFile() as f:
        f.write(body)
        f.seek(0)
        start = time.monotonic()
        subprocess.run([os.path.join(root, program)], env=env, stdin=f,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        took = time.monotonic() - start
    # The largest child this process has had: the one program it ran.
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024, took


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(os.environ.get("COUNT", "40"))
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "console")
        subprocess.run([os.path.join(build, "consolectl"), "init", "--root", root],
                       stdout=subprocess.DEVNULL, check=True)
        print(f"{'memory (MiB)':<52} {'figure':>10}")
        peak_sum, own = signins(root, count)
        print(f"{count} sign-ins at once: peak of the sum       {peak_sum:10.0f}")
        print(f"{count} sign-ins at once: sum of their peaks    {own:10.0f}")
        for program in ("signin.cgi", "hubdesk.cgi", "fieldkit.cgi"):
            # A child of its own per program, so its peak is its own.
            out = subprocess.run([sys.executable, __file__, "--pairs", root, program],
                                 capture_output=True, text=True, check=True).stdout.split()
            print(f"32 MiB body of empty pairs: {program:<14} peak  {float(out[0]):10.0f}"
                  f"   ({float(out[1]):.2f} s)")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--pairs":
        peak, took = pairs_body(sys.argv[2], sys.argv[3], 32 * 1024 * 1024)
        print(peak, took)
    else:
        main()
