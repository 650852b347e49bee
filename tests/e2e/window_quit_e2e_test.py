"""End to end: the window running as a proxy (offscreen) ends cleanly on SIGTERM,
SIGINT and SIGHUP, as closing it does: exit code 0, its layout saved to the settings
file, and with --live-report the report of its UI delays and rows written."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from origin_server import Origin

WINDOW = os.environ["WIRELENS_WINDOW"]
CURL = shutil.which("curl")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise AssertionError("the window exited early with %s" % proc.returncode)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return
        except OSError:
            time.sleep(0.1)
    raise AssertionError("the window's proxy did not listen on %d" % port)


class WindowQuitsOnSignals(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-quit-")
        self.env = {k: v for k, v in os.environ.items() if k.lower() not in ("no_proxy", "http_proxy", "https_proxy")}
        self.env.update(QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1", HOME=self.tmp,
                        XDG_DATA_HOME=os.path.join(self.tmp, "data"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_window_until(self, sig, requests):
        settings = os.path.join(self.tmp, "settings-%d.ini" % sig)
        open(settings, "w").close()
        report = os.path.join(self.tmp, "live-%d.json" % sig)
        port = free_port()
        proc = subprocess.Popen([WINDOW, "--listen", "127.0.0.1:%d" % port, "--settings", settings,
                                 "--live-report", report], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            wait_port(port, proc)
            with Origin() as origin:
                for _ in range(requests):
                    out = subprocess.run([CURL, "-s", "--noproxy", "", "-x", "http://127.0.0.1:%d" % port,
                                          "http://127.0.0.1:%d/plain" % origin.port],
                                         capture_output=True, timeout=20)
                    self.assertEqual(out.stdout, b"hello world\n")
            time.sleep(0.3)  # a few probe samples
            proc.send_signal(sig)
            _, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return proc.returncode, err, settings, report

    def test_stop_signals_close_the_window_as_the_user_would(self):
        for sig, requests in ((signal.SIGTERM, 3), (signal.SIGINT, 1), (signal.SIGHUP, 1)):
            with self.subTest(signal=sig.name):
                code, err, settings, report = self.run_window_until(sig, requests)
                self.assertEqual(code, 0, err.decode(errors="replace"))
                with open(settings) as f:
                    self.assertIn("Geometry", f.read())  # the layout was saved on the way out
                with open(report) as f:
                    facts = json.load(f)
                self.assertEqual(facts["rows"], requests)
                self.assertGreater(facts["samples"], 0)
                self.assertLessEqual(facts["median_ms"], facts["p99_ms"])
                self.assertLessEqual(facts["p99_ms"], facts["max_ms"])


if __name__ == "__main__":
    unittest.main()
