# SPDX-License-Identifier: MIT
"""Fixtures: simulators over TCP and a pty, the vexmo program, and the simulator's own copy
of its log (--save-log). run_tests.sh sets VEXMO_SIM and VEXMO_BIN."""
import os
import pathlib
import select
import subprocess
from dataclasses import dataclass
from typing import Callable, Iterator, List

import pytest

SIM_LIFETIME_S = "240"  # a simulator left behind by a failed test ends on its own


def _program(env_name: str) -> str:
    path = os.environ.get(env_name, "")
    if not path or not os.access(path, os.X_OK):
        pytest.fail(f"{env_name} must name the built program (run through run_tests.sh)")
    return path


@pytest.fixture(scope="session")
def sim_bin() -> str:
    return _program("VEXMO_SIM")


@pytest.fixture(scope="session")
def vexmo_bin() -> str:
    return _program("VEXMO_BIN")


@dataclass
class Sim:
    conn: str
    log_dir: pathlib.Path  # the simulator's log as --save-log wrote it
    process: subprocess.Popen

    def saved_records(self) -> dict:
        """meas/measNNNN.dat → bytes, as the simulator holds them."""
        meas = self.log_dir / "meas"
        return {f"meas/{p.name}": p.read_bytes() for p in sorted(meas.glob("meas[0-9]*.dat"))}


def _first_line(p: subprocess.Popen, timeout_s: float = 10.0) -> str:
    assert p.stdout is not None
    ready, _, _ = select.select([p.stdout], [], [], timeout_s)
    line = p.stdout.readline().decode().strip() if ready else ""
    if not line:
        p.kill()
        err = p.stderr.read().decode() if p.stderr else ""
        pytest.fail(f"vexmo-sim printed no port or path: {err}")
    return line


@pytest.fixture
def start_sim(sim_bin: str, tmp_path: pathlib.Path) -> Iterator[Callable[..., Sim]]:
    """start_sim(front="tcp"|"pty", *options) starts a simulator with its log saved too."""
    started: List[subprocess.Popen] = []

    def start(front: str = "tcp", *options: str) -> Sim:
        log_dir = tmp_path / f"sim{len(started)}"
        args = [sim_bin, "--lifetime", SIM_LIFETIME_S, "--save-log", str(log_dir), *options]
        args += ["--tcp", "0"] if front == "tcp" else ["--pty"]
        p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        started.append(p)
        line = _first_line(p)
        conn = f"TCP:127.0.0.1:{line},1000" if front == "tcp" else f"TTY:{line}:115200,8,1,0,0"
        return Sim(conn, log_dir, p)

    yield start
    for p in started:
        p.kill()
        p.wait()
        for stream in (p.stdout, p.stderr):
            if stream:
                stream.close()


def folder_files(folder: pathlib.Path) -> dict:
    """Every file of a download folder but the lock (it holds the writer's pid) → bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*"))
            if p.is_file() and p.name != ".vexmo.lock"}
