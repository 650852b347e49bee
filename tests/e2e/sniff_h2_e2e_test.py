"""End to end: cleartext HTTP/2 in the passive capture. A made-up capture
joined mid-connection read with --read-pcap, and curl with prior knowledge
against nghttpd captured live on lo where this process may capture."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import h2_midstream_pcap
from cli_e2e_test import summary_rows
from sniff_e2e_test import may_capture

CLI = os.environ["WIRELENS_CLI"]
CURL = shutil.which("curl")
NGHTTPD = shutil.which("nghttpd") or (os.path.exists("/usr/sbin/nghttpd") and "/usr/sbin/nghttpd")
NGHTTP = shutil.which("nghttp")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Http2Capture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-sniff-h2-")
        self.settings = os.path.join(self.tmp, "empty.ini")
        open(self.settings, "w").close()
        self.summary = os.path.join(self.tmp, "summary.log")
        self.full = os.path.join(self.tmp, "all.log")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_a_capture_joined_mid_connection(self):
        pcap = os.path.join(self.tmp, "mid.pcap")
        h2_midstream_pcap.write(pcap)
        result = subprocess.run([CLI, "--read-pcap", pcap, "--settings", self.settings, "--save-summary",
                                 self.summary, "--save-all", self.full], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = summary_rows(self.summary)
        expected = h2_midstream_pcap.EXPECTED
        self.assertEqual(len(rows), len(expected), rows)
        self.assertEqual(rows[0][3], expected[0][0])
        with open(self.full, "rb") as f:
            full = f.read()
        self.assertIn(b"Failed: " + expected[0][1].encode(), full)
        # The fields it could not read are left out, never shown as others.
        self.assertTrue(full.startswith(b"GET /lost HTTP/2\r\n\r\n"), full[:100])
        self.assertEqual([(r[3], r[5], r[9]) for r in rows[1:]], expected[1:])

    @unittest.skipUnless(CURL and NGHTTPD, "curl or nghttpd is not installed")
    def test_curl_with_prior_knowledge_on_loopback(self):
        if not may_capture():
            self.skipTest("this process may not capture on lo (no CAP_NET_RAW)")
        docs = os.path.join(self.tmp, "docs")
        os.mkdir(docs)
        for name in ("page.txt", "copy.txt"):
            with open(os.path.join(docs, name), "wb") as f:
                f.write(b"x" * 5000)
        port = free_port()
        server = subprocess.Popen([NGHTTPD, "--no-tls", "-a", "127.0.0.1", "-d", docs, str(port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_for(port)
            expected = 5 if NGHTTP else 2
            proc = subprocess.Popen([CLI, "--sniff", "lo", "--sniff-filter", "tcp port %d" % port,
                                     "--settings", self.settings, "--save-summary", self.summary],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            try:
                self.assertIn("capturing on lo", proc.stderr.readline())
                base = "http://127.0.0.1:%d" % port
                # One connection each (this curl cannot reuse a prior-knowledge connection), then
                # nghttp's streams side by side on one connection.
                for path in ("/page.txt", "/missing"):
                    run = subprocess.run([CURL, "-s", "--http2-prior-knowledge", "--max-time", "10", "--noproxy",
                                          "*", "-o", "/dev/null", base + path], capture_output=True, timeout=20)
                    self.assertEqual(run.returncode, 0, run.stderr)
                if NGHTTP:
                    run = subprocess.run([NGHTTP, "-n", base + "/page.txt", base + "/missing", base + "/copy.txt"],
                                         capture_output=True, timeout=20)
                    self.assertEqual(run.returncode, 0, run.stderr)
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    if os.path.exists(self.summary) and len(summary_rows(self.summary)) >= expected:
                        break
                    time.sleep(0.05)
            finally:
                proc.send_signal(signal.SIGTERM)
                _, err = proc.communicate(timeout=30)
            self.assertEqual(proc.returncode, 0, err)
        finally:
            server.terminate()
            server.wait(timeout=10)
        rows = summary_rows(self.summary)
        host = "127.0.0.1:%d" % port
        pairs = [(host + "/page.txt", "200"), (host + "/missing", "404")]
        self.assertEqual([(r[3], r[5]) for r in rows[:2]], pairs)
        if NGHTTP:
            self.assertEqual(sorted((r[3], r[5]) for r in rows[2:]), sorted(pairs + [(host + "/copy.txt", "200")]))
        for row in rows:
            self.assertGreater(int(row[6]), 0)
            self.assertGreater(int(row[8]), 0)
            self.assertEqual(row[9], "5000" if row[5] == "200" else row[9])

    def wait_for(self, port):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.fail("nghttpd did not start")


if __name__ == "__main__":
    unittest.main()
