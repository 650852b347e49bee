"""End to end: HTTPS read through wirelens-cli --intercept-tls. curl, wget and
urllib trust the monitor's authority (made in a temporary folder); the
monitor trusts the nginx origin's own authority through SSL_CERT_FILE (or
--upstream-ca). Raw TLS clients check what the proxy does at the edges of a
tunnel; curl -p sends plain HTTP through one."""
import json
import os
import re
import select
import shutil
import socket
import ssl
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

from cli_e2e_test import CLI, Monitor, summary_rows
from https_origin import NGINX, PAGE, Nginx
from origin_server import Origin

CURL = shutil.which("curl")
WGET = shutil.which("wget")


@unittest.skipUnless(os.access(NGINX, os.X_OK) and shutil.which("openssl"), "nginx or openssl missing")
class HttpsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.origin_dir = tempfile.mkdtemp(prefix="wl-https-origin-")
        cls.nginx = Nginx(cls.origin_dir)
        cls.origin_ca = os.path.join(cls.origin_dir, "ca.pem")

    @classmethod
    def tearDownClass(cls):
        cls.nginx.stop()
        shutil.rmtree(cls.origin_dir, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-https-")
        self.ca_dir = os.path.join(self.tmp, "ca")
        self.mon = None

    def tearDown(self):
        if self.mon and self.mon.proc.poll() is None:
            self.mon.proc.kill()
            self.mon.proc.communicate(timeout=30)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, intercept=True, extra=(), system_trusts_origin=True):
        extra = (("--intercept-tls", "--ca-dir", self.ca_dir) if intercept else ()) + tuple(extra)
        env = dict(os.environ, SSL_CERT_FILE=self.origin_ca)
        if not system_trusts_origin:
            del env["SSL_CERT_FILE"]
        self.mon = Monitor(self.tmp, extra=extra, env=env)
        self.port = int(self.mon.proxy.rsplit(":", 1)[1])
        return self.mon

    def authority(self):
        got = subprocess.run([CLI, "--ca-path", "--ca-dir", self.ca_dir], capture_output=True, text=True, timeout=30)
        self.assertEqual(got.returncode, 0, got.stderr)
        return got.stdout.strip()

    def url(self, path, host="127.0.0.1", port=None):
        return "https://%s:%d%s" % (host, port or self.nginx.port, path)

    def curl(self, *args):
        return subprocess.run([CURL, "-s", "--max-time", "20", "--noproxy", "", "--proxy", self.mon.proxy, *args],
                              capture_output=True, timeout=30)

    def stop(self):
        code, out, err = self.mon.stop()
        self.assertEqual(code, 0, err)
        return out

    def test_clients_read_through_the_proxy(self):
        self.start()
        ca = self.authority()
        self.assertEqual(self.curl("--cacert", ca, self.url("/plain")).stdout, b"hello tls\n")
        self.assertEqual(self.curl("--cacert", ca, "--compressed", self.url("/page", "localhost")).stdout, PAGE)
        self.assertEqual(self.curl("--cacert", ca, "--data-binary", "y" * 5000, self.url("/post")).stdout, b"posted\n")
        env = dict(os.environ, https_proxy=self.mon.proxy, no_proxy="")
        wget = subprocess.run([WGET, "-q", "-O", "-", "--ca-certificate=" + ca, self.url("/plain?by=wget", "localhost")],
                              env=env, capture_output=True, timeout=30)
        self.assertEqual(wget.stdout, b"hello tls\n", wget.stderr)
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({"https": self.mon.proxy}),
                                             urllib.request.HTTPSHandler(context=ssl.create_default_context(cafile=ca)))
        with opener.open(self.url("/plain?by=urllib"), timeout=20) as got:
            self.assertEqual(got.read(), b"hello tls\n")
        self.stop()

        rows = summary_rows(self.mon.summary)
        local = "https://localhost:%d" % self.nginx.port
        ip = "https://127.0.0.1:%d" % self.nginx.port
        self.assertEqual([r[3] for r in rows], [ip + "/plain", local + "/page", ip + "/post",
                                                local + "/plain?by=wget", ip + "/plain?by=urllib"])
        self.assertEqual({r[5] for r in rows}, {"200 OK"})
        self.assertEqual(rows[2][7], "5000")
        self.assertTrue(rows[0][2].endswith("curl"), rows[0][2])
        with open(self.mon.all, "rb") as f:
            full = f.read()
        for method_line in (b"GET /plain HTTP/1.1", b"GET /page HTTP/1.1", b"POST /post HTTP/1.1",
                            b"GET /plain?by=wget HTTP/1.1", b"GET /plain?by=urllib HTTP/1.1"):
            self.assertIn(method_line, full)
        self.assertIn(b"Content-Encoding: gzip", full)
        self.assertIn(PAGE, full)  # decoded in the log
        self.assertIn(b"y" * 5000, full)
        # The authority's key is the owner's alone.
        key = [n for n in os.listdir(self.ca_dir) if n.endswith(".key")]
        self.assertEqual(len(key), 1)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.ca_dir, key[0])).st_mode), 0o600)

    def test_an_untrusted_origin_is_a_502_with_the_reason(self):
        har = os.path.join(self.tmp, "saved.har")
        self.start(extra=("--save-har", har))
        got = self.curl("--cacert", self.authority(), "-w", "%{http_code}", self.url("/plain", port=self.nginx.rogue_port))
        reason = "upstream TLS: certificate verify failed: self-signed certificate (host 127.0.0.1)"
        self.assertEqual(got.stdout, (reason + "\n502").encode())
        out = self.stop()
        rows = summary_rows(self.mon.summary)
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0][3], self.url("/plain", port=self.nginx.rogue_port))
        self.assertEqual(rows[0][5], "")  # no response came
        # The reason everywhere the failure is told: the line, the full log, the HAR.
        self.assertRegex(out, r"Failed\s+" + re.escape(rows[0][3]) + r"\s.*\]  " + re.escape(reason) + "\n")
        with open(self.mon.all, "rb") as f:
            self.assertIn(b"\r\nFailed: " + reason.encode() + b"\r\n", f.read())
        with open(har, encoding="utf-8") as f:
            entry = json.load(f)["log"]["entries"][0]
        self.assertEqual(entry["response"]["status"], 0)
        self.assertEqual(entry["response"]["_error"], reason)

    def test_a_body_cut_without_close_notify_is_a_failure(self):
        har = os.path.join(self.tmp, "saved.har")
        self.start(extra=("--save-har", har))
        port = cut_origin(self.origin_dir)
        ctx = ssl.create_default_context(cafile=self.authority())
        with self.raw_tunnel("localhost:%d" % port) as raw:
            self.assertTrue(read_header(raw).startswith(b"HTTP/1.1 200 "))
            # The client's TLS ends without close_notify too, so it can tell the cut.
            with ctx.wrap_socket(raw, server_hostname="localhost", suppress_ragged_eofs=False) as tls:
                tls.sendall(b"GET /cut HTTP/1.1\r\nHost: localhost\r\n\r\n")
                data = b""
                with self.assertRaises(ssl.SSLEOFError):
                    while chunk := tls.recv(65536):
                        data += chunk
                self.assertTrue(data.endswith(b"\r\n\r\nthe start of a longer body"), data)
        out = self.stop()
        reason = "the response may be truncated: the server closed TLS without close_notify"
        url = self.url("/cut", "localhost", port)
        self.assertRegex(out, r"Failed\s+" + re.escape(url) + r"\s.*\]  " + re.escape(reason) + "\n")
        with open(self.mon.all, "rb") as f:
            self.assertIn(b"\r\nFailed: " + reason.encode() + b"\r\n", f.read())
        with open(har, encoding="utf-8") as f:
            entry = json.load(f)["log"]["entries"][0]
        self.assertEqual(entry["response"]["_error"], reason)

    def test_a_client_that_refuses_the_certificate_is_told_once_per_host(self):
        self.start()
        # curl's own store does not hold the authority: it refuses the leaf.
        for host in ("127.0.0.1", "127.0.0.1", "localhost"):
            got = self.curl("-o", "/dev/null", "-w", "%{http_code}", self.url("/plain", host))
            self.assertEqual(got.stdout, b"000")
        told = "wirelens-cli: client refused the interception certificate for %s: unknown ca; see --trust-ca\n"
        # The proxy reads each alert after its client has gone: wait for the last one's line.
        err = read_until(self.mon.proc.stderr, told % "localhost")
        code, _, rest = self.mon.stop()
        self.assertEqual(code, 0, rest)
        err += rest
        self.assertEqual(err.count(told % "127.0.0.1"), 1, err)  # refused twice, told once
        self.assertEqual(err.count(told % "localhost"), 1, err)
        self.assertEqual(summary_rows(self.mon.summary), [])

    def test_without_interception_a_connect_is_one_tunnel(self):
        self.start(intercept=False)
        got = self.curl("--cacert", self.origin_ca, self.url("/plain", "localhost"), self.url("/plain?2", "localhost"))
        self.assertEqual(got.stdout, b"hello tls\n" * 2)
        self.stop()
        rows = summary_rows(self.mon.summary)
        self.assertEqual([r[3] for r in rows], ["localhost:%d" % self.nginx.port])
        self.assertEqual(rows[0][5], "200 Connection Established")
        self.assertFalse(os.path.exists(self.ca_dir))

    def test_plain_http_in_a_tunnel_hosts_left_unread_and_an_origin_authority(self):
        # The origin's authority is trusted through --upstream-ca alone.
        self.start(extra=("--upstream-ca", self.origin_ca, "--no-intercept", "LocalHost,*.pinned.test"),
                   system_trusts_origin=False)
        ca = self.authority()
        with Origin() as plain:
            base = "http://127.0.0.1:%d" % plain.port
            got = self.curl("-p", base + "/plain", base + "/item/7")
            self.assertEqual(got.stdout, b"hello world\n/item/7", got.stderr)
        # Left unread: curl trusting the origin's authority alone gets through.
        got = self.curl("--cacert", self.origin_ca, self.url("/plain", "localhost"))
        self.assertEqual(got.stdout, b"hello tls\n", got.stderr)
        self.assertEqual(self.curl("--cacert", ca, self.url("/plain")).stdout, b"hello tls\n")
        self.stop()
        rows = summary_rows(self.mon.summary)
        self.assertEqual([(r[3], r[5]) for r in rows],
                         [("127.0.0.1:%d/plain" % plain.port, "200 OK"), ("127.0.0.1:%d/item/7" % plain.port, "200 OK"),
                          ("localhost:%d" % self.nginx.port, "200 Connection Established"),
                          (self.url("/plain"), "200 OK")])
        self.assertTrue(rows[0][2].endswith("curl"), rows[0][2])

    def raw_tunnel(self, target):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        sock.sendall(b"CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (target.encode(), target.encode()))
        return sock

    def test_leaf_names_and_alpn(self):
        self.start()
        ca = self.authority()
        target = "127.0.0.1:%d" % self.nginx.port
        # (SNI, ALPN offered, name the leaf must hold)
        cases = [("localhost", ["h2", "http/1.1"], "localhost"),
                 ("localhost", ["h2"], "localhost"),  # no ALPN answer: HTTP/1.1 all the same
                 (None, None, "127.0.0.1")]           # no SNI: the CONNECT host
        for sni, alpn, name in cases:
            ctx = ssl.create_default_context(cafile=ca)
            ctx.check_hostname = False
            if alpn:
                ctx.set_alpn_protocols(alpn)
            with self.raw_tunnel(target) as raw:
                self.assertTrue(read_header(raw).startswith(b"HTTP/1.1 200 "))
                with ctx.wrap_socket(raw, server_hostname=sni) as tls:
                    self.assertEqual(tls.selected_alpn_protocol(), "http/1.1" if alpn and "http/1.1" in alpn else None)
                    sans = [v for _, v in tls.getpeercert()["subjectAltName"]]
                    self.assertIn(name, sans, (sni, alpn))
                    tls.sendall(b"GET /plain HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                    self.assertTrue(read_all(tls).endswith(b"\r\n\r\nhello tls\n"))
        self.stop()
        self.assertEqual(len(summary_rows(self.mon.summary)), 3)

    def test_hello_behind_the_connect_and_a_client_that_never_says_goodbye(self):
        self.start()
        ctx = ssl.create_default_context(cafile=self.authority())
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = ctx.wrap_bio(incoming, outgoing, server_hostname="localhost")
        try:
            tls.do_handshake()
        except ssl.SSLWantReadError:
            pass
        # The client hello goes out with the CONNECT, before the proxy's answer.
        with self.raw_tunnel("localhost:%d" % self.nginx.port) as raw:
            raw.sendall(outgoing.read())
            reply = read_header(raw)
            self.assertTrue(reply.startswith(b"HTTP/1.1 200 "), reply)
            pump(raw, tls, incoming, outgoing, tls.do_handshake)
            tls.write(b"GET /plain HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            raw.sendall(outgoing.read())
            response = b""
            while not response.endswith(b"hello tls\n"):
                response += pump(raw, tls, incoming, outgoing, lambda: tls.read(65536))
            # The proxy said close_notify; this client never answers it, and
            # the proxy closes all the same, after a bounded wait.
            started = time.monotonic()
            raw.settimeout(20)
            while raw.recv(65536):
                pass
            self.assertLess(time.monotonic() - started, 15)
        self.stop()
        rows = summary_rows(self.mon.summary)
        self.assertEqual([r[3] for r in rows], [self.url("/plain", "localhost")])


def cut_origin(pki_dir):
    """A one-shot HTTPS origin (the nginx origin's certificate) whose body has
    no length and ends when it drops TCP, without close_notify."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(pki_dir, "server.pem"), os.path.join(pki_dir, "server.key"))
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(30)

    def serve():
        with listener:
            conn, _ = listener.accept()
            with ctx.wrap_socket(conn, server_side=True) as tls:
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = tls.recv(65536)
                    if not chunk:
                        return
                    request += chunk
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nthe start of a longer body")
                # close() without unwrap(): no close_notify goes out.

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


def read_until(stream, text, limit=20):
    """What a text pipe gives until it holds text (bounded in time)."""
    data = b""
    deadline = time.monotonic() + limit
    while text.encode() not in data and time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.2)
        if ready:
            chunk = os.read(stream.fileno(), 1 << 16)
            if not chunk:
                break
            data += chunk
    return data.decode(errors="surrogateescape")


def read_header(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(1)  # byte by byte: what follows the header is not ours
        if not chunk:
            break
        data += chunk
    return data


def read_all(tls):
    data = b""
    while chunk := tls.recv(65536):
        data += chunk
    return data


def pump(raw, tls, incoming, outgoing, step):
    """Runs a step of a memory-BIO TLS client over raw until it gives a result."""
    while True:
        try:
            result = step()
            pending = outgoing.read()
            if pending:
                raw.sendall(pending)
            return result
        except ssl.SSLWantReadError:
            pending = outgoing.read()
            if pending:
                raw.sendall(pending)
            chunk = raw.recv(65536)
            if not chunk:
                raise AssertionError("the proxy closed inside TLS")
            incoming.write(chunk)


if __name__ == "__main__":
    unittest.main()
