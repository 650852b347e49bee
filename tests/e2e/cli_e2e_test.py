"""End to end: real curl through wirelens-cli's proxy to an origin on loopback,
HAR replay of the shared fixtures, filter rules from a settings file, and the
output and log files under stress: killed, blocked, hostile text, planted
links, no temporary folder."""
import getpass
import gzip
import http.client
import json
import os
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from origin_server import BIG_BODY, EVIL_REASON, PAGE, Origin

CLI = os.environ["WIRELENS_CLI"]
HAR_DIR = os.environ.get("WIRELENS_HAR_DIR", "")
CURL = shutil.which("curl")
HEADING = ("# | User | Program | Full URL | Type | Status | Request Header Size | Request Content Size | "
           "Response Header Size | Response Content Size | Time Taken (sec)")


def unescape(field):
    """A summary field read back: \\, \\|, \\r, \\n and \\xHH are escapes, any other
    backslash stands for itself."""
    return re.sub(r"\\(\\|\||r|n|x[0-9a-f]{2})",
                  lambda m: {"r": "\r", "n": "\n"}.get(m.group(1)) or
                  (chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else m.group(1)), field)


def summary_rows(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    lines = text.split("\r\n")
    assert lines[0] == HEADING, lines[0]
    assert lines[-1] == ""
    rows = [line.split(" | ") for line in lines[1:-1]]
    for row in rows:
        assert len(row) == 11, row
    return [[unescape(field) for field in row] for row in rows]


def read_until_quiet(fd, quiet=0.5, limit=20):
    """What a pipe gives until it has been quiet for a while (bounded in time)."""
    data = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            break
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            break
        data += chunk
    return data


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class Monitor:
    """wirelens-cli as a proxy on an ephemeral port."""

    def __init__(self, tmp, settings=None, extra=(), env=None, stdout=subprocess.PIPE, logs=True, preexec_fn=None):
        self.summary = os.path.join(tmp, "summary.log")
        self.all = os.path.join(tmp, "all.log")
        settings = settings or os.path.join(tmp, "empty.ini")
        if not os.path.exists(settings):
            open(settings, "w").close()
        log_args = ["--save-summary", self.summary, "--save-all", self.all] if logs else []
        args = [CLI, "--listen", "127.0.0.1:0", "--settings", settings, *log_args, *extra]
        self.proc = subprocess.Popen(args, stdout=stdout, stderr=subprocess.PIPE, text=True,
                                     errors="surrogateescape", env=env, preexec_fn=preexec_fn)
        line = self.proc.stderr.readline()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            self.proc.kill()
            raise AssertionError("monitor did not start: " + line + self.proc.stderr.read())
        self.proxy = "http://127.0.0.1:%s" % match.group(1)

    def curl(self, *args, program=CURL):
        env = dict(os.environ, http_proxy=self.proxy, no_proxy="")
        return subprocess.run([program, "-s", "--max-time", "20", *args], env=env, capture_output=True, timeout=30)

    def wait_for_rows(self, count, seconds=10):
        """Waits (bounded) until the summary file holds count rows."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if os.path.exists(self.summary) and len(summary_rows(self.summary)) >= count:
                return
            time.sleep(0.05)
        raise AssertionError("the summary did not reach %d rows" % count)

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        out, err = self.proc.communicate(timeout=30)
        return self.proc.returncode, out, err


class ProxyEndToEnd(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-e2e-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_exchanges_through_the_proxy(self):
        with Origin() as origin:
            base = "http://127.0.0.1:%d" % origin.port
            mon = Monitor(self.tmp)
            self.assertEqual(mon.curl(base + "/plain").stdout, b"hello world\n")
            self.assertEqual(mon.curl("--data-binary", "x" * 3000, base + "/post").stdout, b"received 3000 bytes\n")
            self.assertEqual(mon.curl("--compressed", base + "/gzip-chunked").stdout, PAGE)
            self.assertEqual(mon.curl(base + "/trickle").stdout, b"0123456789abcdef" * 4)
            kept = mon.curl(base + "/item/1", base + "/item/2", base + "/item/3")
            self.assertEqual(kept.stdout, b"/item/1/item/2/item/3")
            self.assertEqual(mon.curl("-I", base + "/plain").returncode, 0)
            self.assertEqual(mon.curl("-H", 'If-None-Match: "v1"', "-o", "/dev/null", "-w", "%{http_code}",
                                      base + "/etag").stdout, b"304")
            self.assertEqual(mon.curl("-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:1/down").stdout,
                             b"502")
            code, out, err = mon.stop()
        self.assertEqual(code, 0, err)
        # They hold cookies and credentials: the owner's alone.
        self.assertEqual(mode_of(mon.summary), 0o600)
        self.assertEqual(mode_of(mon.all), 0o600)

        rows = summary_rows(mon.summary)
        by_url = {row[3]: row for row in rows}
        host = "127.0.0.1:%d" % origin.port
        self.assertEqual(len(rows), 10, rows)
        self.assertEqual([int(r[0]) for r in rows], list(range(1, 11)))
        for row in rows:
            if row[3] != "127.0.0.1:1/down":
                self.assertEqual(row[1], getpass.getuser())
                self.assertTrue(row[2].endswith("curl"), row[2])
        self.assertEqual(by_url[host + "/plain"][5], "200 OK")
        self.assertEqual(by_url[host + "/plain"][4], "text/plain")
        self.assertEqual(by_url[host + "/post"][7], "3000")
        gz = by_url[host + "/gzip-chunked"]
        self.assertEqual(gz[4], "text/html; charset=utf-8")
        self.assertGreater(int(gz[9]), 0)
        self.assertEqual(by_url[host + "/trickle"][9], "64")
        self.assertEqual(by_url[host + "/etag"][5], "304 Not Modified")
        # The summary shows the item's response status: none arrived for a failure.
        self.assertEqual(by_url["127.0.0.1:1/down"][5], "")
        self.assertRegex(out, r"Failed\s+127\.0\.0\.1:1/down")
        self.assertEqual(sum(1 for r in rows if r[3].startswith(host + "/item/")), 3)
        head_rows = [r for r in rows if r[3] == host + "/plain"]
        self.assertEqual(len(head_rows), 2)
        self.assertEqual(head_rows[1][9], "0")  # HEAD: no body

        with open(mon.all, "rb") as f:
            full = f.read()
        self.assertIn(PAGE, full)  # the gzip-coded, chunked page inflated
        self.assertIn(b"x" * 3000, full)
        self.assertIn(b"hello world\n", full)
        self.assertIn("/plain".encode(), out.encode())

    def test_proxy_limits_from_the_command_line(self):
        mon = Monitor(self.tmp, extra=("--header-timeout", "1", "--max-connections", "1"))
        port = int(mon.proxy.rsplit(":", 1)[1])

        def read_to_close(sock):
            data = b""
            while chunk := sock.recv(4096):
                data += chunk
            return data

        with socket.create_connection(("127.0.0.1", port), timeout=10) as idle:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as over:
                self.assertTrue(read_to_close(over).startswith(b"HTTP/1.1 503 "))
            # No request header within a second: closed without a word.
            self.assertEqual(read_to_close(idle), b"")
        code, _, err = mon.stop()
        self.assertEqual(code, 0, err)

    def test_filter_rules_from_a_settings_file(self):
        settings = os.path.join(self.tmp, "rules.ini")
        with open(settings, "w") as f:
            f.write("[Filters]\nEnableFilters=1\n0\\Mode=0\n0\\Direction=0\n"
                    "0\\Name=If URL contains\n0\\Value=secret\n")
        with Origin() as origin:
            base = "http://127.0.0.1:%d" % origin.port
            mon = Monitor(self.tmp, settings=settings)
            mon.curl(base + "/item/public", base + "/item/secret", base + "/item/public2")
            code, _, err = mon.stop()
        self.assertEqual(code, 0, err)
        urls = [row[3] for row in summary_rows(mon.summary)]
        self.assertEqual([u.rsplit("/", 1)[1] for u in urls], ["public", "public2"])

    def test_unwritable_output_is_refused_at_start(self):
        run = subprocess.run([CLI, "--listen", "127.0.0.1:0", "--settings", os.devnull,
                              "--save-summary", os.path.join(self.tmp, "missing", "s.log")],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 2)
        self.assertIn("cannot write", run.stderr)

    def test_files_it_may_not_read_are_refused_with_the_reason(self):
        # As root every file is readable: the run drops to nobody, as a user would be.
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run as another user")
        private = os.path.join(self.tmp, "private")
        os.mkdir(private, 0o700)
        unreadable = os.path.join(self.tmp, "unreadable.ini")
        open(unreadable, "w").close()
        os.chmod(unreadable, 0o600)
        os.chmod(self.tmp, 0o755)
        for path, reason in ((os.path.join(private, "rules.ini"), "Permission denied"),
                             (unreadable, "permission denied"),
                             (os.path.join(self.tmp, "absent.ini"), "it does not exist")):
            with self.subTest(path=path):
                run = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      CLI, "--listen", "127.0.0.1:0", "--settings", path],
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn("cannot read settings file " + path + ": " + reason, run.stderr)
        empty = os.path.join(self.tmp, "empty.ini")
        open(empty, "w").close()
        os.chmod(empty, 0o644)
        for option, what in (("--replay", "the HAR file"), ("--read-pcap", "the capture file")):
            with self.subTest(option=option):
                path = os.path.join(private, "input")
                run = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      CLI, "--settings", empty, option, path],
                                     capture_output=True, text=True, timeout=30)
                self.assertNotIn("terminate called", run.stderr)
                self.assertIn("cannot read " + what + " " + path, run.stderr)

    def test_a_planted_link_is_not_followed(self):
        victim = os.path.join(self.tmp, "victim")
        with open(victim, "w") as f:
            f.write("keep")
        os.symlink(victim, os.path.join(self.tmp, "summary.log"))
        run = subprocess.run([CLI, "--listen", "127.0.0.1:0", "--settings", os.devnull,
                              "--save-summary", os.path.join(self.tmp, "summary.log")],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 2)
        self.assertIn("symbolic link", run.stderr)
        with open(victim) as f:
            self.assertEqual(f.read(), "keep")

    def test_a_hangup_stops_the_monitor_as_sigterm_does(self):
        har = os.path.join(self.tmp, "hangup.har")
        with Origin() as origin:
            mon = Monitor(self.tmp, extra=("--save-har", har))
            self.assertEqual(mon.curl("http://127.0.0.1:%d/plain" % origin.port).stdout, b"hello world\n")
            mon.wait_for_rows(1)
            code, _, err = mon.stop(signal.SIGHUP)
        self.assertEqual(code, 0, err)
        with open(har) as f:
            entries = json.load(f)["log"]["entries"]
        self.assertEqual([(e["request"]["url"], e["response"]["status"]) for e in entries],
                         [("http://127.0.0.1:%d/plain" % origin.port, 200)])

    def test_a_hangup_ignored_at_start_stays_ignored(self):
        mon = Monitor(self.tmp, preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))  # as nohup starts it
        mon.proc.send_signal(signal.SIGHUP)
        time.sleep(0.3)
        self.assertIsNone(mon.proc.poll())
        code, _, err = mon.stop()
        self.assertEqual(code, 0, err)

    def test_killed_monitor_keeps_the_completed_exchanges(self):
        with Origin() as origin:
            base = "http://127.0.0.1:%d" % origin.port
            host = "127.0.0.1:%d" % origin.port
            mon = Monitor(self.tmp)
            kept = mon.curl(base + "/item/1", base + "/plain", base + "/gzip-chunked", base + "/item/4")
            self.assertEqual(kept.returncode, 0)
            # A client that keeps its connection open after its exchange: the
            # exchange is complete all the same, and does not hold back later ones.
            port = int(mon.proxy.rsplit(":", 1)[1])
            idle = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            idle.request("GET", base + "/item/5")
            self.assertEqual(idle.getresponse().read(), b"/item/5")
            self.assertEqual(mon.curl(base + "/item/6").returncode, 0)
            mon.wait_for_rows(6)
            mon.proc.kill()
            mon.proc.communicate(timeout=30)
            idle.close()
        rows = summary_rows(mon.summary)
        self.assertEqual([r[0] for r in rows], ["1", "2", "3", "4", "5", "6"])
        self.assertEqual([r[3] for r in rows], [host + p for p in
                                                ("/item/1", "/plain", "/gzip-chunked", "/item/4", "/item/5", "/item/6")])
        self.assertEqual(rows[2][5], "200 OK")
        with open(mon.all, "rb") as f:
            full = f.read()
        self.assertEqual(full.count(b"GET /"), 6)
        self.assertIn(b"hello world\n\r\n", full)
        self.assertIn(PAGE + b"\r\n", full)
        self.assertTrue(full.endswith(b"/item/6\r\n"))

    def test_no_temporary_folder_loses_no_content(self):
        env = dict(os.environ, TMPDIR=os.path.join(self.tmp, "missing"))
        with Origin() as origin:
            base = "http://127.0.0.1:%d" % origin.port
            mon = Monitor(self.tmp, env=env)
            self.assertEqual(mon.curl("--compressed", base + "/gzip-chunked").stdout, PAGE)
            self.assertEqual(mon.curl(base + "/plain").stdout, b"hello world\n")
            code, _, err = mon.stop()
        self.assertEqual(code, 0, err)
        with open(mon.all, "rb") as f:
            full = f.read()
        self.assertIn(PAGE, full)
        self.assertIn(b"hello world\n", full)

        # Content too large for memory still needs the folder: its loss is reported.
        with Origin() as origin:
            mon = Monitor(self.tmp, env=env)
            got = mon.curl("-o", os.devnull, "-w", "%{http_code}", "http://127.0.0.1:%d/big-gzip" % origin.port)
            self.assertEqual(got.stdout, b"200")
            code, _, err = mon.stop()
        self.assertEqual(code, 1)
        self.assertIn("could not be decoded", err)
        self.assertEqual(len(summary_rows(mon.summary)), 1)

    def test_a_har_file_that_lacks_content_fails_the_run_as_save_all_does(self):
        # No memory budget and no temporary folder: no body can be kept.
        env = dict(os.environ, TMPDIR=os.path.join(self.tmp, "missing"))
        har = os.path.join(self.tmp, "lost.har")
        with Origin() as origin:
            mon = Monitor(self.tmp, env=env, logs=False, extra=("--memory-budget", "0", "--save-har", har))
            self.assertEqual(mon.curl("http://127.0.0.1:%d/plain" % origin.port).stdout, b"hello world\n")
            code, _, err = mon.stop()
        self.assertEqual(code, 1, err)
        self.assertIn("lost.har: the content of 1 item was not kept", err)
        with open(har, encoding="utf-8") as f:
            content = json.load(f)["log"]["entries"][0]["response"]["content"]
        self.assertIs(content["_truncated"], True)
        self.assertIn("incomplete", content["comment"])

    def test_hostile_text_is_escaped_on_the_terminal_and_in_the_summary(self):
        # A client program whose name would forge a summary row.
        program = os.path.join(self.tmp, "c | 9\r\n2 | x")
        shutil.copy(CURL, program)
        with Origin() as origin:
            mon = Monitor(self.tmp)
            got = mon.curl("http://127.0.0.1:%d/evil-reason" % origin.port, program=program)
            self.assertEqual(got.stdout, b"evil\n")
            code, out, err = mon.stop()
        self.assertEqual(code, 0, err)
        for text in (out, err):
            self.assertFalse(re.search(r"[\x00-\x09\x0b-\x1f\x7f]", text), repr(text))
        self.assertIn("200 OK\\x1b[2J\\x1b]0;owned\\x07 | 1 | forged\\\\x41", out)
        rows = summary_rows(mon.summary)
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0][2], program)
        self.assertEqual(rows[0][5], "200 " + EVIL_REASON)
        self.assertEqual(rows[0][9], "5")

    def test_a_stopped_reader_does_not_stall_capture(self):
        read_end, write_end = os.pipe()
        try:
            with Origin() as origin:
                mon = Monitor(self.tmp, stdout=write_end)
                os.close(write_end)
                write_end = None
                # Far more lines than the pipe and the queue hold, and nobody reads them.
                self.assertEqual(self.exchanges(mon, origin, 4000), 4000)
                printed = read_until_quiet(read_end)
                self.assertEqual(self.exchanges(mon, origin, 3), 3)
                printed += read_until_quiet(read_end)
                code, _, err = mon.stop()
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.assertEqual(code, 0, err)
        # Printing resumed with a marker where lines are missing, and only there.
        lines = printed.decode().splitlines()
        markers = [i for i, line in enumerate(lines) if line.startswith("wirelens-cli:")]
        self.assertEqual(len(markers), 1, lines[-5:])
        dropped = int(re.fullmatch(r"wirelens-cli: (\d+) lines dropped", lines[markers[0]]).group(1))
        numbers = [int(line.split()[0]) for line in lines if not line.startswith("wirelens-cli:")]
        before = numbers[:markers[0]]
        self.assertEqual(before, list(range(1, len(before) + 1)))
        self.assertEqual(numbers[markers[0]:], list(range(len(before) + dropped + 1, 4004)))
        self.assertIn("wirelens-cli: %d lines dropped" % dropped, err)
        # Log files are data: nothing of them is dropped.
        self.assertEqual(len(summary_rows(mon.summary)), 4003)

    def exchanges(self, mon, origin, count):
        """Requests on one kept-alive connection through the proxy, each bounded in time."""
        port = int(mon.proxy.rsplit(":", 1)[1])
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        done = 0
        try:
            for i in range(count):
                conn.request("GET", "http://127.0.0.1:%d/item/%d" % (origin.port, i))
                conn.getresponse().read()
                done += 1
        finally:
            conn.close()
        return done


@unittest.skipUnless(os.path.isdir(HAR_DIR), "shared HAR fixtures not present")
class RulesFromAFile(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-e2e-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_cli(self, ini_text, *args):
        ini = os.path.join(self.tmp, "rules.ini")
        with open(ini, "w") as f:
            f.write(ini_text)
        return subprocess.run([CLI, "--settings", ini, *args], capture_output=True, text=True, timeout=30)

    def test_list_rules_prints_them_as_read(self):
        done = self.run_cli("[Filters]\nEnableFilters=1\n0\\Mode=1\n0\\Name=Host:\n0\\Value=\"ads\"\n"
                            "1\\Name=\"If URL contains\"\n1\\Value=\"a; b\"\n"
                            "[HighlightingRules]\nEnableHighlighting=0\n0\\Column=4\n0\\Expression=3\n"
                            "0\\Value1=1500\n0\\Value2=2001\n0\\Color=255\n",
                            "--list-rules")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout,
                         "Filters (enabled): 2 rules\n"
                         "  0  show only matching  name \"Host:\"  value \"ads\"\n"
                         "  1  hide matching  name \"If URL contains\"  value \"a; b\"\n"
                         "Highlighting (disabled): 1 rule\n"
                         "  0  Time Taken (sec)  between 1.500 and 2.001  colour #FF0000\n")

    def test_a_value_read_as_a_list_is_refused_with_its_key(self):
        done = self.run_cli("[Filters]\n0\\Name=Host:\n0\\Value=a,b\n", "--list-rules")
        self.assertEqual(done.returncode, 2)
        self.assertIn("Filters/0/Value: reads as a list", done.stderr)
        self.assertEqual(done.stdout, "")


class ReplayEndToEnd(unittest.TestCase):
    def test_summary_agrees_with_each_har_fixture(self):
        for name in sorted(os.listdir(HAR_DIR)):
            if not name.endswith(".har"):
                continue
            with self.subTest(har=name), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(HAR_DIR, name)
                summary = os.path.join(tmp, "summary.log")
                empty = os.path.join(tmp, "empty.ini")
                open(empty, "w").close()
                run = subprocess.run([CLI, "--replay", path, "--quiet", "--settings", empty,
                                      "--save-summary", summary], capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(path, encoding="utf-8") as f:
                    entries = json.load(f)["log"]["entries"]
                rows = summary_rows(summary)
                self.assertEqual(len(rows), len(entries))
                for row, entry in zip(rows, entries):
                    url = entry["request"]["url"]
                    if not url.startswith("https://"):  # only HTTPS keeps its scheme
                        url = url.split("://", 1)[1]
                    self.assertEqual(row[3].encode("latin-1"), url.encode("utf-8"))
                    code = entry["response"]["status"]
                    # A recorded status of 0 means the request got no response;
                    # an empty reason leaves the code alone, and HTTP/2 has none.
                    http2 = entry["response"]["httpVersion"].lower() in ("h2", "http/2", "http/2.0")
                    reason = "" if http2 else entry["response"]["statusText"]
                    status = ("%d %s" % (code, reason) if reason else "%d" % code) if code else ""
                    self.assertEqual(row[5].encode("latin-1"), status.encode("utf-8"))

    def test_malformed_har_names_the_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.har")
            with open(bad, "w") as f:
                f.write('{"log": {"entries": [{"request": {"url": "http://example.com/')
            run = subprocess.run([CLI, "--replay", bad, "--quiet", "--settings", os.devnull],
                                 capture_output=True, text=True, timeout=60)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("bad.har", run.stderr)
            self.assertIn("entry 1", run.stderr)

    def test_an_entry_of_the_wrong_shape_is_skipped_with_a_warning(self):
        with tempfile.TemporaryDirectory() as tmp:
            odd = os.path.join(tmp, "odd.har")
            with open(odd, "w") as f:
                f.write('{"log": {"entries": [{"request": 5}]}}')
            run = subprocess.run([CLI, "--replay", odd, "--quiet", "--settings", os.devnull],
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertIn("odd.har: entry 1: request is not an object; entry skipped", run.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
