"""A small origin server on loopback for the end-to-end tests."""
import gzip
import http.server
import os
import threading
import time

PAGE = b"<html><body>" + b"Captured through the proxy. " * 200 + b"</body></html>"
# A reason phrase that would clear the screen, set the terminal's title and
# forge summary columns if it were printed or logged raw.
EVIL_REASON = "OK\x1b[2J\x1b]0;owned\x07 | 1 | forged\\x41"
# Gzip-coded content too large to decode in memory: random bytes do not shrink.
BIG_BODY = os.urandom(5 << 20)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Header and body go out in separate writes: without this each kept-alive
    # exchange waits for a delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def _send(self, code, body, ctype="text/plain", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        if self.path == "/plain":
            self._send(200, b"hello world\n")
        elif self.path == "/gzip-chunked":
            self._gzip_chunked()
        elif self.path == "/trickle":
            self._trickle()
        elif self.path == "/etag":
            if self.headers.get("If-None-Match") == '"v1"':
                self.send_response(304)
                self.send_header("ETag", '"v1"')
                self.end_headers()
            else:
                self._send(200, b"versioned\n", extra=[("ETag", '"v1"')])
        elif self.path == "/evil-reason":
            self.send_response(200, EVIL_REASON)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "5")
            self.end_headers()
            self.wfile.write(b"evil\n")
        elif self.path == "/big-gzip":
            self._send(200, gzip.compress(BIG_BODY, 1), ctype="application/octet-stream",
                       extra=[("Content-Encoding", "gzip")])
        elif self.path.startswith("/item/"):
            self._send(200, self.path.encode(), ctype="text/x-item")
        else:
            self._send(404, b"not found\n")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self._send(200, b"received %d bytes\n" % len(body))

    def _gzip_chunked(self):
        data = gzip.compress(PAGE)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for i in range(0, len(data), 97):
            part = data[i:i + 97]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.flush()
        self.wfile.write(b"0\r\n\r\n")

    def _trickle(self):
        body = b"0123456789abcdef" * 4
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        for i in range(0, len(body), 5):
            self.wfile.write(body[i:i + 5])
            self.wfile.flush()
            time.sleep(0.01)


class Origin:
    def __init__(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
