# SPDX-License-Identifier: MIT
"""A geotagged folder's tables as GeoDataFrames: a point per placed row, the others kept."""
import math
import pathlib
import subprocess

import pytest

import vexmoint

pd = pytest.importorskip("pandas")
gpd = pytest.importorskip("geopandas")


@pytest.fixture
def half_placed(start_sim, vexmo_bin, tmp_path) -> pathlib.Path:
    """A folder geotagged with a track that covers only its earlier readings, so that some
    rows of each table are placed and the later ones are not."""
    sim = start_sim("tcp", "--entries", "30")
    with vexmoint.connect(sim.conn) as inst:
        assert inst.download(tmp_path / "log").complete
    folder = tmp_path / "log"
    times = vexmoint.read_folder(folder).readings["time_utc"].dropna().sort_values()
    start, middle = times.iloc[0] - pd.Timedelta(seconds=1), times.iloc[len(times) // 2]
    stamp = "%Y-%m-%dT%H:%M:%SZ"
    track = tmp_path / "track.gpx"
    track.write_text(
        '<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"><trk>'
        f'<trkseg><trkpt lat="46.5" lon="7.25"><time>{start.strftime(stamp)}</time></trkpt>'
        f'<trkpt lat="46.5" lon="7.25"><time>{middle.strftime(stamp)}</time></trkpt>'
        "</trkseg></trk></gpx>")
    span = int((middle - start).total_seconds()) + 1
    run = subprocess.run([vexmo_bin, "-q", "geotag", str(folder), str(track), "--max-gap",
                          str(span)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return folder


@pytest.mark.parametrize("table", ["readings", "series"])
def test_each_row_is_a_point_or_an_empty_geometry(half_placed, table):
    log = vexmoint.read_folder(half_placed)
    frame = getattr(log, table)
    gdf = getattr(log, f"{table}_gdf")
    assert isinstance(gdf, gpd.GeoDataFrame) and gdf.crs.to_epsg() == 4326
    # Every row and column of the table, in its order, with the geometry beside them.
    pd.testing.assert_frame_equal(pd.DataFrame(gdf.drop(columns="geometry")), frame)
    placed = frame["lat"].notna() & frame["lon"].notna()
    assert placed.any() and not placed.all(), "the fixture places some rows only"
    for point, has_place, lat, lon in zip(gdf.geometry, placed, frame["lat"], frame["lon"]):
        if has_place:
            assert point.geom_type == "Point" and (point.x, point.y) == (lon, lat)
            assert (point.x, point.y) == (7.25, 46.5)
        else:
            assert point is not None and point.is_empty
            assert math.isnan(lat) or math.isnan(lon)


def test_a_table_read_as_dataclasses_makes_no_geodataframe(half_placed):
    log = vexmoint.read_folder(half_placed, as_frames=False)
    with pytest.raises(TypeError, match="as_frames=True"):
        log.readings_gdf
