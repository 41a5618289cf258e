# SPDX-License-Identifier: MIT
"""Downloads through the package against vexmo download, the simulator's own log, progress,
cancelling, and two downloads at once."""
import csv
import datetime
import io
import json
import os
import signal
import subprocess
import sys
import threading
import time
import zipfile

import pytest

import vexmoint
from conftest import folder_files

# Fixed so that two downloads of one simulator see the same clock.
FIXED = ["--time", "2026-05-01 12:00:00", "--freeze-clock"]


def without_times(log_json: bytes) -> dict:
    j = json.loads(log_json)
    # The download's own time, and the clock's offset from this computer at that moment.
    del j["downloaded"]
    del j["instrument"]["clock_offset_s"]
    for d in j["downloads"]:
        del d["downloaded"], d["clock_offset_s"]
    return j


def utc_checked(files: dict, log: dict) -> dict:
    """The CSV files without their time_utc column, after checking that column against the
    clock offset this download measured: the simulator's clock stands still, so two downloads
    measure offsets a few seconds apart."""
    shift = datetime.timedelta(seconds=log["instrument"]["clock_offset_s"] +
                               log["instrument"]["computer_utc_offset_s"])
    out = dict(files)
    for name in ("readings.csv", "series.csv"):
        rows = list(csv.reader(io.StringIO(files[name].decode(), newline="")))
        at = rows[0].index("time_utc")
        for r in rows[1:]:
            local = datetime.datetime.strptime(r[rows[0].index("time")], "%Y-%m-%dT%H:%M:%S")
            assert r[at] == (local - shift).strftime("%Y-%m-%dT%H:%M:%SZ")
        text = io.StringIO(newline="")
        csv.writer(text, lineterminator="\n").writerows([r[:at] + r[at + 1:] for r in rows])
        out[name] = text.getvalue().encode()
    return out


