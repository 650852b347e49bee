"""End to end: responses coded deflate (zlib-wrapped and raw), br and
"gzip, br" go through wirelens-cli's proxy to curl unchanged, and the monitor's
log file shows their content decoded."""
import http.server
import json
import shutil
import tempfile
import threading
import unittest
import zlib

from cli_e2e_test import CURL, Monitor

JSON = json.dumps({"items": [{"id": 1, "name": "caf\u00e9"}, {"id": 2, "name": "tea"}], "total": 2},
                  separators=(",", ":"), ensure_ascii=False).encode()
# Made with libbrotli (no brotli module in the standard library).
BR_JSON = bytes.fromhex(
    "1b42000004c276e4cf938623ed825d2d2bcaba21241c38e4000f8e5f9a68205a2b95a6f2b2301aacf20dac08db576074"
    "9fff91e2d039e164135a8a6902")
GZIP_THEN_BR_JSON = bytes.fromhex(
    "0b25801f8b0800000000000203ab56ca2c49cd2d56b28aae56ca4c51b232d451ca4bcc4d55b2524a4e4c3bbc52a95607"
    "226e04172f494d54aa8dd5512ac92f49cc014ad40200159eb0c34300000003")


def raw_deflate(data):
    coder = zlib.compressobj(wbits=-15)
    return coder.compress(data) + coder.flush()


BODIES = {
    "/deflate": ("deflate", zlib.compress(JSON)),
    "/raw-deflate": ("deflate", raw_deflate(JSON)),
    "/br": ("br", BR_JSON),
    "/gzip-br": ("gzip, br", GZIP_THEN_BR_JSON),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        coding, body = BODIES[self.path]
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Encoding", coding)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


@unittest.skipUnless(CURL, "curl is needed")
class CodedContentEndToEnd(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-codings-")
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_log_shows_the_content_decoded(self):
        self.assertEqual(BR_JSON[:4], bytes.fromhex("1b420000"))
        mon = Monitor(self.tmp)
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        for path, (_, body) in BODIES.items():
            self.assertEqual(mon.curl(base + path).stdout, body, path)  # passed on as sent
        mon.wait_for_rows(len(BODIES))
        code, _, err = mon.stop()
        self.assertEqual(code, 0, err)
        with open(mon.all, "rb") as f:
            log = f.read()
        for path, (coding, _) in BODIES.items():
            self.assertIn(b"Content-Encoding: " + coding.encode() + b"\r\n", log, path)
        self.assertEqual(log.count(b"\r\n\r\n" + JSON), len(BODIES), log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
