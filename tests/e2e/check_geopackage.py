#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads a geotagged folder's readings.gpkg with GDAL's Python bindings and compares every
feature with its row of readings.csv or series.csv, then runs GDAL's GeoPackage validator.

usage: check_geopackage.py FOLDER     prints what differs and exits 1, or exits 0"""
import csv
import os
import sys

from osgeo import gdal, ogr
from osgeo_utils.samples import validate_gpkg

gdal.UseExceptions()
problems = []


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def value_of(feature, defn, i):
    kind = defn.GetType()
    if not feature.IsFieldSetAndNotNull(i):
        return ""
    if kind in (ogr.OFTInteger, ogr.OFTInteger64):
        return feature.GetFieldAsInteger64(i)
    if kind == ogr.OFTReal:
        return feature.GetFieldAsDouble(i)
    if kind == ogr.OFTDateTime:
        y, mo, d, h, mi, s, tz = feature.GetFieldAsDateTime(i)
        # tz 100: UTC
        return "%04d-%02d-%02dT%02d:%02d:%02d%s" % (y, mo, d, h, mi, int(s),
                                                      "Z" if tz == 100 else "?")
    return feature.GetFieldAsString(i)


def expected(text, kind):
    if text == "" or text in ("nan", "inf", "-inf") and kind == ogr.OFTReal:
        return ""
    if kind in (ogr.OFTInteger, ogr.OFTInteger64):
        return int(text)
    if kind == ogr.OFTReal:
        return float(text)
    return text


def check_layer(source, name, rows):
    layer = source.GetLayerByName(name)
    if layer is None:
        problems.append("no layer " + name)
        return
    defn = layer.GetLayerDefn()
    names = [defn.GetFieldDefn(i).GetName() for i in range(defn.GetFieldCount())]
    if rows and names != list(rows[0].keys()):
        problems.append("%s: fields %s, expected %s" % (name, names, list(rows[0].keys())))
        return
    if defn.GetFieldDefn(names.index("time_utc")).GetType() != ogr.OFTDateTime:
        problems.append("%s: time_utc is no DateTime" % name)
    features = list(layer)
    if len(features) != len(rows):
        problems.append("%s: %d features, expected %d" % (name, len(features), len(rows)))
        return
    for n, (feature, row) in enumerate(zip(features, rows), 2):
        for i, field in enumerate(names):
            kind = defn.GetFieldDefn(i).GetType()
            got, want = value_of(feature, defn.GetFieldDefn(i), i), expected(row[field], kind)
            if got != want:
                problems.append("%s row %d %s: %r, expected %r" % (name, n, field, got, want))
        g = feature.GetGeometryRef()
        if row["lat"] == "":
            if g is not None:
                problems.append("%s row %d: a point for a reading without a place" % (name, n))
            continue
        if g is None:
            problems.append("%s row %d: no point" % (name, n))
            continue
        point = (g.GetX(), g.GetY(), g.GetZ() if g.Is3D() else "")
        want = (float(row["lon"]), float(row["lat"]), float(row["ele"]) if row["ele"] else "")
        if point != want:
            problems.append("%s row %d: point %s, expected %s" % (name, n, point, want))


def main():
    folder = sys.argv[1]
    path = os.path.join(folder, "readings.gpkg")
    try:
        validate_gpkg.check(path)
    except validate_gpkg.GPKGCheckException as e:
        problems.append("GDAL's validator: %s" % e)
    source = ogr.Open(path)
    check_layer(source, "readings", read_csv(os.path.join(folder, "readings.csv")))
    check_layer(source, "series", read_csv(os.path.join(folder, "series.csv")))
    track = source.GetLayerByName("track")
    if track is None or track.GetFeatureCount() < 1:
        problems.append("no line in the track layer")
    else:
        first = track.GetNextFeature()  # held: the geometry is the feature's
        line = first.GetGeometryRef()
        if line.GetGeometryType() not in (ogr.wkbLineString, ogr.wkbLineString25D) or \
                line.GetPointCount() < 2:
            problems.append("the track is no line: %s" % line.ExportToWkt()[:80])
    for p in problems[:40]:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
