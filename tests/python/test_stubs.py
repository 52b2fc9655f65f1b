"""The shipped type stubs against the built module, with mypy's stubtest."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import qv4183

ALLOWLIST = pathlib.Path(__file__).with_name("stubtest_allowlist.txt")


def stubtest(package_parent, scratch):
    env = dict(os.environ, PYTHONPATH=str(package_parent))
    allowlists = ["--allowlist", str(ALLOWLIST)]
    try:
        import pymeasure  # noqa: F401
    except ImportError:
        # Without pymeasure its instrument cannot be imported to compare.
        extra = pathlib.Path(scratch) / "no-pymeasure.txt"
        extra.write_text("qv4183\\.pymeasure(\\..*)?\n")
        allowlists += ["--allowlist", str(extra)]
    return subprocess.run([sys.executable, "-m", "mypy.stubtest", "qv4183", *allowlists],
                          capture_output=True, text=True, env=env, cwd=package_parent, check=False, timeout=120)


def test_the_stubs_are_the_module(tmp_path):
    pytest.importorskip("mypy.stubtest")
    run = stubtest(pathlib.Path(qv4183.__file__).parent.parent, tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr


# A stub that drifted from the module, and the object stubtest must name.
DRIFTS = [
    # RemoteError left out, with the class built on it.
    (r"(?s)\nclass RemoteError\(.*?\n(?=\nclass [A-Z]\w+\(NamedTuple)", "", "qv4183.RemoteError"),
    (r"def reg_read\(self, address: int\)", "def reg_read(self, addr: int)", "qv4183.Board.reg_read"),
    (r"(def __init__\(self, \*,[^)]*?) ftdi_pins: str \| None = \.\.\.,", r"\1", "qv4183.Board.__init__"),
    (r"def quad_set\(self, quadrant: str", "def quad_set(self, quadrant: str, extra: int", "qv4183.Board.quad_set"),
]


@pytest.mark.parametrize("pattern,replacement,named", DRIFTS, ids=[d[2] for d in DRIFTS])
def test_stubtest_finds_a_stub_that_drifted(tmp_path, pattern, replacement, named):
    pytest.importorskip("mypy.stubtest")
    package = tmp_path / "qv4183"
    shutil.copytree(pathlib.Path(qv4183.__file__).parent, package)
    stub = package / "__init__.pyi"
    text, count = re.subn(pattern, replacement, stub.read_text())
    assert count == 1, pattern
    stub.write_text(text)
    run = stubtest(tmp_path, tmp_path)
    assert run.returncode != 0
    assert f"error: {named} " in run.stdout, run.stdout
