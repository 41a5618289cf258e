# SPDX-License-Identifier: MIT
"""The tables of a download folder as geopandas GeoDataFrames, where geopandas is installed."""
from typing import Any

CRS = "EPSG:4326"  # the WGS 84 latitude and longitude the tables hold


def as_geodataframe(frame: Any, what: str) -> Any:
    """frame (readings or series, a DataFrame) with a point at each row's lon and lat, in
    EPSG:4326. A row without a position (lat or lon empty) keeps its place with an empty
    point, so that the rows stay those of the table."""
    try:
        import geopandas
    except ImportError:
        raise ImportError(f"{what}: a GeoDataFrame needs geopandas, which is not installed") \
            from None
    import pandas as pd

    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"{what}: a GeoDataFrame is made from a DataFrame; read the folder "
                        "with as_frames=True")
    placed = frame["lat"].notna() & frame["lon"].notna()
    # A point of NaN is an empty point; one coordinate alone places nothing.
    lon = frame["lon"].where(placed)
    lat = frame["lat"].where(placed)
    points = geopandas.points_from_xy(lon.to_numpy(), lat.to_numpy(), crs=CRS)
    return geopandas.GeoDataFrame(frame.copy(), geometry=points, crs=CRS)
