# SPDX-License-Identifier: MIT
"""The verified clear through the package: it clears only behind a folder that keeps the log,
asks first when told to, and a refusal or a failing question clears nothing."""
import json

import pytest

import vexmoint


def records_on(inst) -> int:
    return sum(1 for e in inst.entries() if e.has_record)


def downloaded(start_sim, tmp_path):
    sim = start_sim("tcp", "--seed", "8", "--entries", "12")
    inst = vexmoint.connect(sim.conn)
    folder = tmp_path / "log"
    assert inst.download(folder).complete
    return inst, folder


def test_a_verified_folder_is_asked_about_then_cleared(start_sim, tmp_path):
    inst, folder = downloaded(start_sim, tmp_path)
    with inst:
        held = records_on(inst)
        assert held > 0
        asked = []
        inst.clear(folder, confirm=lambda *a: asked.append(a) or True)
        assert asked == [(inst.serial, held, str(folder))]
        assert records_on(inst) == 0
    log = json.loads((folder / "log.json").read_bytes())
    assert log["cleared"]["records"] == held


def change_a_record(folder):
    record = sorted((folder / "meas").iterdir())[0]
    data = bytearray(record.read_bytes())
    data[-1] ^= 1
    record.write_bytes(bytes(data))


def no(*_):
    return False


def fail(*_):
    raise KeyError("asked")


@pytest.mark.parametrize("spoil, confirm, raised, says", [
    (change_a_record, None, vexmoint.Error, "not safely in"),
    (None, no, vexmoint.Error, ""),
    (None, fail, KeyError, "asked"),
])
def test_nothing_is_cleared_unless_all_is_kept_and_agreed(start_sim, tmp_path, spoil, confirm,
                                                         raised, says):
    inst, folder = downloaded(start_sim, tmp_path)
    with inst:
        held = records_on(inst)
        if spoil:
            spoil(folder)
        with pytest.raises(raised, match=says):
            inst.clear(folder, confirm=confirm)
        assert records_on(inst) == held
    assert "cleared" not in json.loads((folder / "log.json").read_bytes())


def test_only_a_verified_clear_is_offered(start_sim, tmp_path):
    inst, folder = downloaded(start_sim, tmp_path)
    with inst:
        with pytest.raises(ValueError):
            inst.clear(folder, verified=False)
        with pytest.raises(vexmoint.Error, match="no such folder"):
            inst.clear(tmp_path / "none")
        assert records_on(inst) > 0
