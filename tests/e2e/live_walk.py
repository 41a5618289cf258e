#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A walk with vexmo live: the simulator stores a reading every few seconds, gpsd (started here
on a free local port and fed by gpsfake from an NMEA file written here) follows a receiver that
loses its fix for a while and is restarted, and a socket client reads the lines. Afterwards every
line is held against the records a plain download fetches, against where the NMEA track puts the
reading at its time, and against the fix quality gpsd reported then.

usage: live_walk.py VEXMO VEXMO_SIM WORK_DIR [--walk-s S] [--every-s S] [--faults]
Prints the figures of the walk; exit 0 when every check holds."""
import argparse
import datetime
import hashlib
import json
import math
import os
import pathlib
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time
from xml.etree import ElementTree

EPOCH_S = 1.0  # one fix a second, as most receivers give
LEAD_S = 2.0  # the track's times lead the wall clock: gpsd reports a fix a cycle late


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nmea_sentence(body: str) -> str:
    sum_ = 0
    for c in body.encode():
        sum_ ^= c
    return f"${body}*{sum_:02X}\r\n"


def nmea_angle(value: float, degree_digits: int, hemis: str) -> tuple:
    h = hemis[0] if value >= 0 else hemis[1]
    v = abs(value)
    d = int(v)
    minutes = (v - d) * 60
    return f"{d:0{degree_digits}d}{minutes:07.4f}", h


def track_point(i: int) -> tuple:
    """The walk's i-th fix: a gentle curve near 47.4 N, 8.5 E, rounded as NMEA carries it."""
    lat = 47.4 + 0.00002 * i + 0.00001 * math.sin(i / 7)
    lon = 8.5 + 0.00003 * i
    # The sentence keeps four decimals of minutes: that is the track's true position.
    la, _ = nmea_angle(lat, 2, "NS")
    lo, _ = nmea_angle(lon, 3, "EW")
    lat = int(la[:2]) + float(la[2:]) / 60
    lon = int(lo[:3]) + float(lo[3:]) / 60
    return lat, lon, 410.0 + (i % 20) * 0.5


def write_nmea(path: pathlib.Path, start: float, first: int, count: int, lost: range) -> list:
    """Epochs first .. first+count-1 from UTC start on; those in lost report no fix. Returns
    the fixes as (t, lat, lon, ele)."""
    fixes = []
    with open(path, "w", newline="") as f:
        for i in range(first, first + count):
            t = start + (i - first) * EPOCH_S
            dt = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
            hms = dt.strftime("%H%M%S") + ".00"
            dmy = dt.strftime("%d%m%y")
            lat, lon, ele = track_point(i)
            la, lah = nmea_angle(lat, 2, "NS")
            lo, loh = nmea_angle(lon, 3, "EW")
            sats = 6 + i % 5
            if i in lost:
                f.write(nmea_sentence(f"GPRMC,{hms},V,,,,,,,{dmy},,,N"))
                f.write(nmea_sentence(f"GPGGA,{hms},,,,,0,00,,,M,,M,,"))
                f.write(nmea_sentence("GPGSA,A,1,,,,,,,,,,,,,,,"))
                continue
            f.write(nmea_sentence(f"GPRMC,{hms},A,{la},{lah},{lo},{loh},1.2,45.0,{dmy},,,A"))
            f.write(nmea_sentence(
                f"GPGGA,{hms},{la},{lah},{lo},{loh},1,{sats:02d},{0.8 + (i % 4) * 0.1:.1f},"
                f"{ele:.1f},M,47.0,M,,"))
            f.write(nmea_sentence("GPGSA,A,3,01,02,03,04,05,06,,,,,,,1.6,0.9,1.3"))
            f.write(nmea_sentence(
                f"GPGST,{hms},1.0,{1.0 + (i % 3) * 0.2:.1f},{0.8 + (i % 2) * 0.1:.1f},10.0,"
                f"{0.9 + (i % 3) * 0.1:.1f},{1.1 + (i % 2) * 0.2:.1f},{2.0 + (i % 4) * 0.5:.1f}"))
            fixes.append((t, lat, lon, ele))
    return fixes


