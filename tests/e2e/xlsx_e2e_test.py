"""End to end: wirelens-cli --export-xlsx writes the traffic list of a replayed
HAR to a workbook at exit, the same rows as its --save-summary file, each
cell with its kind; a target it cannot write is refused before capture starts.
Run with /usr/bin/python3 (Debian's python3-openpyxl)."""
import os
import subprocess
import tempfile
import unittest

import openpyxl

from cli_e2e_test import HEADING, summary_rows

CLI = os.environ["WIRELENS_CLI"]
HAR_DIR = os.environ.get("WIRELENS_HAR_DIR", "")
FIXTURES = ["chrome_github.com_home.har", "capture-har_cnn.har", "firefox_www.nghttp2.org.har",
            "www.google.co.kr.har"]


def field_text(field):
    """A summary field (bytes read as Latin-1) as the workbook holds it: UTF-8
    when valid, else each byte one character; empty is no cell."""
    raw = field.encode("latin-1")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = field
    return text or None


def expected_row(fields):
    number, texts, sizes, seconds = fields[0], fields[1:6], fields[6:10], fields[10]
    row = [int(number)] + [field_text(t) for t in texts]
    row += [int(s) or None for s in sizes]
    row.append(float(seconds) or None)
    return row


class ExportXlsxTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="wl-xlsx-e2e-")
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def replay(self, har, *options):
        return subprocess.run([CLI, "--replay", os.path.join(HAR_DIR, har), "--quiet", "--settings",
                               self.path("none.ini"), *options],
                              capture_output=True, timeout=120)

    def test_replayed_traffic_lands_in_the_workbook_cell_by_cell(self):
        open(self.path("none.ini"), "w").close()
        for har in FIXTURES:
            with self.subTest(har=har):
                run = self.replay(har, "--save-summary", self.path("summary.log"), "--export-xlsx",
                                  self.path("traffic.xlsx"))
                self.assertEqual(run.returncode, 0, run.stderr)
                expected = [expected_row(fields) for fields in summary_rows(self.path("summary.log"))]
                self.assertGreater(len(expected), 0)
                sheet = openpyxl.load_workbook(self.path("traffic.xlsx"))["Traffic"]
                rows = [list(row) for row in sheet.iter_rows(values_only=True)]
                self.assertEqual(" | ".join(rows[0]), HEADING)
                self.assertTrue(all(cell.font.b for cell in sheet[1]))
                self.assertEqual(sheet.freeze_panes, "A2")
                self.assertEqual(sheet.auto_filter.ref, f"A1:K{len(expected) + 1}")
                self.assertEqual(len(rows) - 1, len(expected))
                for got, want in zip(rows[1:], expected):
                    if want[5] is None and got[5] in ("Failed", "Pending..."):
                        want[5] = got[5]  # the grid's word for an item without a response
                    self.assertEqual([type(v) for v in got[:10]], [type(v) for v in want[:10]], got)
                    self.assertEqual(got[:10], want[:10])
                    if want[10] is None:
                        self.assertIsNone(got[10])
                    else:
                        self.assertAlmostEqual(got[10], want[10], delta=0.0015)

    def test_a_target_that_cannot_be_written_stops_the_monitor_before_capture(self):
        open(self.path("none.ini"), "w").close()
        for target in (self.path("missing/traffic.xlsx"), self.path("none.ini/traffic.xlsx")):
            with self.subTest(target=target):
                run = self.replay(FIXTURES[0], "--export-xlsx", target)
                self.assertEqual(run.returncode, 2)
                self.assertIn(b"cannot write " + target.encode(), run.stderr)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["none.ini"])


if __name__ == "__main__":
    unittest.main()
