# SPDX-License-Identifier: MIT
"""The installed wheel: where the package and its native libraries come from."""
import importlib.metadata
import os
import sys

import vexmoint


def test_the_package_is_the_installed_wheel_not_the_source_tree():
    here = os.path.realpath(vexmoint.__file__)
    assert here.startswith(os.path.realpath(sys.prefix) + os.sep), here
    assert sys.prefix != sys.base_prefix, "pytest must run in the test venv"


def test_every_native_library_is_loaded_from_the_package():
    versions = vexmoint.library_versions()  # loads all three
    assert versions["vexmoint"] and versions["vexmolog"]
    lib_dir = os.path.join(os.path.dirname(os.path.realpath(vexmoint.__file__)), "_lib")
    with open("/proc/self/maps") as maps:
        mapped = {line.split()[-1] for line in maps if ".so" in line}
    for name in ("libtarvel.so.1", "libvexmoint.so.1", "libvexmolog.so.2"):
        paths = {p for p in mapped if os.path.basename(p) == name}
        # Exactly one copy, the package's: no build tree or system copy came in by RUNPATH.
        assert paths == {os.path.join(lib_dir, name)}, (name, paths)


def test_the_wheel_is_tagged_for_this_platform():
    wheel = importlib.metadata.distribution("vexmoint").read_text("WHEEL") or ""
    assert "Root-Is-Purelib: false" in wheel
    tags = [line.split(": ", 1)[1] for line in wheel.splitlines() if line.startswith("Tag: ")]
    assert tags and all(t.startswith("py3-none-linux_") for t in tags), tags
    files = importlib.metadata.files("vexmoint") or []
    assert any(str(f).endswith("vexmoint/py.typed") for f in files)


def test_one_version_for_the_package_and_its_libraries():
    versions = vexmoint.library_versions()
    assert vexmoint.__version__ == versions["vexmolog"] == versions["vexmoint"]
    assert importlib.metadata.version("vexmoint") == vexmoint.__version__
