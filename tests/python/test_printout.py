# SPDX-License-Identifier: MIT
"""The printout through the package: what vexmo print writes, and a changed record refused."""
import pathlib
import subprocess

import pytest

import vexmoint


@pytest.fixture
def folder(start_sim, tmp_path) -> pathlib.Path:
    sim = start_sim("tcp", "--entries", "30")
    with vexmoint.connect(sim.conn) as inst:
        assert inst.download(tmp_path / "log").complete
    return tmp_path / "log"


def vexmo_print(vexmo_bin, path) -> str:
    return subprocess.run([vexmo_bin, "print", str(path)], check=True, capture_output=True,
                          text=True).stdout


def test_the_printout_is_vexmo_prints(folder, vexmo_bin, tmp_path):
    text = vexmoint.printout(folder)
    assert text and text == vexmo_print(vexmo_bin, folder)
    record = sorted((folder / "meas").glob("meas*.dat"))[0]
    loose = tmp_path / "loose.dat"
    loose.write_bytes(record.read_bytes())
    for path in (record, loose):
        assert vexmoint.printout(path) == vexmo_print(vexmo_bin, path)
        assert vexmoint.printout(path) in text


def test_a_changed_record_or_no_such_path_raises(folder, tmp_path):
    changed = sorted((folder / "meas").glob("meas*.dat"))[1]
    data = bytearray(changed.read_bytes())
    data[100] ^= 0x01
    changed.write_bytes(bytes(data))
    for path in (folder, changed):
        with pytest.raises(vexmoint.Error, match=changed.name) as e:
            vexmoint.printout(path)
        assert e.value.code == 6  # incomplete: the others were verified
    with pytest.raises(vexmoint.Error, match="no such file or folder"):
        vexmoint.printout(tmp_path / "none")
