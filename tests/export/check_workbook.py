#!/usr/bin/python3
"""Checks an exported .xlsx workbook against the sheets a test expects.

Usage: check_workbook.py WORKBOOK EXPECTED.json

EXPECTED holds {"sheets": [{"name": ..., "rows": [[heading...], [cell...], ...]}]}
with each cell a string, an integer, a real (a time in seconds, shown as
"0.000") or null for an empty cell. Every cell's value and kind is compared;
each sheet must also have a bold heading row, the heading row frozen, a filter
over the heading and the rows, and column widths fitted to the longest text.
Prints each problem and exits 1 when there is one.
"""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

MAX_FITTED = 80
FILTER_BUTTON = 3


def shown(value):
    if isinstance(value, float):
        return "%.3f" % value
    return str(value)


def check_cell(cell, want, where, problems):
    got = cell.value
    if want is None:
        if got is not None:
            problems.append(f"{where}: expected an empty cell, got {got!r}")
    elif isinstance(want, str):
        if not isinstance(got, str) or got != want:
            problems.append(f"{where}: expected text {want!r}, got {got!r}")
    elif isinstance(want, bool) or isinstance(want, int):
        if type(got) is not int or got != want:
            problems.append(f"{where}: expected integer {want!r}, got {got!r}")
    elif isinstance(want, float):
        if type(got) is not float or abs(got - want) > 1e-9:
            problems.append(f"{where}: expected real {want!r}, got {got!r}")
        elif cell.number_format != "0.000":
            problems.append(f"{where}: a time shown as {cell.number_format!r}, not '0.000'")


def check_widths(ws, rows, problems):
    for c in range(1, len(rows[0]) + 1):
        longest = len(rows[0][c - 1]) + FILTER_BUTTON
        for row in rows[1:]:
            if row[c - 1] is not None:
                longest = max(longest, len(shown(row[c - 1])))
        longest = min(longest, MAX_FITTED)
        width = ws.column_dimensions[get_column_letter(c)].width
        if width is None or not (longest <= width <= longest + 4):
            problems.append(f"{ws.title} column {c}: width {width} does not fit {longest} characters")


def check_sheet(ws, sheet, problems):
    rows = sheet["rows"]
    columns = len(rows[0])
    if ws.max_row != len(rows) or ws.max_column != columns:
        problems.append(f"{ws.title}: {ws.max_row} rows x {ws.max_column} columns, "
                        f"expected {len(rows)} x {columns}")
    for r, row in enumerate(rows, 1):
        for c, want in enumerate(row, 1):
            check_cell(ws.cell(r, c), want, f"{ws.title}!{get_column_letter(c)}{r}", problems)
    for c in range(1, columns + 1):
        if not ws.cell(1, c).font.b:
            problems.append(f"{ws.title}: heading cell {c} is not bold")
    if ws.freeze_panes != "A2":
        problems.append(f"{ws.title}: frozen at {ws.freeze_panes!r}, expected 'A2'")
    want_filter = f"A1:{get_column_letter(columns)}{len(rows)}"
    if ws.auto_filter.ref != want_filter:
        problems.append(f"{ws.title}: filter over {ws.auto_filter.ref!r}, expected {want_filter!r}")
    check_widths(ws, rows, problems)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2], encoding="utf-8") as f:
        expected = json.load(f)
    workbook = openpyxl.load_workbook(argv[1])
    problems = []
    names = [sheet["name"] for sheet in expected["sheets"]]
    if workbook.sheetnames != names:
        problems.append(f"sheets {workbook.sheetnames}, expected {names}")
    for sheet in expected["sheets"]:
        if sheet["name"] in workbook.sheetnames:
            check_sheet(workbook[sheet["name"]], sheet, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