@pytest.mark.parametrize("front", ["tcp", "pty"])
def test_download_writes_what_vexmo_download_writes(start_sim, vexmo_bin, tmp_path, front):
    sim = start_sim(front, "--seed", "5", "--entries", "30", *FIXED)
    ours = tmp_path / "ours"
    with vexmoint.connect(sim.conn) as inst:
        result = inst.download(ours)
    assert result.complete and os.path.samefile(result.folder, ours)
    theirs = tmp_path / "theirs"
    run = subprocess.run([vexmo_bin, "-c", sim.conn, "download", "-o", str(theirs)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr

    a, b = folder_files(ours), folder_files(theirs)
    assert set(a) == set(b)
    log_a, log_b = a.pop("log.json"), b.pop("log.json")
    assert without_times(log_a) == without_times(log_b)
    # The workbook holds the download's time and the readings' UTC times, which differ between
    # two downloads as log.json's do: the same parts, not the same bytes.
    book_a, book_b = a.pop("readings.xlsx", None), b.pop("readings.xlsx", None)
    assert (book_a is None) == (book_b is None)
    if book_a is not None:
        def parts(book: bytes) -> list:
            return sorted(zipfile.ZipFile(io.BytesIO(book)).namelist())
        assert parts(book_a) == parts(book_b)
    assert utc_checked(a, json.loads(log_a)) == utc_checked(b, json.loads(log_b))
    records = {k: v for k, v in a.items() if k.startswith("meas/")}
    assert records == sim.saved_records()


def test_progress_counts_records_and_bytes(start_sim, tmp_path):
    sim = start_sim("tcp", "--entries", "10")
    calls = []
    with vexmoint.connect(sim.conn) as inst:
        result = inst.download(tmp_path / "d", lambda *a: calls.append(a))
        assert result.complete
        total = len(sim.saved_records())
        assert calls[0][:2] == (0, total) and calls[-1][:2] == (total, total)
        assert all(c[1] == total for c in calls)
        for before, after in zip(calls, calls[1:]):
            assert after[0] >= before[0] and after[2] >= before[2]
        assert calls[-1][2] >= total * vexmoint.RECORD_SIZE
        # Again into the same folder: everything is there, nothing is fetched.
        calls.clear()
        assert inst.download(tmp_path / "d", lambda *a: calls.append(a)).complete
        assert calls[-1][:2] == (total, total)
        assert calls[-1][2] < vexmoint.RECORD_SIZE


class Stop(Exception):
    pass


def stop_at_three(done, total, moved):
    if done == 3:
        raise Stop("enough")


def interrupt_at_three(done, total, moved):
    if done == 3:
        os.kill(os.getpid(), signal.SIGINT)  # as Ctrl-C would
        for _ in range(1000):  # the handler runs between these bytecodes
            pass


@pytest.mark.parametrize("progress, raised", [(stop_at_three, Stop),
                                              (interrupt_at_three, KeyboardInterrupt)])
def test_an_exception_in_progress_cancels_and_is_raised(start_sim, tmp_path, progress, raised):
    sim = start_sim("tcp", "--entries", "20")
    folder = tmp_path / "d"
    handler = signal.getsignal(signal.SIGINT)
    with vexmoint.connect(sim.conn) as inst:
        with pytest.raises(raised):
            inst.download(folder, progress)
        # Ctrl-C is the program's again.
        assert signal.getsignal(signal.SIGINT) is handler
        log = json.loads((folder / "log.json").read_text())
        assert log["complete"] is False
        saved = len(log["records"])
        assert 3 <= saved < len(sim.saved_records())
        # The folder says what was saved: a second run fetches the rest and completes it.
        calls = []
        assert inst.download(folder, lambda *a: calls.append(a)).complete
        assert calls[0][0] == saved
    assert folder_files(folder).keys() >= sim.saved_records().keys()


CTRL_C_CHILD = """
import sys, vexmoint
conn, folder, wait = sys.argv[1], sys.argv[2], int(sys.argv[3])
inst = vexmoint.connect(conn)
inst.download(folder, lambda done, total, moved: print("progress", done, flush=True), wait=wait)
print("finished", flush=True)
"""


def after_first_record(child, sim):
    for line in child.stdout:
        if line.split() != ["progress", "0"]:
            return
    pytest.fail("the download ended before its first record")


def in_the_wait_for_the_lost_link(child, sim):
    # Over TCP an unplug ends the simulator; the download then waits for it to come back.
    sim.process.wait(timeout=60)
    time.sleep(1.5)


@pytest.mark.parametrize("options, wait, when", [
    (["--baud", "80000"], 0, after_first_record),  # about half a second a record
    (["--unplug-after", "9"], 60, in_the_wait_for_the_lost_link),
], ids=["slowed link", "lost link"])
def test_ctrl_c_cancels_a_download_and_is_raised(start_sim, tmp_path, options, wait, when):
    sim = start_sim("tcp", "--entries", "12", *options)
    folder = tmp_path / "d"
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD, sim.conn, str(folder),
                              str(wait)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        when(child, sim)
        child.send_signal(signal.SIGINT)
        # Far less than the wait: a cancel that waited with it fails here.
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
        child.wait()
    assert "finished" not in out
    assert err.rstrip().endswith("KeyboardInterrupt"), err
    assert "Exception ignored" not in err, err
    log = json.loads((folder / "log.json").read_text())
    assert log["complete"] is False and log["missing"]
    saved = {r["file"] for r in log["records"]}
    records = sim.saved_records()
    assert saved and saved < records.keys()
    files = folder_files(folder)
    assert all(files[f] == records[f] for f in saved)
    # The folder is resumable: a second download fetches the rest (from the same log).
    again = sim if sim.process.poll() is None else start_sim("tcp", "--load", str(sim.log_dir))
    calls = []
    with vexmoint.connect(again.conn) as inst:
        assert inst.download(folder, lambda *a: calls.append(a)).complete
    assert calls[0][:2] == (len(saved), len(records))
    assert {k: v for k, v in folder_files(folder).items() if k.startswith("meas/")} == records


def test_a_record_that_cannot_be_read_leaves_the_download_incomplete(start_sim, tmp_path):
    sim = start_sim("tcp", "--entries", "8", "--short-read-record", "2")
    with vexmoint.connect(sim.conn) as inst:
        result = inst.download(tmp_path / "d")
    assert not result.complete
    log = json.loads((tmp_path / "d" / "log.json").read_text())
    assert log["complete"] is False and log["missing"]
    assert any("meas0002" in m for m in result.messages), result.messages


def test_time_options_time_the_rows_and_are_kept(start_sim, vexmo_bin, tmp_path):
    sim = start_sim("tcp", "--seed", "5", "--entries", "12", *FIXED)
    ours = tmp_path / "ours"
    with vexmoint.connect(sim.conn) as inst:
        assert inst.download(ours, utc_offset="-03:30", clock_correction=False).complete
    assert json.loads((ours / "log.json").read_bytes())["time"] == {
        "utc_offset": "-03:30", "clock_correction": False}
    # What export writes with the same options, from the same records.
    copy = tmp_path / "copy"
    subprocess.run(["cp", "-r", str(ours), str(copy)], check=True)
    run = subprocess.run([vexmo_bin, "-q", "export", str(copy), "--utc-offset", "-03:30",
                          "--no-clock-correction"], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert folder_files(ours) == folder_files(copy)


@pytest.mark.parametrize("options, said", [
    ({"utc_offset": "+14:30"}, "--utc-offset"),
    ({"tz": "Mars/Olympus"}, "Mars/Olympus"),
    ({"utc_offset": "+01:00", "tz": "Europe/Berlin"}, "not both"),
])
def test_time_options_that_cannot_be_used_raise_before_any_work(start_sim, tmp_path, options,
                                                                said):
    sim = start_sim("tcp", "--entries", "4")
    with vexmoint.connect(sim.conn) as inst:
        with pytest.raises(ValueError, match=said):
            inst.download(tmp_path / "d", **options)
    assert not (tmp_path / "d").exists()


def test_a_download_into_a_file_fails(start_sim, tmp_path):
    sim = start_sim("tcp", "--entries", "4")
    target = tmp_path / "a file"
    target.write_text("not a folder")
    with vexmoint.connect(sim.conn) as inst:
        with pytest.raises(vexmoint.Error) as e:
            inst.download(target)
    assert e.value.code == 1
    assert target.read_text() == "not a folder"


def test_two_downloads_at_once_on_two_simulators(start_sim, tmp_path):
    sims = [start_sim("tcp", "--seed", "11", "--entries", "24", "--serial", "A1111111"),
            start_sim("pty", "--seed", "12", "--entries", "24", "--serial", "A2222222")]
    results: dict = {}
    threads_seen: dict = {}

    def download(i):
        try:
            with vexmoint.connect(sims[i].conn) as inst:
                seen = threads_seen.setdefault(i, set())
                results[i] = inst.download(tmp_path / str(i),
                                           lambda *a: seen.add(threading.get_ident()))
        except BaseException as e:
            results[i] = e

    threads = [threading.Thread(target=download, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, sim in enumerate(sims):
        assert isinstance(results[i], vexmoint.DownloadResult), results[i]
        assert results[i].complete
        files = folder_files(tmp_path / str(i))
        assert {k: v for k, v in files.items() if k.startswith("meas/")} == sim.saved_records()
        # Progress runs on the thread that called download.
        assert threads_seen[i] == {threads[i].ident}
