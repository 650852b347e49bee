"""End to end: curl speaking HTTP/2 through wirelens-cli --intercept-tls to
nghttpd (h2 only) on loopback, over TLS (its certificate trusted through
--upstream-ca) and in cleartext with prior knowledge inside a tunnel. Each
stream is a row of its own."""
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import unittest

from cli_e2e_test import CLI, Monitor, summary_rows
from https_origin import free_port, make_pki, wait_port

try:  # Debian's python3-h2, for a client that resets a stream of its own
    import h2.config
    import h2.connection
    import h2.events
except ImportError:
    h2 = None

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
        for i in range(20):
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
        # 20 streams at once on one connection (curl waits to learn that it multiplexes).
        urls = [self.url("/item%d" % i) for i in range(20)]
        got = self.curl("--http2", "--parallel", "--parallel-max", "20", "-w", "%{http_version}/%{num_connects} ",
                        *sum((["-o", "/dev/null", u] for u in urls), []))
        answers = got.stdout.split()
        self.assertEqual(len(answers), 20, got.stderr)
        self.assertEqual({a.split(b"/")[0] for a in answers}, {b"2"})
        self.assertEqual(sum(int(a.split(b"/")[1]) for a in answers), 1, answers)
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
        for i in range(20):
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

    def h2_through_tunnel(self):
        """An h2 client of our own: CONNECT, TLS trusting the monitor's authority, the preface."""
        raw = socket.create_connection(("127.0.0.1", int(self.mon.proxy.rsplit(":", 1)[1])), timeout=20)
        raw.sendall(b"CONNECT 127.0.0.1:%d HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (self.port, self.port))
        answer = b""
        while not answer.endswith(b"\r\n\r\n"):
            answer += raw.recv(1)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer)
        context = ssl.create_default_context(cafile=self.ca)
        context.set_alpn_protocols(["h2"])
        sock = context.wrap_socket(raw, server_hostname="127.0.0.1")
        self.assertEqual(sock.selected_alpn_protocol(), "h2")
        conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
        conn.initiate_connection()
        sock.sendall(conn.data_to_send())
        return sock, conn

    @unittest.skipUnless(h2, "python3-h2 is not installed")
    def test_a_stream_reset_by_the_client_fails_only_its_exchange(self):
        sock, conn = self.h2_through_tunnel()
        authority = "127.0.0.1:%d" % self.port
        for stream, path in ((1, "/big"), (3, "/item3")):
            conn.send_headers(stream, [(":method", "GET"), (":scheme", "https"), (":authority", authority),
                                       (":path", path)], end_stream=True)
        sock.sendall(conn.data_to_send())
        # Until the small response has ended and a PING sent behind the reset came back.
        small, ended, reset, pinged = b"", False, False, False
        while not (ended and pinged):
            data = sock.recv(65536)
            self.assertTrue(data, "the connection closed")
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.DataReceived):
                    if event.stream_id == 3:
                        small += event.data
                    conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                    if event.stream_id == 1 and not reset:
                        conn.reset_stream(1, 8)  # CANCEL
                        conn.ping(b"afterrst")
                        reset = True
                elif isinstance(event, h2.events.PingAckReceived):
                    pinged = True
                elif isinstance(event, h2.events.StreamEnded) and event.stream_id == 3:
                    ended = True
            sock.sendall(conn.data_to_send())
        conn.close_connection()
        sock.sendall(conn.data_to_send())
        sock.close()
        self.assertEqual(small, b"item 3 " * 100)
        rows = {r[3]: r for r in self.rows()}
        self.assertEqual(rows[self.url("/item3")][5], "200")
        self.assertEqual(rows[self.url("/item3")][9], str(len(small)))
        with open(self.mon.all, "rb") as f:
            full = f.read()
        self.assertTrue(b"\r\nFailed: the stream was reset by the client: CANCEL\r\n" in full, full[:300])

    def test_a_client_offering_only_http11_gets_http11(self):
        # nghttpd speaks h2 only: the client's HTTP/1.1 goes to the origin as
        # HTTP/1.1 and fails there, as it would without the proxy.
        got = self.curl("--http1.1", "-o", "/dev/null", "-w", "%{http_version}", self.url("/item1"))
        self.assertEqual(got.stdout, b"1.1", got.stderr)


if __name__ == "__main__":
    unittest.main()
