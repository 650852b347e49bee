"""End to end: a long replay into the window (offscreen) runs to its end.

The window takes events through a bounded hand-over; a slice of the UI thread
that ended at the wrong moment once left the replay thread waiting for room
for ever. The replay is large enough that the hand-over fills many times."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW = os.environ["WIRELENS_WINDOW"]
ENTRIES = int(os.environ.get("WIRELENS_REPLAY_ENTRIES", "60000"))


class LongReplayIntoTheWindow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-replay-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_every_exchange_arrives_and_the_window_exits(self):
        har = os.path.join(self.tmp, "long.har")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "bench", "make_har.py"), "-n", str(ENTRIES),
                        "-o", har, "--seed", "7"], check=True, stderr=subprocess.DEVNULL)
        report = os.path.join(self.tmp, "report.json")
        settings = os.path.join(self.tmp, "settings.ini")
        open(settings, "w").close()
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QTWEBENGINE_DISABLE_SANDBOX="1", HOME=self.tmp,
                   TMPDIR=self.tmp)
        try:
            proc = subprocess.run([WINDOW, "--replay", har, "--exit-after-replay", "--settings", settings,
                                   "--live-report", report], env=env, capture_output=True, timeout=240)
        except subprocess.TimeoutExpired:
            self.fail("the window did not finish a replay of %d exchanges: the hand-over stalled" % ENTRIES)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace")[-2000:])
        with open(report) as f:
            self.assertEqual(json.load(f)["rows"], ENTRIES)


if __name__ == "__main__":
    unittest.main()