class gpsd_feed:
    """gpsfake running gpsd on port, fed from one NMEA file at one epoch a second."""

    def __init__(self, port: int, nmea: pathlib.Path, work: pathlib.Path, sentences: int):
        self.log = open(work / f"gpsfake-{nmea.stem}.log", "w")
        self.p = subprocess.Popen(
            ["gpsfake", "-1", "-q", "-n", "-P", str(port), "-c", str(EPOCH_S / sentences),
             str(nmea)], stdout=self.log, stderr=subprocess.STDOUT, cwd=work,
            start_new_session=True)

    def stop(self):
        if self.p.poll() is None:
            os.killpg(self.p.pid, signal.SIGTERM)
            try:
                self.p.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.p.pid, signal.SIGKILL)
                self.p.wait()
        self.log.close()


class line_client(threading.Thread):
    """Reads lines from a TCP port, each with the time it came; connects again when refused."""

    def __init__(self, host: str, port: int, stop: threading.Event, gpsd: bool = False):
        super().__init__(daemon=True)
        self.host, self.port, self.stop, self.gpsd = host, port, stop, gpsd
        self.lines = []

    def run(self):
        while not self.stop.is_set():
            try:
                s = socket.create_connection((self.host, self.port), timeout=1)
            except OSError:
                time.sleep(0.2)
                continue
            if self.gpsd:
                s.sendall(b'?WATCH={"enable":true,"json":true}\n')
            buf = b""
            s.settimeout(0.3)
            while not self.stop.is_set():
                try:
                    data = s.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break
                buf += data
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    self.lines.append((time.time(), line.decode().rstrip("\r")))
            s.close()


def interpolate(fixes: list, t: float, max_gap: float):
    """Where the track puts time t: linear between the fixes around it, none past a gap."""
    for a, b in zip(fixes, fixes[1:]):
        if a[0] <= t <= b[0]:
            if b[0] - a[0] > max_gap + 1e-9:
                return None
            if t == a[0]:
                return a[1], a[2]
            w = (t - a[0]) / (b[0] - a[0])
            return a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w
    return None


