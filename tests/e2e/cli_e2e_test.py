"""End to end: real curl through wirelens-cli's proxy to an origin on loopback,
HAR replay of the shared fixtures, and filter rules from a settings file."""
import getpass
import gzip
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from origin_server import PAGE, Origin

CLI = os.environ["WIRELENS_CLI"]
HAR_DIR = os.environ.get("WIRELENS_HAR_DIR", "")
CURL = shutil.which("curl")
HEADING = ("# | User | Program | Full URL | Type | Status | Request Header Size | Request Content Size | "
           "Response Header Size | Response Content Size | Time Taken (sec)")


def summary_rows(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    lines = text.split("\r\n")
    assert lines[0] == HEADING, lines[0]
    assert lines[-1] == ""
    return [line.split(" | ") for line in lines[1:-1]]


class Monitor:
    """wirelens-cli as a proxy on an ephemeral port."""

    def __init__(self, tmp, settings=None, extra=()):
        self.summary = os.path.join(tmp, "summary.log")
        self.all = os.path.join(tmp, "all.log")
        settings = settings or os.path.join(tmp, "empty.ini")
        if not os.path.exists(settings):
            open(settings, "w").close()
        args = [CLI, "--listen", "127.0.0.1:0", "--settings", settings,
                "--save-summary", self.summary, "--save-all", self.all, *extra]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stderr.readline()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not match:
            self.proc.kill()
            raise AssertionError("monitor did not start: " + line + self.proc.stderr.read())
        self.proxy = "http://127.0.0.1:%s" % match.group(1)

    def curl(self, *args):
        env = dict(os.environ, http_proxy=self.proxy, no_proxy="")
        return subprocess.run([CURL, "-s", "--max-time", "20", *args], env=env, capture_output=True, timeout=30)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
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

    def test_unwritable_output_is_an_error(self):
        mon = Monitor(self.tmp, extra=["--save-summary", os.path.join(self.tmp, "missing", "s.log")])
        code, _, err = mon.stop()
        self.assertNotEqual(code, 0)
        self.assertIn("cannot write", err)


@unittest.skipUnless(os.path.isdir(HAR_DIR), "shared HAR fixtures not present")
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
                    url = entry["request"]["url"].split("://", 1)[1]
                    self.assertEqual(row[3].encode("latin-1"), url.encode("utf-8")[:1023])
                    code = entry["response"]["status"]
                    # A recorded status of 0 means the request got no response;
                    # an empty reason leaves the code alone.
                    reason = entry["response"]["statusText"]
                    status = ("%d %s" % (code, reason) if reason else "%d" % code) if code else ""
                    self.assertEqual(row[5].encode("latin-1"), status.encode("utf-8"))

    def test_malformed_har_names_the_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.har")
            with open(bad, "w") as f:
                f.write('{"log": {"entries": [{"request": 5}]}}')
            run = subprocess.run([CLI, "--replay", bad, "--quiet", "--settings", os.devnull],
                                 capture_output=True, text=True, timeout=60)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("bad.har", run.stderr)
            self.assertIn("entry 1", run.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
