#!/usr/bin/env python3
"""Independent decoder of a saved simulator log (vexmo-sim --save-log DIR).

Prints what the download program must print for that log, from "Downloading entry table" on,
so that an expected file can be cross-checked against a second reading of the record bytes:

    check_expected.py DIR            the download section for the log in DIR
    check_expected.py DIR --fields   the raw fields of every record, for checking by hand
"""
import struct
import sys
from pathlib import Path


def c_fmt(fmt, *args):
    # The record formats use only d, s, c and f conversions, which Python's % shares with C.
    return fmt % args


def f32(b, off):
    return struct.unpack_from("<f", b, off)[0]


def fields(b):
    mode = struct.unpack_from("<I", b, 19)[0]
    return {
        "lead_value": struct.unpack_from("<i", b, 4)[0],
        "extra_value": struct.unpack_from("<i", b, 8)[0],
        "year": struct.unpack_from("<H", b, 12)[0],
        "month": b[14], "day": b[15], "hour": b[16], "minute": b[17], "second": b[18],
        "mode": mode,
        "Type": mode & 3, "CurveS": (mode >> 8) & 0xFF, "CurveC": (mode >> 16) & 0xFF,
        "Pin": b[23], "Error": b[24], "Dia": b[25],
        "lead_byte": b[42],
        "Susc": f32(b, 43), "Cond": f32(b, 47),
        "bracket_value": struct.unpack_from("<i", b, 87)[0],
        "point_count": struct.unpack_from("<i", b, 91)[0],
    }


def units(f):
    mode = f["mode"]
    su = "%" if f["CurveS"] else ("CGS" if mode & (1 << 26) else "SI")
    cu = "%" if f["CurveC"] else ("Ohm.m" if mode & (1 << 27) else "S/m")
    return su, cu


def record_text(b):
    assert len(b) == 4063, len(b)
    f = fields(b)
    su, cu = units(f)
    date = (f["year"], f["month"], f["day"], f["hour"], f["minute"], f["second"])
    if f["Type"] == 1:
        return c_fmt("%d: %d %d %.4d/%.2d/%.2d %.2d:%.2d:%.2d Type=%d,CurveS=%d,CurveC=%d,"
                     "Pin=%d,Error=%d,Dia=%2d    Susc=%6.3f%s Cond=%6.1f%s [%2d/%2d]\n",
                     f["lead_value"], f["lead_byte"], f["extra_value"], *date, f["Type"],
                     f["CurveS"], f["CurveC"], f["Pin"], f["Error"], f["Dia"], f["Susc"], su,
                     f["Cond"], cu, f["bracket_value"], f["point_count"])
    if f["Type"] != 2:
        return ""
    out = c_fmt("%d: %d %.4d/%.2d/%.2d %.2d:%.2d:%.2d Type=%d,CurveS=%d,CurveC=%d [%2d]\n",
                f["lead_value"], f["lead_byte"], *date, f["Type"], f["CurveS"], f["CurveC"],
                f["point_count"])
    n = f["point_count"]
    if n == 0:
        return out + "\n"
    for i in range(n):
        if i % 5 == 0:
            out += " " * 16
        marked = (b[95 + i // 8] >> (i % 8)) & 1
        out += c_fmt("%c%8.3f %6.1f%c", "[" if marked else "(", f32(b, 155 + 4 * i),
                     f32(b, 2075 + 4 * i), "]" if marked else ")")
        if i + 1 == n or (i + 1) % 5 == 0:
            out += "\n"
    return out


def read_manifest(d):
    entries = []
    for line in (d / "manifest.txt").read_text().splitlines():
        if not line or line.startswith("#") or line.startswith("count"):
            continue
        idx, value, flags = (int(x) for x in line.split())
        entries.append((idx, value, flags))
    return entries


def download_section(d):
    entries = read_manifest(d)
    n = len(entries)
    out = "Downloading entry table(%d entries)...\nDone.\n\nEntries:\n" % n
    for idx, value, flags in entries:
        signed = value - (1 << 32) if value >= 1 << 31 else value
        if signed > 0:
            out += "    [%.4d] : %d " % (idx, signed) + (" note" if flags & 1 else "") + "\n"
    out += "\n\n"
    # Ascending unsigned value, lower index first on ties; 0 and 0xFFFFFFFF are never fetched.
    order = sorted((v, i) for i, v, _ in entries if v not in (0, 0xFFFFFFFF))
    for _, idx in order:
        out += record_text((d / "meas" / ("meas%.4d.dat" % idx)).read_bytes())
    return out


def main():
    d = Path(sys.argv[1])
    if len(sys.argv) > 2 and sys.argv[2] == "--fields":
        for idx, value, flags in read_manifest(d):
            p = d / "meas" / ("meas%.4d.dat" % idx)
            if p.exists():
                print(idx, value, flags, fields(p.read_bytes()))
        return
    sys.stdout.write(download_section(d))


if __name__ == "__main__":
    main()
