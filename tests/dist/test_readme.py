"""The README's command-line examples, run in order in an empty folder on the
simulated chip (standing in for the board where an example names none): each
file an example reads is one an earlier example made."""
import os
import pathlib
import re
import shlex
import subprocess

BUILD = pathlib.Path(os.environ["QV_BUILD_DIR"])
README = pathlib.Path(os.environ["QV_SOURCE_DIR"]) / "README.md"
PORT_OPTIONS = ("--simulate", "--remote", "--device", "--ftdi")


def examples():
    for line in README.read_text().splitlines():
        match = re.match(r"^    build/bin/qv4183ctl (.*?)(?:\s+#\s*(.*))?$", line)
        if match and "--remote" not in match.group(1):
            yield shlex.split(match.group(1)), match.group(2) or ""


def test_each_example_runs_on_files_the_readme_made(tmp_path):
    ran = 0
    for args, comment in examples():
        if not any(a.startswith(PORT_OPTIONS) for a in args):
            args = ["--simulate"] + args
        run = subprocess.run([str(BUILD / "bin/qv4183ctl")] + args, cwd=tmp_path, capture_output=True, text=True)
        allowed = {0, 1} if re.search(r"\b1 (when|if)\b", comment) else {0}
        assert run.returncode in allowed, (args, run.stderr)
        ran += 1
    assert ran, "no example of the README was found"
