#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What vexmo live's poll costs on the link: the simulator paced as a 9600 and a 115200 baud
serial line and as a Bluetooth-like link (115200 baud with 40 ms more before each answer), vexmo
live polling every 50 ms with no reading stored meanwhile. Each poll is one traced command; the
gap between two traced polls is the pause plus the poll's time on the link, so the median gap
less the pause is the poll's cost.

usage: bench_live_poll.py VEXMO VEXMO_SIM [SECONDS]"""
import statistics
import subprocess
import sys
import tempfile
import time

PAUSE_S = 0.05
LINKS = [("9600 baud", ["--baud", "9600"]), ("115200 baud", ["--baud", "115200"]),
         ("Bluetooth-like", ["--baud", "115200", "--delay-cmd", "8204:40"])]


def measure(vexmo: str, sim: str, pacing: list, seconds: float, entries: int) -> tuple:
    with tempfile.TemporaryDirectory() as work:
        s = subprocess.Popen([sim, "--lifetime", str(int(seconds) + 120), "--entries",
                              str(entries), "--tcp", "0", *pacing], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        conn = f"TCP:127.0.0.1:{s.stdout.readline().decode().strip()},1000"
        live = subprocess.Popen([vexmo, "-v", "-c", conn, "live", "-o", f"{work}/f",
                                 "--poll-ms", str(int(PAUSE_S * 1000))],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        stamps, end = [], None
        for line in live.stderr:
            if line.startswith("vexmo: saved ") and end is None:
                end = time.monotonic() + seconds
            if end is not None and "read log entries from " in line:
                stamps.append(time.monotonic())
            if end is not None and time.monotonic() > end:
                break
        live.terminate()
        live.wait()
        s.kill()
        s.wait()
    gaps = [b - a for a, b in zip(stamps, stamps[1:])]
    return len(gaps), statistics.median(gaps) - PAUSE_S


def main() -> int:
    vexmo, sim = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    print("| link | entries in the polled slice | polls timed | one poll on the link | share of "
          "the link at the default 500 ms pause |")
    print("|---|---|---|---|---|")
    # The slice polled is the one where the table ends; its answer carries the entries it holds.
    for entries in (3, 31):
        for name, pacing in LINKS:
            n, cost = measure(vexmo, sim, pacing, seconds, entries)
            print(f"| {name} | {entries} | {n} | {cost * 1000:.0f} ms | "
                  f"{100 * cost / (cost + 0.5):.0f} % |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
