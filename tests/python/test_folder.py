# SPDX-License-Identifier: MIT
"""A download folder read back: tables against the folder's CSV files, records, problems."""
import csv
import datetime
import errno
import json
import math
import os
import pathlib
import struct
import subprocess
import sys
from dataclasses import fields

import pytest

import vexmoint

pd = pytest.importorskip("pandas")


@pytest.fixture
def folder(start_sim, tmp_path) -> pathlib.Path:
    # Seed 1's first 24 entries cover every kind of record, series with marked points among
    # them.
    sim = start_sim("tcp", "--entries", "30")
    with vexmoint.connect(sim.conn) as inst:
        assert inst.download(tmp_path / "log").complete
    return tmp_path / "log"


UNIT_COLUMNS = ("susc_si", "susc_cgs", "susc_percent", "cond_s_per_m", "res_ohm_m",
                "cond_percent")
COORDINATES = ("lat", "lon", "ele")


def csv_rows(path: pathlib.Path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def f32(text: str) -> float:
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def same(a, b) -> bool:
    return (isinstance(a, float) and math.isnan(a) and math.isnan(b)) or a == b


@pytest.mark.parametrize("table, name", [("readings", "readings.csv"),
                                         ("series", "series.csv"),
                                         ("entries", "entries.csv")])
def test_tables_hold_the_folders_csv(folder, table, name):
    header, rows = csv_rows(folder / name)
    assert rows, name
    frame = getattr(vexmoint.read_folder(folder), table)
    plain = getattr(vexmoint.read_folder(folder, as_frames=False), table)
    assert list(frame.columns) == header
    assert len(frame) == len(plain) == len(rows)
    for column, kind in frame.dtypes.items():
        if column == "time":
            assert str(kind) == "datetime64[ns]"
        elif column.endswith("unit"):
            assert str(kind) == "category"
        elif column == "time_utc":
            assert str(kind) == "datetime64[ns, UTC]"
        elif column in ("susc", "cond", "a", "b") or column in UNIT_COLUMNS + COORDINATES:
            assert kind == "float64"
    if table != "entries":
        assert [f.name for f in fields(plain[0])] == header
    for i, row in enumerate(rows):
        for column, text in zip(header, row):
            value = frame[column].iloc[i]
            if column == "time":
                expected = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S")
                assert value.to_pydatetime() == expected and plain[i].time == expected
            elif column == "mode":
                assert value == int(text, 16) == plain[i].mode
            elif column == "time_utc":
                assert text, "a download records the computer's zone"
                expected = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(
                    tzinfo=datetime.timezone.utc)
                assert value.to_pydatetime() == expected == plain[i].time_utc
            elif column in ("susc", "cond", "a", "b"):
                # The CSV's value (6594.8), not the instrument's float widened
                # (6594.7998046875); the same float once narrowed again.
                assert same(float(value), float(text))
                assert same(getattr(plain[i], column), float(value))
                assert same(f32(str(value)), f32(text))
            elif column in UNIT_COLUMNS + COORDINATES:
                # Empty where the row's unit is another one, or there is no position.
                if not text:
                    assert math.isnan(value) and getattr(plain[i], column) is None
                else:
                    number = float(text)
                    assert same(float(value), number)
                    assert same(getattr(plain[i], column), number)
            elif column == "position":
                assert value == text == plain[i].position
            elif column == "note" and table == "entries":
                assert bool(value) == (text == "1") == plain[i].has_note
            elif column in ("file",) or column.endswith("unit"):
                assert value == text == getattr(plain[i], column)
            else:
                assert int(value) == int(text)
                assert int(getattr(plain[i], column)) == int(text)


def test_a_geotagged_folder_gives_each_reading_its_place(folder, vexmo_bin, tmp_path):
    # A track due north at a constant speed over the readings' UTC times: each reading's
    # latitude is known from its time alone.
    times = vexmoint.read_folder(folder).readings["time_utc"].dropna()
    start, end = times.min() - pd.Timedelta(seconds=10), times.max() + pd.Timedelta(seconds=10)
    span = (end - start).total_seconds()
    track = tmp_path / "north.gpx"
    stamp = "%Y-%m-%dT%H:%M:%SZ"
    track.write_text(
        '<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"><trk>'
        f'<trkseg><trkpt lat="46" lon="7"><time>{start.strftime(stamp)}</time></trkpt>'
        f'<trkpt lat="47" lon="7"><time>{end.strftime(stamp)}</time></trkpt></trkseg>'
        "</trk></gpx>")
    run = subprocess.run([vexmo_bin, "-q", "geotag", str(folder), str(track),
                          "--max-gap", str(int(span) + 1)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    log = vexmoint.read_folder(folder)
    placed = log.readings.dropna(subset=["time_utc"])
    assert len(placed) and set(placed["position"]) <= {"exact", "interpolated"}
    expected = 46 + (placed["time_utc"] - start).dt.total_seconds() / span
    assert (placed["lat"] - expected).abs().max() < 1e-9
    assert (placed["lon"] == 7).all() and placed["ele"].isna().all()
    plain = vexmoint.read_folder(folder, as_frames=False).readings
    assert [r.lat for r in plain if r.time_utc] == list(placed["lat"])


def test_each_record_is_timed_by_its_own_download(folder, vexmo_bin):
    # Half the records said to come from a later download whose instrument clock ran an hour
    # ahead: only theirs move, and the table agrees with what export writes.
    before = vexmoint.read_folder(folder, as_frames=False).readings
    path = folder / "log.json"
    log = json.loads(path.read_text())
    assert [r["download"] for r in log["records"]] == [0] * len(log["records"])
    first = log["downloads"][0]
    log["downloads"].append(dict(first, clock_offset_s=first["clock_offset_s"] + 3600))
    later = {r["file"] for r in log["records"][::2]}
    for r in log["records"]:
        r["download"] = 1 if r["file"] in later else 0
    path.write_text(json.dumps(log, indent=2))
    after = vexmoint.read_folder(folder, as_frames=False).readings
    hour = datetime.timedelta(hours=1)
    assert [r.file for r in after] == [r.file for r in before]
    assert any(r.time_utc and r.file in later for r in after)
    assert any(r.time_utc and r.file not in later for r in after)
    for b, a in zip(before, after):
        assert a.time_utc == (b.time_utc and b.time_utc - (hour if a.file in later else 0 * hour))
    run = subprocess.run([vexmo_bin, "-q", "export", str(folder)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    header, rows = csv_rows(folder / "readings.csv")
    at = header.index("time_utc")
    assert [row[at] for row in rows] == [
        a.time_utc.strftime("%Y-%m-%dT%H:%M:%SZ") if a.time_utc else "" for a in after]


def test_records_and_decoding_agree_with_the_readings(folder):
    log = vexmoint.read_folder(folder)
    assert log.complete and not log.problems
    saved = {int(p.stem[4:]): p.read_bytes() for p in (folder / "meas").glob("meas*.dat")}
    assert log.records == saved
    assert set(log.states.values()) == {"verified"}
    for _, row in log.readings.iterrows():
        rec = vexmoint.decode_record(log.records[row["entry"]])
        assert rec.type == 1 and rec.time == row["time"].to_pydatetime()
        assert (rec.susc, rec.susc_unit, rec.cond_unit) == (f32(repr(row["susc"])),
                                                            row["susc_unit"], row["cond_unit"])
    series = log.series
    first = series["entry"].iloc[0]
    rec = vexmoint.decode_record(log.records[first])
    points = series[series["entry"] == first]
    assert rec.type == 2 and len(points) == len(rec.point_a) == min(rec.point_count, 480)
    assert [f32(repr(a)) for a in points["a"]] == list(rec.point_a)
    assert list(points["marked"]) == list(rec.point_marked)


def tabled(log) -> set:
    return set(log.readings["entry"]) | set(log.series["entry"])


def test_a_damaged_folder_lists_its_problems(folder):
    before = tabled(vexmoint.read_folder(folder))
    files = sorted((folder / "meas").glob("meas*.dat"))
    changed, removed = files[1], files[2]
    data = bytearray(changed.read_bytes())
    data[100] ^= 0x01
    changed.write_bytes(bytes(data))
    removed.unlink()
    log = vexmoint.read_folder(folder)
    assert not log.complete
    text = "\n".join(log.problems)
    assert changed.name in text and removed.name in text
    assert len(log.problems) == 2
    bad = {int(changed.stem[4:]): "damaged", int(removed.stem[4:]): "missing"}
    assert {i: s for i, s in log.states.items() if s != "verified"} == bad
    assert not set(bad) & set(log.records)
    assert set(bad) <= before and tabled(log) == before - set(bad)


@pytest.mark.parametrize("data", [b"", b"\0" * (vexmoint.RECORD_SIZE - 1),
                                  b"\0" * (vexmoint.RECORD_SIZE + 1)])
def test_decoding_takes_only_whole_records(data):
    with pytest.raises(vexmoint.BadArgumentError):
        vexmoint.decode_record(data)


def test_a_folder_that_is_not_there(tmp_path):
    (tmp_path / "a file").write_text("not a folder")
    for name, builtin, number in [("nothing here", FileNotFoundError, errno.ENOENT),
                                  ("a file", NotADirectoryError, errno.ENOTDIR)]:
        # Caught as the built-in exception and, as before, as vexmoint.Error.
        with pytest.raises(builtin) as e:
            vexmoint.read_folder(tmp_path / name)
        assert isinstance(e.value, vexmoint.Error) and e.value.code == 1
        assert e.value.errno == number and e.value.filename == str(tmp_path / name)
        assert str(tmp_path / name) in str(e.value) and str(e.value) == e.value.args[0]


def test_values_that_are_not_numbers_and_times_that_are_not_dates(start_sim, tmp_path):
    # A single reading whose stored month is 13, susc NaN and cond -inf, loaded into a
    # simulator and downloaded.
    base = start_sim("tcp", "--entries", "1")
    load = tmp_path / "odd"
    (load / "meas").mkdir(parents=True)
    (load / "manifest.txt").write_text((base.log_dir / "manifest.txt").read_text())
    data = bytearray((base.log_dir / "meas" / "meas0000.dat").read_bytes())
    assert vexmoint.decode_record(bytes(data)).type == 1
    data[14] = 13
    data[43:47] = struct.pack("<f", float("nan"))
    data[47:51] = struct.pack("<f", float("-inf"))
    (load / "meas" / "meas0000.dat").write_bytes(bytes(data))
    sim = start_sim("tcp", "--load", str(load))
    with vexmoint.connect(sim.conn) as inst:
        assert inst.download(tmp_path / "d").complete
    rec = vexmoint.decode_record(vexmoint.read_folder(tmp_path / "d").records[0])
    assert rec.month == 13 and rec.time is None
    frame = vexmoint.read_folder(tmp_path / "d").readings
    plain = vexmoint.read_folder(tmp_path / "d", as_frames=False).readings
    assert pd.isna(frame["time"].iloc[0]) and plain[0].time is None
    assert math.isnan(frame["susc"].iloc[0]) and math.isnan(plain[0].susc)
    assert frame["cond"].iloc[0] == plain[0].cond == float("-inf")


def test_records_are_read_when_asked_for_and_must_not_have_changed(folder):
    log = vexmoint.read_folder(folder)
    verified = [i for i, s in log.states.items() if s == "verified"]
    assert list(log.records) == verified and len(log.records) == len(verified)
    assert verified[0] in log.records and -2 not in log.records
    with pytest.raises(KeyError):
        log.records[-2]
    first, second = verified[0], verified[1]
    path = folder / vexmoint.Entry(first, 0, 0).file
    kept = path.read_bytes()
    assert log.records[first] == kept
    path.write_bytes(kept[:100] + bytes([kept[100] ^ 1]) + kept[101:])
    with pytest.raises(vexmoint.Error, match="changed since the folder was read"):
        log.records[first]
    assert log.records[second] == (folder / vexmoint.Entry(second, 0, 0).file).read_bytes()
    path.write_bytes(kept)
    assert log.records[first] == kept


def _not_exports(path: pathlib.Path, how: str) -> None:
    if how == "missing":
        path.unlink()
    elif how == "one digit changed":
        text = bytearray(path.read_bytes())
        at = text.index(b"\n") + 1  # the first row's entry number
        text[at] = ord("1") if text[at] != ord("1") else ord("2")
        path.write_bytes(bytes(text))
    elif how == "a row more":
        path.write_bytes(path.read_bytes() + path.read_bytes().splitlines(True)[-1])
    elif how == "a fifo":
        path.unlink()
        os.mkfifo(path)
    elif how == "a folder":
        path.unlink()
        path.mkdir()


@pytest.mark.parametrize("how", ["missing", "one digit changed", "a row more", "a fifo",
                                 "a folder"])
def test_tables_are_exports_whatever_the_folders_csv_files_hold(folder, how):
    # The folder's own files are taken only when they are byte for byte what export makes;
    # otherwise the library makes the tables again from the verified records.
    want = vexmoint.read_folder(folder)
    plain = vexmoint.read_folder(folder, as_frames=False)
    for name in ("readings.csv", "series.csv"):  # entries.csv is the folder's entry table
        _not_exports(folder / name, how)
    log = vexmoint.read_folder(folder)
    for table in ("readings", "series", "entries"):
        pd.testing.assert_frame_equal(getattr(log, table), getattr(want, table))
    assert vexmoint.read_folder(folder, as_frames=False).readings == plain.readings


def test_without_geopandas_a_geodataframe_is_refused_in_words(folder, monkeypatch):
    # As where geopandas is not installed: the tables are there, the GeoDataFrame says why not.
    monkeypatch.setitem(sys.modules, "geopandas", None)
    log = vexmoint.read_folder(folder)
    assert len(log.readings)
    with pytest.raises(ImportError, match="needs geopandas"):
        log.series_gdf
