# SPDX-License-Identifier: MIT
"""An instrument's identity, clock, entries, records and errors, over TCP and a pty."""
import dataclasses
import datetime
import errno
import gc
import os
import subprocess
import sys
import threading

import pytest

import vexmoint

FRONTS = ["tcp", "pty"]


@pytest.mark.parametrize("front", FRONTS)
def test_identity_clock_and_measure(start_sim, front):
    sim = start_sim(front, "--serial", "A7654321", "--fw", "3.07", "--model-rev", "258",
                    "--time", "2026-05-01 12:00:00", "--freeze-clock")
    with vexmoint.connect(sim.conn, timeout=5) as inst:
        assert inst.conn == sim.conn
        assert (inst.serial, inst.firmware, inst.model_revision) == ("A7654321", "3.07", 258)
        assert inst.clock == datetime.datetime(2026, 5, 1, 12, 0, 0)
        inst.set_clock(datetime.datetime(2031, 12, 24, 23, 59, 58, 999999))
        assert inst.clock == datetime.datetime(2031, 12, 24, 23, 59, 58)
        first = inst.measure()
        assert inst.measure() == first + 1
    assert inst.closed


def test_an_aware_clock_is_set_as_local_time(start_sim):
    sim = start_sim("tcp", "--freeze-clock")
    when = datetime.datetime(2030, 6, 1, 8, 30, 0, tzinfo=datetime.timezone.utc)
    with vexmoint.connect(sim.conn) as inst:
        inst.set_clock(when)
        assert inst.clock == when.astimezone().replace(tzinfo=None)
        with pytest.raises(ValueError):
            inst.set_clock(datetime.datetime(1999, 12, 31))
        with pytest.raises(TypeError):
            inst.set_clock("2030-01-01 00:00:00")


@pytest.mark.parametrize("front", FRONTS)
def test_entries_and_records_are_the_simulators(start_sim, front):
    sim = start_sim(front, "--seed", "7", "--entries", "12")
    saved = sim.saved_records()
    with vexmoint.connect(sim.conn) as inst:
        entries = inst.entries()
        held = [e for e in entries if e.has_record]
        assert {e.file for e in held} == set(saved)
        for e in held:
            data = inst.read_record(e)
            assert data == saved[e.file]
        # An entry's index names the same record.
        for e in (held[0], held[-1]):
            assert inst.read_record(e.index) == saved[e.file]
        empty = next(e for e in entries if not e.has_record)
        absent = max(e.index for e in entries) + 1
        for index, error in [(absent, IndexError), (empty.index, ValueError),
                             (str(held[0].index), TypeError), (True, TypeError),
                             (float(held[0].index), TypeError)]:
            with pytest.raises(error):
                inst.read_record(index)


