# SPDX-License-Identifier: MIT
"""A field week through the package: download, vexmo's verified clear, readings taken, download
again; a log the instrument took after a clear goes to a folder of its own, and no byte of an
earlier folder changes. Judged by the bytes of every record the simulator ever held."""
import pathlib
import subprocess

import pytest

import vexmoint
from conftest import folder_files

SERIAL = "A1234567"


def archived(archive: pathlib.Path, n: int) -> dict:
    """meas/measNNNN.dat → bytes of the simulator's log number n."""
    return {f"meas/{p.name}": p.read_bytes() for p in sorted((archive / f"log-{n}").glob("*.dat"))}


def records_in(folder: pathlib.Path) -> dict:
    return {k: v for k, v in folder_files(folder).items() if k.startswith("meas/")}


@pytest.mark.parametrize("numbering", ["fresh", "continue"])
def test_each_log_in_a_folder_of_its_own(start_sim, vexmo_bin, tmp_path, monkeypatch, numbering):
    archive = tmp_path / "archive"
    sim = start_sim("tcp", "--seed", "43", "--entries", "7", "--serial", SERIAL,
                    "--numbering", numbering, "--archive", str(archive))
    fields = tmp_path / "fields"
    fields.mkdir()
    monkeypatch.chdir(fields)
    first, second = fields / SERIAL, fields / f"{SERIAL}-2"

    with vexmoint.connect(sim.conn) as inst:
        day1 = inst.download(None)
    assert day1.complete and pathlib.Path(day1.folder).resolve() == first.resolve()
    assert records_in(first) == archived(archive, 1)
    clear = subprocess.run([vexmo_bin, "-c", sim.conn, "clear", "--verified", str(first),
                            "--yes"], capture_output=True, text=True, timeout=120)
    assert clear.returncode == 0, clear.stderr
    kept = folder_files(first)

    with vexmoint.connect(sim.conn) as inst:
        for _ in range(4):
            inst.measure()
        day2 = inst.download(None)
        assert day2.complete and pathlib.Path(day2.folder).resolve() == second.resolve()
        assert any(second.name in m for m in day2.messages), day2.messages
        # Named on purpose, the earlier folder is refused and a free one named.
        with pytest.raises(vexmoint.Error, match=f"earlier log.*{SERIAL}-3"):
            inst.download(first)
    assert records_in(second) == archived(archive, 2)
    assert folder_files(first) == kept