def iso(t: str) -> float:
    return datetime.datetime.fromisoformat(t.replace("Z", "+00:00")).timestamp()


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("vexmo")
    ap.add_argument("sim")
    ap.add_argument("work")
    ap.add_argument("--walk-s", type=float, default=60)
    ap.add_argument("--every-s", type=float, default=5)
    ap.add_argument("--faults", action="store_true",
                    help="late answers and an unplug during the walk, no receiver")
    a = ap.parse_args()
    work = pathlib.Path(a.work)
    shutil.rmtree(work, ignore_errors=True)  # the simulator's archive must start empty
    work.mkdir(parents=True)
    failures = []

    def check(ok: bool, what: str):
        if not ok:
            failures.append(what)
            print("FAIL:", what, flush=True)

    archive = work / "archive"
    sim_args = [a.sim, "--lifetime", str(int(a.walk_s + 300)), "--entries", "3",
                "--measure-every", str(a.every_s), "--archive", str(archive), "--tcp", "0"]
    if a.faults:
        # Late answers all along, and the instrument gone (the simulator ends) past half the
        # walk: nothing saved may differ from what it stored.
        sim_args[2] = str(int(a.walk_s * 0.7))
        sim_args += ["--delay", "0.03", "--delay-ms", "1200", "--fault-seed", "5"]
    sim = subprocess.Popen(sim_args, stdout=subprocess.PIPE, stderr=open(work / "sim.err", "w"))
    conn = f"TCP:127.0.0.1:{sim.stdout.readline().decode().strip()},1000"

    gps_port = free_port()
    start = math.floor(time.time() + LEAD_S)
    first_part = int(a.walk_s * 0.6)
    lost = range(int(a.walk_s * 0.3), int(a.walk_s * 0.3) + 12)
    feeds, fixes = [], []
    if not a.faults:
        fixes += write_nmea(work / "walk-1.nmea", start, 0, first_part, lost)
        feeds.append(gpsd_feed(gps_port, work / "walk-1.nmea", work, 4))

    stop = threading.Event()
    tpv = line_client("127.0.0.1", gps_port, stop, gpsd=True)
    tpv.start()
    folder = work / "live"
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    udp.settimeout(0.3)
    datagrams = []

    def take_datagrams():
        while not stop.is_set():
            try:
                datagrams.append(udp.recv(65536).decode())
            except socket.timeout:
                continue

    threading.Thread(target=take_datagrams, daemon=True).start()
    args = [a.vexmo, "-c", conn, "live", "-o", str(folder), "--tcp", "0", "--wait", "20",
            "--udp", f"127.0.0.1:{udp.getsockname()[1]}"]
    if not a.faults:
        args += ["--position", f"gpsd:127.0.0.1:{gps_port}"]
    live = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    port = None
    err_lines = []
    deadline = time.time() + 20
    while port is None and time.time() < deadline:
        r, _, _ = select.select([live.stderr], [], [], 1)
        if r:
            line = live.stderr.readline()
            err_lines.append(line)
            if "TCP clients on 127.0.0.1 port " in line:
                port = int(line.rsplit(" ", 1)[1])
    if port is None:
        live.kill()
        print("vexmo live gave no port:", "".join(err_lines), file=sys.stderr)
        return 1
    errs = threading.Thread(target=lambda: err_lines.extend(live.stderr), daemon=True)
    errs.start()
    client = line_client("127.0.0.1", port, stop)
    client.start()

    walk_end = time.time() + a.walk_s
    if not a.faults:
        # The receiver is restarted: gone for a few seconds, back with the walk going on.
        time.sleep(max(0.0, start + first_part * EPOCH_S - time.time()))
        feeds[0].stop()
        time.sleep(4)
        restart = math.floor(time.time() + LEAD_S)
        rest = int(walk_end - time.time()) + 15
        fixes += write_nmea(work / "walk-2.nmea", restart, first_part + 6, rest, range(0))
        feeds.append(gpsd_feed(gps_port, work / "walk-2.nmea", work, 4))
    time.sleep(max(0.0, walk_end - time.time()))
    time.sleep(2)  # the last reading's line
    live.send_signal(signal.SIGINT)
    try:
        rc = live.wait(60)
    except subprocess.TimeoutExpired:
        live.kill()
        rc = "hung"
    stop.set()
    for f in feeds:
        f.stop()
    (work / "live.err").write_text("".join(err_lines))
    stdout_lines = [l for l in live.stdout.read().splitlines() if l]
    check(rc == 0, f"vexmo live ended with {rc} after Ctrl-C")

    # The later plain download, into a folder of its own, is the record bytes' judge.
    if a.faults:
        sim.wait(30)
        check((archive / "log-1").exists(), "the simulator archived its log")
        stored = {f"meas/{p.name}": p.read_bytes() for p in (archive / "log-1").glob("*.dat")}
    else:
        check_dir = work / "download"
        dl = subprocess.run([a.vexmo, "-c", conn, "download", "-o", str(check_dir)],
                            capture_output=True, text=True, timeout=300)
        check(dl.returncode == 0, f"the download after the walk: {dl.stderr}")
        stored = {f"meas/{p.name}": p.read_bytes() for p in (check_dir / "meas").glob("*.dat")}
        sim.kill()
    sim.wait()

    # Nothing in the live folder differs from what the instrument stored.
    saved = {f"meas/{p.name}": p.read_bytes() for p in (folder / "meas").glob("*.dat")}
    for name, data in saved.items():
        check(stored.get(name) == data, f"{name} saved by live differs from the instrument's")
    sums = dict(reversed(l.split("  ", 1)) for l in (folder / "SHA256SUMS").read_text().splitlines())
    for name, data in saved.items():
        check(sums.get(name) == hashlib.sha256(data).hexdigest(), f"{name}: SHA256SUMS")
    log = json.loads((folder / "log.json").read_text())
    check(log.get("complete") is True or a.faults, "log.json says the folder is complete")

    lines = [(t, json.loads(l)) for t, l in client.lines]
    check([json.dumps(r, sort_keys=True) for _, r in lines] ==
          [json.dumps(json.loads(l), sort_keys=True) for l in stdout_lines],
          "the TCP client got the lines standard output got")
    check([d.rstrip("\r\n") for d in datagrams] == [l for _, l in client.lines],
          "each line came as one datagram too")
    walk = [(t, r) for t, r in lines if r["entry"] >= 3]  # the readings taken while live ran
    # Every reading taken is saved and sent; after an unplug, every reading saved is sent.
    taken = (folder / "meas").glob("meas*.dat") if a.faults else (archive / "log-1").glob("*.dat")
    new_files = sorted(p.name for p in taken if int(p.stem[4:]) >= 3)
    check(sorted(pathlib.Path(r["file"]).name for _, r in walk) == new_files,
          f"{len(walk)} lines for the {len(new_files)} readings taken during the walk")
    if a.faults:
        check(len(new_files) >= 1, "no reading saved before the unplug")
    delays = []
    for t, r in walk:
        data = stored.get(r["file"])
        check(data is not None and hashlib.sha256(data).hexdigest() == r["sha256"],
              f"entry {r['entry']}: the line's SHA-256 is the record's")
        check(saved.get(r["file"]) == data, f"entry {r['entry']}: saved byte for byte")
        # The simulator archives each record just before its table shows it: that is when it
        # was stored.
        stored_at = (archive / "log-1" / pathlib.Path(r["file"]).name).stat().st_mtime
        delays.append(t - stored_at)
        check(t - stored_at <= 2.0, f"entry {r['entry']}: sent {t - stored_at:.2f} s after stored")

    placed = unplaced = 0
    if not a.faults:
        (work / "gpsd.jsonl").write_text("".join(l + "\n" for _, l in tpv.lines))
        (work / "lines.jsonl").write_text("".join(l + "\n" for _, l in client.lines))
        reports = [json.loads(l) for _, l in tpv.lines]
        tpvs = [x for x in reports if x.get("class") == "TPV" and x.get("mode", 0) >= 2]
        sky_used = {}
        for x in reports:
            if x.get("class") == "SKY" and "uSat" in x:
                sky_used[x.get("time", "")] = x["uSat"]
        for _, r in walk:
            t = iso(r["time_utc"])
            want = interpolate(fixes, t, 5.0)
            if want is None:
                unplaced += 1
                check(r["lat"] is None and r["position"] not in ("exact", "interpolated"),
                      f"entry {r['entry']} at {r['time_utc']}: no fix around it, yet placed")
                continue
            placed += 1
            if r["lat"] is None:
                check(False, f"entry {r['entry']} at {r['time_utc']}: not placed "
                             f"({r['position']})")
                continue
            check(abs(r["lat"] - want[0]) <= 1e-6 and abs(r["lon"] - want[1]) <= 1e-6,
                  f"entry {r['entry']}: at {r['lat']},{r['lon']}, the track says {want}")
            at = [x for x in tpvs if iso(x["time"]) <= t]
            check(bool(at), f"entry {r['entry']}: gpsd reported a fix before it")
            if at:
                q = at[-1]
                check(r["fix_mode"] == q["mode"] and r["eph"] == q.get("eph") and
                      r["epv"] == q.get("epv"),
                      f"entry {r['entry']}: quality {r['fix_mode']},{r['eph']},{r['epv']}; gpsd "
                      f"said {q['mode']},{q.get('eph')},{q.get('epv')}")
        check(placed > 0 and unplaced > 0, f"{placed} placed and {unplaced} in the fix loss "
                                           "or the restart: both kinds are seen")
        # The folder's own files say the same as the lines: one path places both.
        rows = (folder / "readings.csv").read_text().splitlines()
        head = rows[0].split(",")
        by_entry = {}
        for row in rows[1:]:
            f = row.split(",")
            by_entry[int(f[head.index("entry")])] = f
        for _, r in walk:
            f = by_entry.get(r["entry"])
            if f is None or r["lat"] is None:
                continue
            check(abs(float(f[head.index("lat")]) - r["lat"]) <= 1e-9,
                  f"entry {r['entry']}: readings.csv and the line agree")
        # Exported later, the geodata files carry each placed reading's fix quality as its
        # line did: the track keeps it, so export reads the same.
        ex = subprocess.run([a.vexmo, "export", str(folder)], capture_output=True, text=True,
                            timeout=120)
        check(ex.returncode == 0, f"export of the live folder: {ex.stderr}")
        quality = ("eph", "epv", "fix_mode", "satellites")
        # Single readings (type 1) and the points of a series (type 2), by entry; every point
        # of a series has its record's quality.
        geojson, gpkg = {1: {}, 2: {}}, {1: {}, 2: {}}
        for kind, name in ((1, "readings"), (2, "series")):
            for x in json.loads((folder / f"{name}.geojson").read_text())["features"]:
                geojson[kind][x["properties"]["entry"]] = x["properties"]
            if (folder / "readings.gpkg").exists():
                with sqlite3.connect(folder / "readings.gpkg") as db:
                    for row in db.execute(f"SELECT entry, {', '.join(quality)} FROM {name}"):
                        gpkg[kind][row[0]] = dict(zip(quality, row[1:]))
        kml = {}
        ns = {"k": "http://www.opengis.net/kml/2.2"}
        kml_root = ElementTree.parse(folder / "readings.kml").getroot()
        for mark in kml_root.iterfind(".//k:Placemark", ns):
            fields = {d.get("name"): d.text for d in mark.iterfind(".//k:SimpleData", ns)}
            kml[int(fields["entry"])] = {
                k: None if fields.get(k) is None else
                (int if k in ("fix_mode", "satellites") else float)(fields[k])
                for k in quality}
        series_rows = (folder / "series.csv").read_text().splitlines()
        series_entries = {int(row.split(",")[0]) for row in series_rows[1:]}
        for _, r in walk:
            if r["lat"] is None or (r["type"] == 2 and r["entry"] not in series_entries):
                continue  # not placed, or a series of no points: no feature to carry it
            want = {k: r[k] for k in quality}
            check(want["fix_mode"] in (2, 3), f"entry {r['entry']}: the line has a fix mode")
            got = geojson[r["type"]].get(r["entry"], {})
            check({k: got.get(k) for k in quality} == want,
                  f"entry {r['entry']}: its GeoJSON feature says {got}, the line {want}")
            if (folder / "readings.gpkg").exists():
                check(gpkg[r["type"]].get(r["entry"]) == want,
                      f"entry {r['entry']}: readings.gpkg says {gpkg[r['type']].get(r['entry'])}, "
                      f"the line {want}")
            if r["type"] != 1:
                continue  # the KML holds the single readings
            data = kml.get(r["entry"], {})
            check({k: data.get(k) for k in quality} == want,
                  f"entry {r['entry']}: readings.kml says {data}, the line {want}")

    print(json.dumps({"walk_s": a.walk_s, "readings": len(walk), "placed": placed,
                      "unplaced": unplaced, "max_delay_s": round(max(delays, default=0), 3),
                      "mean_delay_s": round(sum(delays) / max(1, len(delays)), 3),
                      "failures": len(failures)}))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