def test_one_instrument_shared_by_threads(start_sim):
    sim = start_sim("tcp", "--seed", "3", "--entries", "16")
    saved = sim.saved_records()
    with vexmoint.connect(sim.conn) as inst:
        held = [e for e in inst.entries() if e.has_record]
        got: dict = {}
        failures: list = []

        def read_some(part):
            try:
                for e in part:
                    got[e.file] = inst.read_record(e)
                    assert inst.serial == "A1234567"
            except BaseException as exc:  # reported below, on the test's thread
                failures.append(exc)

        threads = [threading.Thread(target=read_some, args=(held[i::4],)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not failures
        assert got == saved


def test_a_closed_instrument_raises(start_sim):
    sim = start_sim("tcp")
    inst = vexmoint.connect(sim.conn)
    inst.close()
    inst.close()
    with pytest.raises(vexmoint.Error) as e:
        inst.serial
    assert e.value.code == -1001
    # The simulator takes one client at a time: the closed connection is really gone.
    with vexmoint.connect(sim.conn) as again:
        assert again.serial == "A1234567"


@pytest.mark.parametrize("conn, error", [
    ("TCP:127.0.0.1:1,1000", vexmoint.ConnectionFailedError),  # nothing listening
    ("TTY:/nonexistent/tty:115200,8,1,0,0", vexmoint.NotFoundError),
    ("127.0.0.1:1", vexmoint.ConnectionFailedError),  # vexmo's short form
    ("/nonexistent/tty", vexmoint.NotFoundError),
    ("TCP:127.0.0.1", vexmoint.BadArgumentError),
    ("no such link", vexmoint.BadArgumentError),
    ("host:port:extra", vexmoint.BadArgumentError),
    ("TCP:127.0.0.1:1," + "9" * 200, vexmoint.BadArgumentError),
    ("", vexmoint.BadArgumentError),
])
def test_connect_errors(conn, error):
    with pytest.raises(error) as e:
        vexmoint.connect(conn, timeout=2)
    assert e.value.code < 0 and e.value.text
    assert e.value.text in str(e.value)
    # Code written for the built-in exceptions catches ours.
    assert isinstance(e.value, ConnectionError) == (error is vexmoint.ConnectionFailedError)
    assert str(e.value) == e.value.args[0], "no errno put before the message"


def test_a_device_that_never_identifies_fails_to_connect(tmp_path):
    # A pty with nobody answering on its other side.
    master, slave = os.openpty()
    try:
        with pytest.raises(vexmoint.ConnectionFailedError):
            vexmoint.connect(f"TTY:{os.ttyname(slave)}:115200,8,1,0,0", timeout=1.5)
    finally:
        os.close(master)
        os.close(slave)


@pytest.mark.parametrize("options, read, error, code, timeout", [
    (["--fail-fw"], "firmware", vexmoint.RefusedError, 1, False),
    (["--drop-cmd", "8008"], "model_revision", vexmoint.TimedOutError, 255, True),
    (["--reject-cmd", "8002"], "clock", vexmoint.RefusedError, 1, False),
])
def test_command_errors(start_sim, options, read, error, code, timeout):
    sim = start_sim("tcp", *options)
    with vexmoint.connect(sim.conn) as inst:
        with pytest.raises(error) as e:
            getattr(inst, read)
        assert e.value.code == code
        assert isinstance(e.value, vexmoint.CommandFailedError)
        assert isinstance(e.value, TimeoutError) == timeout
        if timeout:
            assert e.value.errno == errno.ETIMEDOUT and str(e.value) == e.value.args[0]


USB_CHILD = """
import vexmoint
found = vexmoint.list_instruments()
print(len(found), found[0].conn if found else "", found[0].product_id if found else "")
with vexmoint.connect() as inst:
    print(inst.conn, inst.serial)
"""


def test_usb_list_and_first_instrument(sim_bin):
    run = subprocess.run([sim_bin, "--usb", "--pid", "0c45", "--", sys.executable, "-c", USB_CHILD],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    listed, connected = run.stdout.splitlines()
    count, conn, pid = listed.split()
    assert (count, pid) == ("1", str(0x0C45))
    assert conn.startswith("USB") and conn.endswith("/0c45")
    assert connected == f"{conn} A1234567"


def test_no_usb_instrument_is_not_found(sim_bin):
    child = "import vexmoint\nassert vexmoint.list_instruments() == []\nvexmoint.connect()\n"
    run = subprocess.run([sim_bin, "--usb", "--devices", "0", "--", sys.executable, "-c", child],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1
    assert "vexmoint.errors.NotFoundError" in run.stderr, run.stderr


@pytest.mark.parametrize("front", ["tcp", "pty"])
def test_vexmo_short_forms_connect(start_sim, front):
    sim = start_sim(front)
    # TCP:127.0.0.1:PORT,1000 → 127.0.0.1:PORT; TTY:/dev/pts/N:115200,... → /dev/pts/N
    short = sim.conn[4:].split(",")[0] if front == "tcp" else sim.conn[4:].split(":")[0]
    assert vexmoint.resolve_conn(sim.conn) == sim.conn
    with vexmoint.connect(short) as inst:
        assert inst.conn == vexmoint.resolve_conn(short)
        assert inst.serial == "A1234567"


@pytest.mark.parametrize("front", FRONTS)
def test_an_instrument_dropped_without_close_frees_its_port(start_sim, front):
    sim = start_sim(front)
    inst = vexmoint.connect(sim.conn)
    assert inst.serial == "A1234567"
    del inst
    gc.collect()
    # A pty is held exclusively and the simulator takes one client at a time.
    with vexmoint.connect(sim.conn, timeout=2) as again:
        assert again.serial == "A1234567"


def held_entry(inst, **change):
    return dataclasses.replace(next(e for e in inst.entries() if e.has_record), **change)


@pytest.mark.parametrize("call, message", [
    (lambda inst, tmp: inst.download(tmp / "d\0x"), "NUL"),
    (lambda inst, tmp: vexmoint.read_folder(tmp / "d\0x"), "NUL"),
    (lambda inst, tmp: vexmoint.resolve_conn(inst.conn + "\0x"), "not a connection string"),
    (lambda inst, tmp: vexmoint.connect(inst.conn, timeout=4294967.297), "2147483.647"),
    (lambda inst, tmp: vexmoint.connect(inst.conn, timeout=2147484), "2147483.647"),
    (lambda inst, tmp: vexmoint.connect(inst.conn, timeout=0.0009), "0.001"),
    (lambda inst, tmp: vexmoint.connect(inst.conn, timeout=float("nan")), "0.001"),
    (lambda inst, tmp: inst.download(tmp / "d", wait=2**31), "0 to 2147483647"),
    (lambda inst, tmp: inst.download(tmp / "d", wait=-1), "0 to 2147483647"),
    (lambda inst, tmp: inst.read_record(held_entry(inst, index=held_entry(inst).index + 2**32)),
     "Entry.index"),
    (lambda inst, tmp: inst.read_record(held_entry(inst, value=held_entry(inst).value + 2**32)),
     "Entry.value"),
    (lambda inst, tmp: inst.read_record(held_entry(inst, flags=256)), "Entry.flags"),
], ids=["download NUL", "read_folder NUL", "resolve_conn NUL", "timeout 2**32 ms",
        "timeout 2**31 ms", "timeout under 1 ms", "timeout NaN", "wait 2**31", "wait -1",
        "entry index", "entry value", "entry flags"])
def test_arguments_c_cannot_take_are_refused(start_sim, tmp_path, call, message):
    sim = start_sim("tcp", "--entries", "4")
    with vexmoint.connect(sim.conn) as inst:
        with pytest.raises(ValueError, match=message):
            call(inst, tmp_path)
        # Nothing was written or lost: the instrument still answers.
        assert inst.serial == "A1234567"
    assert not (tmp_path / "d").exists()


def test_the_widest_timeout_is_taken(start_sim):
    sim = start_sim("tcp")
    with vexmoint.connect(sim.conn, timeout=2147483.647) as inst:
        assert inst.serial == "A1234567"
