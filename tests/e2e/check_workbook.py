#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads a folder's readings.xlsx back with a real reader and compares every cell with the CSV
file it comes from (readings.csv, series.csv, entries.csv).

usage: check_workbook.py libreoffice FOLDER WORK SOFFICE   every sheet converted to CSV by
                                                            LibreOffice under de_DE and en_US
       check_workbook.py openpyxl FOLDER                    openpyxl's cells and pandas' frames
Prints what differs and exits 1, or exits 0 when every value agrees."""
import csv
import datetime
import math
import os
import re
import subprocess
import sys

SHEETS = {"readings": "readings.csv", "series": "series.csv", "entries": "entries.csv"}
TIME_COLUMNS = ("time", "time_utc")
problems = []


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def bare(header):
    """A workbook header without its unit: "susc_si [SI]" -> "susc_si"."""
    return re.sub(r" \[[^\]]*\]$", "", header)


def is_number(text):
    try:
        return math.isfinite(float(text))
    except ValueError:
        return False


def same_number(a, b):
    """Equal as a spreadsheet holds numbers: to 15 significant digits (a CSV value such as
    47.034380999999996, which needs 17, is kept as 47.034381; shorter ones exactly)."""
    return float("%.15g" % a) == float("%.15g" % b)


def same_time(cell, text):
    """A date-time cell, as LibreOffice writes it, against the CSV's ISO text."""
    return cell == text.replace("T", " ").rstrip("Z")


def check_libreoffice(folder, work, soffice):
    for lang, decimal in (("de_DE.UTF-8", ","), ("en_US.UTF-8", ".")):
        out = os.path.join(work, lang)
        os.makedirs(out, exist_ok=True)
        env = dict(os.environ, LANG=lang, LC_ALL=lang)
        # Every sheet to its own file (token 12: -1), unquoted UTF-8, the stored values rather
        # than the cells as shown (token 9: false), so nothing is rounded to a column's width.
        subprocess.run([soffice, "--headless", "-env:UserInstallation=file://" + work + "/profile",
                        "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,"
                        "false,-1", "--outdir", out, os.path.join(folder, "readings.xlsx")],
                       env=env, check=True, stdout=subprocess.DEVNULL, timeout=240)
        for sheet, csv_name in SHEETS.items():
            got = read_csv(os.path.join(out, "readings-%s.csv" % sheet))
            want = read_csv(os.path.join(folder, csv_name))
            compare_text(lang, decimal, sheet, got, want)


def compare_text(lang, decimal, sheet, got, want):
    where = "%s %s" % (lang, sheet)
    if [bare(h) for h in got[0]] != want[0]:
        problems.append("%s: header %s, expected %s" % (where, got[0], want[0]))
        return
    if len(got) != len(want):
        problems.append("%s: %d rows, expected %d" % (where, len(got), len(want)))
        return
    for r, (g_row, w_row) in enumerate(zip(got[1:], want[1:]), 2):
        # LibreOffice ends a row at its last cell that holds something.
        g_row = g_row + [""] * (len(w_row) - len(g_row))
        for name, g, w in zip(want[0], g_row, w_row):
            if name in TIME_COLUMNS and w:
                ok = same_time(g, w)
            elif is_number(w) and not re.fullmatch(r"0x[0-9A-Fa-f]+", w):
                # A number cell is written with the locale's decimal sign; a text cell would
                # keep the CSV's point, so under de_DE a point means the value was not a number.
                ok = "." not in g if decimal == "," else True
                ok = ok and same_number(float(g.replace(decimal, ".")), float(w))
            else:
                ok = g == w
            if not ok:
                problems.append("%s row %d %s: %r, expected %r" % (where, r, name, g, w))


def check_openpyxl(folder):
    import openpyxl
    import pandas
    book = openpyxl.load_workbook(os.path.join(folder, "readings.xlsx"), read_only=False)
    if book.sheetnames != ["readings", "series", "entries", "instrument"]:
        problems.append("sheets %s" % book.sheetnames)
    for sheet, csv_name in SHEETS.items():
        ws = book[sheet]
        if ws.freeze_panes != "A2":
            problems.append("%s: frozen at %s, not below the header" % (sheet, ws.freeze_panes))
        want = read_csv(os.path.join(folder, csv_name))
        rows = list(ws.iter_rows(values_only=True))
        if len(rows) != len(want):
            problems.append("%s: %d rows, expected %d" % (sheet, len(rows), len(want)))
            continue
        header = [bare(h) for h in rows[0]]
        if header != want[0]:
            problems.append("%s: header %s" % (sheet, rows[0]))
            continue
        for r, (cells, w_row) in enumerate(zip(rows[1:], want[1:]), 2):
            for name, cell, w in zip(header, cells, w_row):
                if not w:
                    ok = cell is None
                elif name in TIME_COLUMNS:
                    ok = isinstance(cell, datetime.datetime) and \
                        cell.isoformat() == w.rstrip("Z")
                elif is_number(w) and not w.startswith("0x"):
                    ok = isinstance(cell, (int, float)) and not isinstance(cell, bool) \
                        and same_number(cell, float(w))
                else:
                    ok = cell == w
                if not ok:
                    problems.append("%s row %d %s: %r, expected %r" % (sheet, r, name, cell, w))
    # pandas as a notebook reads them: the same values as read_csv gives, in every column.
    for sheet, csv_name in SHEETS.items():
        frame = pandas.read_excel(os.path.join(folder, "readings.xlsx"), sheet_name=sheet)
        frame.columns = [bare(c) for c in frame.columns]
        table = pandas.read_csv(os.path.join(folder, csv_name))
        for name in table.columns:
            a, b = frame[name], table[name]
            if name in TIME_COLUMNS:
                b = pandas.to_datetime(b.str.rstrip("Z"))
            if a.dtype != b.dtype:
                problems.append("pandas %s %s: %s, expected %s" % (sheet, name, a.dtype, b.dtype))
            elif a.dtype.kind == "f":
                if not a.isna().equals(b.isna()) or \
                        not all(same_number(x, y) for x, y in zip(a[b.notna()], b[b.notna()])):
                    problems.append("pandas %s %s: %s, expected %s" %
                                    (sheet, name, list(a[:3]), list(b[:3])))
            elif not a.equals(b):
                problems.append("pandas %s %s: %s, expected %s" %
                                (sheet, name, list(a[:3]), list(b[:3])))
    info = {row[0]: row[1] for row in book["instrument"].iter_rows(min_row=2, values_only=True)}
    if not info.get("instrument.serial"):
        problems.append("the instrument sheet names no serial: %s" % info)


def main():
    mode = sys.argv[1]
    if mode == "libreoffice":
        check_libreoffice(sys.argv[2], sys.argv[3], sys.argv[4])
    elif mode == "openpyxl":
        check_openpyxl(sys.argv[2])
    else:
        sys.exit("unknown mode " + mode)
    for p in problems[:40]:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
