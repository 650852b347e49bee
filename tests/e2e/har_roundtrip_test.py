"""End to end: wirelens-cli's HAR files. Every shared fixture and a small
fixture of odd cases go replay -> --save-all + --save-summary + --save-har,
then the saved HAR is replayed and must give the same log files byte for
byte. A capture through the proxy (curl against an origin on loopback) is
saved as HAR and replayed too."""
import base64
import gzip
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from origin_server import PAGE, Origin

CLI = os.environ["WIRELENS_CLI"]
HAR_DIR = os.environ.get("WIRELENS_HAR_DIR", "")
CURL = shutil.which("curl")

# Bytes that are not UTF-8, with NUL and every other value in them.
BINARY = bytes(range(256)) * 3 + b"\x89PNG\r\n\x1a\n\x00\xff"


def header(name, value):
    return {"name": name, "value": value}


def entry(url, request_headers, response_headers, text=None, encoding=None, status=200, post=None,
          method="GET", time_ms=40):
    content = {"size": len(text or ""), "mimeType": ""}
    if text is not None:
        content["text"] = text
    if encoding:
        content["encoding"] = encoding
    request = {"method": method, "url": url, "httpVersion": "HTTP/1.1", "headers": request_headers,
               "queryString": [], "cookies": [], "headersSize": -1, "bodySize": -1}
    if post is not None:
        request["postData"] = post
    return {"startedDateTime": "2024-05-01T10:00:00.000Z", "time": time_ms, "request": request,
            "response": {"status": status, "statusText": "OK" if status else "", "httpVersion": "HTTP/1.1",
                         "headers": response_headers, "cookies": [], "content": content,
                         "redirectURL": "", "headersSize": -1, "bodySize": -1},
            "cache": {}, "timings": {"send": 1, "wait": time_ms - 3, "receive": 2},
            "_user": "alice", "_program": "odd-tool"}


GONE_REASON = "cannot connect to odd.test:80: Connection refused"


def odd_har():
    """Binary bodies both ways, repeated fields, an odd field order, gzip and
    chunked framing, a field value with non-ASCII text, no response at all
    (and why), another tool's error object."""
    png = base64.b64encode(BINARY).decode()
    entries = [
        entry("http://odd.test/image?x=1&y=%20two", [header("host", "odd.test"), header("Accept", "*/*")],
              [header("Set-Cookie", "a=1"), header("X-Zed", "last first"), header("Set-Cookie", "b=2"),
               header("content-type", "image/png"), header("Vary", "Accept"), header("Vary", "Cookie")],
              text=png, encoding="base64"),
        entry("http://odd.test/upload", [header("Host", "odd.test"), header("Content-Type", "application/octet-stream")],
              [header("Content-Encoding", "gzip"), header("Transfer-Encoding", "chunked"),
               header("Content-Type", "text/plain; charset=utf-8"), header("X-Note", "caf\u00e9 \u2603")],
              text="gzip and chunked \u00e9\u00e8 " * 500, method="POST",
              post={"mimeType": "application/octet-stream", "text": png, "encoding": "base64"}),
        entry("http://odd.test/form", [header("Host", "odd.test"),
                                       header("Content-Type", "application/x-www-form-urlencoded")],
              [header("Content-Type", "application/json")], text='{"quote":"\\"","tab":"\\t","nul":"\\u0000"}',
              method="POST", post={"mimeType": "application/x-www-form-urlencoded", "text": "a=1&b=%22"}),
        entry("http://odd.test/gone", [header("Host", "odd.test")], [], status=0),
        entry("http://odd.test/empty", [header("Host", "odd.test")], [header("Content-Length", "0")], text=""),
    ]
    entries[3]["response"]["_error"] = GONE_REASON
    entries[4]["response"]["_error"] = {"message": "not ours", "code": "OTHER"}
    return {"log": {"version": "1.2", "creator": {"name": "odd", "version": "1"}, "entries": entries}}


def run_cli(*args):
    settings = os.path.join(tempfile.gettempdir(), "wl-har-empty-%d.ini" % os.getpid())
    open(settings, "w").close()
    try:
        result = subprocess.run([CLI, "--settings", settings, "--quiet", *args], capture_output=True, timeout=120)
    finally:
        os.unlink(settings)
    return result


def read(path):
    with open(path, "rb") as f:
        return f.read()


