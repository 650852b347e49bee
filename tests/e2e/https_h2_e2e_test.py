"""End to end: curl speaking HTTP/2 through wirelens-cli --intercept-tls to
nghttpd (h2 only) on loopback, over TLS (its certificate trusted through
--upstream-ca) and in cleartext with prior knowledge inside a tunnel. Each
stream is a row of its own."""
import os
import shutil
import subprocess
import tempfile
import unittest

from cli_e2e_test import CLI, Monitor, summary_rows
from https_origin import free_port, make_pki, wait_port

CURL = shutil.which("curl")
NGHTTPD = shutil.which("nghttpd") or (os.path.exists("/usr/sbin/nghttpd") and "/usr/sbin/nghttpd")
BIG = 20 << 20


@unittest.skipUnless(CURL and NGHTTPD and shutil.which("openssl"), "curl, nghttpd or openssl missing")
class Http2ThroughTheProxy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="wl-h2-origin-")
        make_pki(cls.dir)
        docs = os.path.join(cls.dir, "docs")
        os.mkdir(docs)
        for i in range(6):
            with open(os.path.join(docs, "item%d" % i), "wb") as f:
                f.write(b"item %d " % i * 100)
        with open(os.path.join(docs, "big"), "wb") as f:
            f.write(os.urandom(1 << 16) * (BIG >> 16))
        cls.port = free_port()
        cls.origin = subprocess.Popen([NGHTTPD, "-a", "127.0.0.1", "-d", docs, "--echo-upload", str(cls.port),
                                       os.path.join(cls.dir, "server.key"), os.path.join(cls.dir, "server.pem")],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_port(cls.port, cls.origin)
        cls.plain_port = free_port()
        cls.plain_origin = subprocess.Popen([NGHTTPD, "--no-tls", "-a", "127.0.0.1", "-d", docs, "--echo-upload",
                                             str(cls.plain_port)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_port(cls.plain_port, cls.plain_origin)

    @classmethod
    def tearDownClass(cls):
        for origin in (cls.origin, cls.plain_origin):
            origin.kill()
            origin.communicate(timeout=30)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-h2-")
        ca_dir = os.path.join(self.tmp, "ca")
        self.mon = Monitor(self.tmp, extra=("--intercept-tls", "--ca-dir", ca_dir,
                                            "--upstream-ca", os.path.join(self.dir, "ca.pem")))
        got = subprocess.run([CLI, "--ca-path", "--ca-dir", ca_dir],
                             capture_output=True, text=True, timeout=30)
        self.ca = got.stdout.strip()

    def tearDown(self):
        if self.mon.proc.poll() is None:
            self.mon.proc.kill()
            self.mon.proc.communicate(timeout=30)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def curl(self, *args):
        return subprocess.run([CURL, "-s", "--max-time", "60", "--noproxy", "", "--proxy", self.mon.proxy,
                               "--cacert", self.ca, *args], capture_output=True, timeout=90)

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (self.port, path)

    def rows(self):
        code, _, err = self.mon.stop()
        self.assertEqual(code, 0, err)
        return summary_rows(self.mon.summary)

    def test_parallel_streams_a_large_download_and_a_post_are_rows(self):
        urls = [self.url("/item%d" % i) for i in range(6)]
        got = self.curl("--http2", "--parallel", "--parallel-immediate", "-w", "%{http_version} ", *urls,
                        "-o", "/dev/null", *sum((["-o", "/dev/null"] for _ in urls[1:]), []))
        self.assertEqual(got.stdout, b"2 " * 6, got.stderr)
        big = self.curl("--http2", "-o", "-", self.url("/big"))
        self.assertEqual(len(big.stdout), BIG, big.stderr)
        with open(os.path.join(self.dir, "docs", "big"), "rb") as f:
            self.assertEqual(big.stdout, f.read())
        post = self.curl("--http2", "--data-binary", "p" * 5000, self.url("/item0"))
        self.assertEqual(post.stdout, b"p" * 5000, post.stderr)

        rows = self.rows()
        by_url = {}
        for r in rows:
            by_url.setdefault(r[3], []).append(r)
        for i in range(6):
            row = by_url[self.url("/item%d" % i)][0]
            self.assertEqual(row[5], "200", row)
            self.assertEqual(row[9], str(len(b"item %d " % i * 100)), row)
        self.assertEqual(by_url[self.url("/big")][0][9], str(BIG))
        self.assertTrue(rows[0][2].endswith("curl"), rows[0][2])
        posted = [r for r in by_url[self.url("/item0")] if r[7] == "5000"]
        self.assertEqual(len(posted), 1, rows)

    def test_cleartext_http2_inside_a_tunnel_is_relayed_stream_by_stream(self):
        # Plain rows keep their scheme-less URLs. (curl does not reuse a
        # prior-knowledge connection for a second URL: one tunnel each.)
        base = "127.0.0.1:%d" % self.plain_port
        got = self.curl("-p", "--http2-prior-knowledge", "-w", " %{http_version}", "http://" + base + "/item1")
        self.assertEqual(got.stdout, b"item 1 " * 100 + b" 2", got.stderr)
        got = self.curl("-p", "--http2-prior-knowledge", "--data-binary", "q" * 3000, "http://" + base + "/item2")
        self.assertEqual(got.stdout, b"q" * 3000, got.stderr)
        rows = self.rows()
        self.assertEqual([(r[3], r[5], r[7]) for r in rows], [(base + "/item1", "200", "0"), (base + "/item2", "200", "3000")])
        self.assertTrue(rows[0][2].endswith("curl"), rows[0][2])

    def test_a_client_offering_only_http11_gets_http11(self):
        # nghttpd speaks h2 only: the client's HTTP/1.1 goes to the origin as
        # HTTP/1.1 and fails there, as it would without the proxy.
        got = self.curl("--http1.1", "-o", "/dev/null", "-w", "%{http_version}", self.url("/item1"))
        self.assertEqual(got.stdout, b"1.1", got.stderr)


if __name__ == "__main__":
    unittest.main()
