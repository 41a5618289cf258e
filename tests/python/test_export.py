# SPDX-License-Identifier: MIT
"""A download folder's files rebuilt through the package: the files asked for, time options
used and kept, problems said, and what is refused."""
import csv
import datetime
import json
import pathlib

import pytest

import vexmoint


@pytest.fixture
def folder(start_sim, tmp_path) -> pathlib.Path:
    sim = start_sim("tcp", "--entries", "12", "--time", "2026-05-01 12:00:00", "--freeze-clock")
    with vexmoint.connect(sim.conn) as inst:
        assert inst.download(tmp_path / "log").complete
    return tmp_path / "log"


def test_time_options_time_the_rows_and_are_kept(folder):
    log_before = (folder / "log.json").read_bytes()
    result = vexmoint.export(folder, "csv", utc_offset="-03:30", clock_correction=False)
    assert result.complete and any(m.startswith("exported ") for m in result.messages)
    assert (folder / "log.json").read_bytes() == log_before
    with open(folder / "readings.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    timed = [r for r in rows if r["time"]]
    assert timed
    for r in timed:
        local = datetime.datetime.strptime(r["time"], "%Y-%m-%dT%H:%M:%S")
        utc = local + datetime.timedelta(hours=3, minutes=30)
        assert r["time_utc"] == utc.strftime("%Y-%m-%dT%H:%M:%SZ"), r

    readings = (folder / "readings.csv").read_bytes()
    assert vexmoint.export(folder, utc_offset="-03:30", clock_correction=False).complete
    assert json.loads((folder / "log.json").read_bytes())["time"] == {
        "utc_offset": "-03:30", "clock_correction": False}
    # Kept: an export without options gives the same files.
    assert vexmoint.export(folder).complete
    assert (folder / "readings.csv").read_bytes() == readings


def test_a_damaged_record_is_left_out_and_named(folder):
    record = sorted((folder / "meas").iterdir())[0]
    data = bytearray(record.read_bytes())
    data[100] ^= 1
    record.write_bytes(bytes(data))
    result = vexmoint.export(folder)
    assert not result.complete
    assert any(record.name in m for m in result.messages), result.messages
    assert record.name not in (folder / "readings.csv").read_text()


@pytest.mark.parametrize("options, raised, said", [
    ({"format": "xml"}, ValueError, "format"),
    ({"tz": "Mars/Olympus"}, ValueError, "Mars/Olympus"),
    ({"utc_offset": "+01:00", "tz": "Europe/Berlin"}, ValueError, "not both"),
    ({"utc_offset": "+01:00\0"}, ValueError, "NUL"),
])
def test_options_that_cannot_be_used_change_nothing(folder, options, raised, said):
    before = {p: p.read_bytes() for p in folder.rglob("*") if p.is_file()}
    with pytest.raises(raised, match=said):
        vexmoint.export(folder, **options)
    assert {p: p.read_bytes() for p in folder.rglob("*") if p.is_file()} == before


def test_a_folder_that_is_no_download_folder(tmp_path):
    with pytest.raises(vexmoint.Error, match="no entries.csv") as e:
        vexmoint.export(tmp_path)
    assert e.value.code == 1