class HarRoundTrip(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-har-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def save_all(self, har, tag, save_har=None):
        extra = ["--save-har", save_har] if save_har else []
        result = run_cli("--replay", har, "--save-all", self.path(tag + ".all"),
                         "--save-summary", self.path(tag + ".sum"), *extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        return read(self.path(tag + ".all")), read(self.path(tag + ".sum"))

    def assert_round_trip(self, har):
        saved = self.path("saved.har")
        all1, sum1 = self.save_all(har, "first", save_har=saved)
        with open(saved, encoding="utf-8") as f:
            doc = json.load(f)  # strict JSON, UTF-8
        all2, sum2 = self.save_all(saved, "second")
        self.assertEqual(sum1, sum2)
        self.assertEqual(all1, all2)
        return doc

    @unittest.skipUnless(os.path.isdir(HAR_DIR), "shared HAR fixtures not present")
    def test_every_shared_fixture_survives_save_and_replay(self):
        names = sorted(n for n in os.listdir(HAR_DIR) if n.endswith(".har"))
        self.assertTrue(names)
        for name in names:
            with self.subTest(name):
                doc = self.assert_round_trip(os.path.join(HAR_DIR, name))
                with open(os.path.join(HAR_DIR, name), encoding="utf-8-sig") as f:
                    original = json.load(f)["log"]["entries"]
                self.assertEqual(len(doc["log"]["entries"]), len(original))
                for saved in doc["log"]["entries"]:
                    self.assertRegex(saved["request"]["url"], r"^https?://")

    def test_binary_bodies_repeated_fields_and_odd_order_survive(self):
        source = self.path("odd.har")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(odd_har(), f)
        doc = self.assert_round_trip(source)
        image, upload, form, gone, empty = doc["log"]["entries"]
        failed_line = b"\r\nFailed: " + GONE_REASON.encode() + b"\r\n"
        self.assertTrue(failed_line in read(self.path("second.all")), "no failure line in the full log")
        self.assertEqual(gone["response"]["_error"], GONE_REASON)
        self.assertNotIn("_error", empty["response"])

        names = [(h["name"], h["value"]) for h in image["response"]["headers"]]
        self.assertEqual(names, [("Set-Cookie", "a=1"), ("X-Zed", "last first"), ("Set-Cookie", "b=2"),
                                 ("content-type", "image/png"), ("Vary", "Accept"), ("Vary", "Cookie")])
        self.assertEqual(image["response"]["content"]["encoding"], "base64")
        self.assertEqual(base64.b64decode(image["response"]["content"]["text"]), BINARY)
        self.assertEqual(image["request"]["url"], "http://odd.test/image?x=1&y=%20two")
        self.assertEqual(image["request"]["queryString"],
                         [{"name": "x", "value": "1"}, {"name": "y", "value": "%20two"}])
        self.assertEqual((image["_user"], image["_program"]), ("alice", "odd-tool"))

        # Decoded content while the fields still tell how it was sent.
        self.assertEqual(upload["response"]["content"]["text"], "gzip and chunked \u00e9\u00e8 " * 500)
        self.assertNotIn("encoding", upload["response"]["content"])
        self.assertIn({"name": "X-Note", "value": "caf\u00e9 \u2603"}, upload["response"]["headers"])
        self.assertEqual(base64.b64decode(upload["request"]["postData"]["text"]), BINARY)
        self.assertEqual(upload["request"]["postData"]["encoding"], "base64")

        self.assertEqual(form["request"]["postData"]["text"], "a=1&b=%22")
        self.assertEqual(json.loads(form["response"]["content"]["text"])["nul"], "\x00")
        self.assertEqual(gone["response"]["status"], 0)
        self.assertEqual(empty["response"]["content"]["size"], 0)

    @unittest.skipUnless(CURL, "curl not installed")
    def test_proxy_capture_saved_as_har_replays_to_the_same_bodies(self):
        with Origin() as origin:
            base = "http://127.0.0.1:%d" % origin.port
            saved = self.path("live.har")
            settings = self.path("empty.ini")
            open(settings, "w").close()
            # Not quiet: the first line on standard error tells the port.
            proc = subprocess.Popen([CLI, "--listen", "127.0.0.1:0", "--settings", settings,
                                     "--save-har", saved], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    text=True)
            try:
                match = re.search(r"listening on 127\.0\.0\.1:(\d+)", proc.stderr.readline())
                self.assertTrue(match)
                env = dict(os.environ, http_proxy="http://127.0.0.1:" + match.group(1), no_proxy="")
                for args in (["--compressed", base + "/gzip-chunked"], ["--data-binary", "x" * 3000, base + "/post"],
                             [base + "/plain"]):
                    subprocess.run([CURL, "-s", "--max-time", "20", *args], env=env, capture_output=True,
                                   timeout=30, check=True)
            finally:
                proc.send_signal(signal.SIGTERM)
                _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(os.stat(saved).st_mode & 0o777, 0o600)
        with open(saved, encoding="utf-8") as f:
            entries = json.load(f)["log"]["entries"]
        by_path = {e["request"]["url"].rsplit("/", 1)[1]: e for e in entries}
        self.assertEqual(by_path["gzip-chunked"]["response"]["content"]["text"].encode(), PAGE)
        self.assertEqual(by_path["post"]["request"]["postData"]["text"], "x" * 3000)
        self.assertEqual(by_path["plain"]["request"]["url"], base + "/plain")
        all1, _ = self.save_all(saved, "first")
        self.assertIn(PAGE, all1)
        self.assertIn(b"x" * 3000, all1)

    def test_unwritable_har_is_refused_at_start(self):
        source = self.path("odd.har")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(odd_har(), f)
        result = run_cli("--replay", source, "--save-har", self.path("missing/out.har"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"missing/out.har", result.stderr)


if __name__ == "__main__":
    unittest.main()
