# SPDX-License-Identifier: MIT
"""What an instrument says of itself through the package: vexmo info's document."""
import json
import subprocess

import vexmoint

# Read at two moments: the clock moves on between them.
MOMENTARY = ("clock", "clock_offset_s")


def test_info_is_vexmo_infos_document(start_sim, vexmo_bin):
    sim = start_sim("tcp", "--entries", "12")
    theirs = json.loads(subprocess.run([vexmo_bin, "-c", sim.conn, "info", "--json"], check=True,
                                       capture_output=True, text=True).stdout)
    with vexmoint.connect(sim.conn) as inst:
        ours = inst.info()
        assert ours["serial"] == inst.serial
        assert ours["records"] == sum(1 for e in inst.entries() if e.has_record)
    assert theirs.pop("schema") == "vexmo.info/1"
    for key in MOMENTARY:
        assert ours.pop(key) is not None and theirs.pop(key) is not None
    assert ours == theirs
