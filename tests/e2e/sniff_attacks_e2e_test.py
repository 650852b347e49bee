"""End to end: captures with segments an attacker on the path added (made at
test time by attack_pcaps.py) read with wirelens-cli --read-pcap. Only what
the receiving end took becomes a row; bytes seen in two versions fail their
exchange instead of silently picking one."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass

from attack_pcaps import ATTACKS, write
from cli_e2e_test import summary_rows

CLI = os.environ["WIRELENS_CLI"]
CLIENT = "192.0.2.2"  # every attack's client; a row of the server's address took its bytes as requests
AMBIGUOUS = "ambiguous capture: the same bytes were seen twice with different content"


@dataclass
class Outcome:
    rows: list  # (URL, status, response content size); a failed exchange has no status
    failures: tuple = ()  # reasons the full log gives, in order
    shown: tuple = ()  # bytes in the full log
    hidden: tuple = ()  # bytes never in it


CASES = {
    "bad-checksum": Outcome([("shop.example:8080/genuine", "200 OK", "4")], shown=(b"\r\n\r\nreal",),
                            hidden=(b"fake",)),
    "injected-response": Outcome([("shop.example:8080/genuine", "", "0")], failures=(AMBIGUOUS,),
                                 hidden=(b"fake",)),
    "stale-timestamp": Outcome([("shop.example:8080/genuine", "200 OK", "4")], shown=(b"GET /genuine ",),
                               hidden=(b"/planted",)),
    "overlap": Outcome([("shop.example:8080/genuine", "", "0"), ("shop.example:8080/after", "200 OK", "5")],
                       failures=(AMBIGUOUS,), hidden=(b"/planted",)),
    "blind-reset": Outcome([("shop.example:8080/slow", "200 OK", "10")], shown=(b"\r\n\r\nhelloworld",)),
    "joined-mid-stream": Outcome([("bank.example/real", "200 OK", "4")], hidden=(b"/planted", b"/again")),
}


class AttackPcaps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-attack-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def read(self, name):
        """The summary rows and the full log of the attack's capture."""
        pcap, summary, full = (os.path.join(self.tmp, name + ext) for ext in (".pcap", ".log", ".all.log"))
        settings = os.path.join(self.tmp, "empty.ini")
        open(settings, "w").close()
        write(name, pcap)
        result = subprocess.run([CLI, "--read-pcap", pcap, "--settings", settings, "--save-summary", summary,
                                 "--save-all", full], capture_output=True, text=True, errors="surrogateescape",
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(full, "rb") as f:
            return summary_rows(summary), f.read()

    def test_only_what_the_receiver_took_becomes_a_row(self):
        self.assertEqual(set(CASES), set(ATTACKS))
        for name, want in CASES.items():
            with self.subTest(attack=name):
                rows, text = self.read(name)
                self.assertEqual([(r[3], r[5], r[9]) for r in rows], want.rows)
                self.assertEqual({r[2] for r in rows} - {CLIENT}, set(), rows)
                self.assertEqual(re.findall(rb"\r\nFailed: (.*)\r\n", text), [f.encode() for f in want.failures])
                for data in want.shown:
                    self.assertIn(data, text)
                for data in want.hidden:
                    self.assertNotIn(data, text)


if __name__ == "__main__":
    unittest.main()
