# SPDX-License-Identifier: MIT
"""vexmoint.live against a simulator that stores a reading every second, with positions from an
NMEA file: every reading handed out is the record the instrument stored, saved in a folder
download and read_folder take as their own, and placed where the file's track puts its time."""
import calendar
import hashlib
import pathlib
import time

import pytest

import vexmoint


def sentence(body: str) -> str:
    s = 0
    for c in body.encode():
        s ^= c
    return f"${body}*{s:02X}\r\n"


def write_track(path: pathlib.Path, start: int, seconds: int) -> list:
    """An NMEA file of one RMC and GGA a second from UTC start; the fixes as (t, lat, lon)."""
    fixes = []
    with open(path, "w", newline="") as f:
        for i in range(seconds):
            t = start + i
            g = time.gmtime(t)
            hms, dmy = time.strftime("%H%M%S", g), time.strftime("%d%m%y", g)
            minutes = 10 + i * 0.0012  # latitude 52°10' and on, four decimals as NMEA has them
            la, lo = f"52{minutes:07.4f}", f"013{20 + i * 0.0007:07.4f}"
            f.write(sentence(f"GPRMC,{hms},A,{la},N,{lo},E,0.5,10.0,{dmy},,,A"))
            f.write(sentence(f"GPGGA,{hms},{la},N,{lo},E,1,08,0.9,35.0,M,40.0,M,,"))
            fixes.append((t, 52 + float(la[2:]) / 60, 13 + float(lo[3:]) / 60))
    return fixes


def test_live_readings_are_the_stored_records_placed_on_the_track(start_sim, tmp_path):
    archive = tmp_path / "archive"
    sim = start_sim("tcp", "--entries", "2", "--measure-every", "1", "--archive", str(archive))
    fixes = write_track(tmp_path / "walk.nmea", int(time.time()) - 30, 240)
    folder = tmp_path / "live"
    taken = []
    with vexmoint.live(sim.conn, folder, position=f"nmea-file:{tmp_path / 'walk.nmea'}") as run:
        for r in run:
            taken.append(r)
            if sum(1 for x in taken if x.entry >= 2) == 3:
                break
    walk = [r for r in taken if r.entry >= 2]
    assert run.folder and pathlib.Path(run.folder).resolve() == folder.resolve()
    for r in taken:
        data = (archive / "log-1" / pathlib.Path(r.file).name).read_bytes()
        assert hashlib.sha256(data).hexdigest() == r.sha256
        assert (folder / r.file).read_bytes() == data
    for r in walk:
        t = r.time_utc.timestamp()
        a, b = next((a, b) for a, b in zip(fixes, fixes[1:]) if a[0] <= t <= b[0])
        w = (t - a[0]) / (b[0] - a[0])
        assert r.lat == pytest.approx(a[1] + (b[1] - a[1]) * w, abs=1e-9)
        assert r.lon == pytest.approx(a[2] + (b[2] - a[2]) * w, abs=1e-9)
        assert r.position in ("exact", "interpolated")
        assert (r.fix_mode, r.satellites, r.eph) == (3, 8, None)  # no GST: no error estimate
        assert f'"sha256":"{r.sha256}"' in r.line
    # Run again into the same folder: what an earlier run saved is not handed out again.
    with vexmoint.live(sim.conn, folder) as again:
        first = next(iter(again))
    assert first.entry > max(r.entry for r in taken)
    # The folder stays download's: read back whole, every record verified.
    log = vexmoint.read_folder(folder)
    assert not log.problems
    assert len(log.entries) >= len(taken)


def test_a_position_source_that_cannot_be_is_refused(start_sim, tmp_path):
    sim = start_sim("tcp", "--entries", "1")
    with pytest.raises(vexmoint.Error, match="no position source"):
        for _ in vexmoint.live(sim.conn, tmp_path / "f", position="gps"):
            pass
    with pytest.raises(vexmoint.Error, match="cannot open"):
        for _ in vexmoint.live(sim.conn, tmp_path / "f", position=f"nmea-file:{tmp_path}/none"):
            pass
