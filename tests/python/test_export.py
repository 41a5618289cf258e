# SPDX-License-Identifier: MIT
"""A download folder's files rebuilt through the package: export's files asked for, time options
used and kept, geotag's placings, problems said, and what is refused."""
import csv
import datetime
import json
import pathlib

import pytest

import vexmoint
from conftest import folder_files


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
    before = folder_files(folder)
    with pytest.raises(raised, match=said):
        vexmoint.export(folder, **options)
    assert folder_files(folder) == before


def test_a_folder_that_is_no_download_folder(tmp_path):
    with pytest.raises(vexmoint.Error, match="no entries.csv") as e:
        vexmoint.export(tmp_path)
    assert e.value.code == 1


def utc_times(folder: pathlib.Path) -> list:
    with open(folder / "readings.csv", newline="") as f:
        return [datetime.datetime.strptime(r["time_utc"], "%Y-%m-%dT%H:%M:%SZ")
                for r in csv.DictReader(f) if r["time_utc"]]


def test_geotag_places_each_reading_and_tallies_the_rows(folder, tmp_path):
    # A track due north at a constant speed over the readings' UTC times: each reading's
    # latitude is known from its time alone.
    times = utc_times(folder)
    start = min(times) - datetime.timedelta(seconds=10)
    end = max(times) + datetime.timedelta(seconds=10)
    span = (end - start).total_seconds()
    stamp = "%Y-%m-%dT%H:%M:%SZ"
    track = tmp_path / "north.gpx"
    track.write_text(
        '<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"><trk>'
        f'<trkseg><trkpt lat="46" lon="7"><time>{start.strftime(stamp)}</time></trkpt>'
        f'<trkpt lat="47" lon="7"><time>{end.strftime(stamp)}</time></trkpt></trkseg>'
        "</trk></gpx>")
    result = vexmoint.geotag(folder, [track], max_gap=span + 1)
    assert result.complete
    assert any(m.startswith("geotagged ") for m in result.messages), result.messages
    with open(folder / "readings.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    r = result.readings
    assert r.rows == len(rows) and r.exact + r.interpolated == len(times)
    assert r.no_time == len(rows) - len(times) and r.before_track == r.after_track == r.in_gap == 0
    for row in rows:
        if row["time_utc"]:
            at = datetime.datetime.strptime(row["time_utc"], stamp)
            assert abs(float(row["lat"]) - (46 + (at - start).total_seconds() / span)) < 1e-9
    assert result.series.rows > 0
    assert (folder / "tracks" / "track-1.gpx").read_bytes() == track.read_bytes()
    assert json.loads((folder / "readings.geojson").read_bytes())["features"]

    # A gap shorter than the track's: every timed reading is in it.
    gapped = vexmoint.geotag(folder, [track], max_gap=1)
    assert gapped.readings.in_gap == len(times) and gapped.readings.exact == 0


@pytest.mark.parametrize("tracks, options, raised, said", [
    ([], {}, ValueError, "at least one track"),
    (["no such.gpx"], {}, vexmoint.Error, "no such.gpx"),
    (["track.gpx"], {"max_gap": -1}, ValueError, None),
    (["track.gpx"], {"tz": "Mars/Olympus"}, ValueError, "Mars/Olympus"),
])
def test_geotag_refusals_write_nothing(folder, tmp_path, tracks, options, raised, said):
    (tmp_path / "track.gpx").write_text(
        '<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"><trk>'
        '<trkseg><trkpt lat="46" lon="7"><time>2026-05-01T10:00:00Z</time></trkpt>'
        "</trkseg></trk></gpx>")
    before = folder_files(folder)
    with pytest.raises(raised, match=said):
        vexmoint.geotag(folder, [tmp_path / t for t in tracks], **options)
    assert folder_files(folder) == before


def test_report_writes_the_page_and_says_where(folder, tmp_path):
    result = vexmoint.report(folder)
    assert result.complete and result.page == str(folder / "report.html")
    page = (folder / "report.html").read_text()
    assert page.startswith("<!DOCTYPE html>")
    assert any(m.startswith("wrote ") for m in result.messages), result.messages
    elsewhere = tmp_path / "page.html"
    assert vexmoint.report(folder, elsewhere).page == str(elsewhere)
    assert elsewhere.read_text().startswith("<!DOCTYPE html>")


def test_report_problems_and_refusals(folder, tmp_path):
    record = sorted((folder / "meas").iterdir())[0]
    record.write_bytes(record.read_bytes()[:-1])
    result = vexmoint.report(folder, tmp_path / "page.html")
    assert not result.complete
    assert any(record.name in m for m in result.messages), result.messages
    before = folder_files(folder)
    with pytest.raises(vexmoint.Error, match="own file") as e:
        vexmoint.report(folder, folder / "SHA256SUMS")
    assert e.value.code == 1 and folder_files(folder) == before
    with pytest.raises(vexmoint.Error, match="no such folder"):
        vexmoint.report(tmp_path / "none")
