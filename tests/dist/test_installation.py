"""The build installed with cmake --install, as the tools that read each file
see it: Python finds the module under the prefix, systemd accepts the unit,
man formats the pages without warnings at 80 columns."""
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

BUILD = pathlib.Path(os.environ["QV_BUILD_DIR"])
WITH_MODULE = os.environ.get("QV_PYTHON_MODULE") == "1"
WITH_PANEL = os.environ.get("QV_PANEL") == "1"
PAGES = ["qv4183ctl", "qv4183-server"] + (["qv4183-panel"] if WITH_PANEL else [])


def install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return pathlib.Path(str(destdir) + str(prefix)) if destdir is not None else pathlib.Path(prefix)


@pytest.fixture(scope="module")
def under_tmp(tmp_path_factory):
    """Installed to a folder of its own, so the unit names programs that exist."""
    return install(tmp_path_factory.mktemp("prefix") / "qv")


def unit_lines(root):
    text = (root / "lib/systemd/system/qv4183-server.service").read_text()
    return dict(line.split("=", 1) for line in text.splitlines() if re.match(r"^(ExecStart|EnvironmentFile)=", line))


# The system prefixes, staged with DESTDIR as a package build stages them.
@pytest.mark.parametrize("prefix", ["/usr/local", "/usr"])
def test_the_module_lands_where_this_python_looks_and_the_unit_names_this_prefix(tmp_path, prefix):
    root = install(prefix, tmp_path)
    lines = unit_lines(root)
    etc = "/etc" if prefix == "/usr" else prefix + "/etc"
    assert lines["ExecStart"].split()[0] == prefix + "/bin/qv4183-server"
    assert lines["EnvironmentFile"] == "-" + etc + "/default/qv4183-server"
    assert (tmp_path / lines["ExecStart"].split()[0].lstrip("/")).is_file()
    assert (tmp_path / (etc + "/default/qv4183-server").lstrip("/")).is_file()
    if not WITH_MODULE:
        return
    packages = [p for p in tmp_path.rglob("qv4183/__init__*.so")]
    assert len(packages) == 1, packages
    folder = "/" + str(packages[0].parent.parent.relative_to(tmp_path))
    assert folder in sys.path, (folder, sys.path)
    # The staged copy works: it imports and drives a simulated board.
    run = subprocess.run([sys.executable, "-c", "import qv4183; b = qv4183.Board(simulate=True); "
                          "b.reg_write(0x1f, 0x5a); print(hex(b.reg_read(0x1f)))"],
                         env=dict(os.environ, PYTHONPATH=str(tmp_path) + folder), capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "0x5a\n"
    stubs = packages[0].parent
    assert (stubs / "__init__.pyi").is_file() and (stubs / "py.typed").is_file()


@pytest.mark.skipif(shutil.which("systemd-analyze") is None, reason="systemd-analyze is not installed")
def test_systemd_accepts_the_installed_unit(under_tmp):
    unit = under_tmp / "lib/systemd/system/qv4183-server.service"
    assert unit_lines(under_tmp)["ExecStart"].split()[0] == str(under_tmp / "bin/qv4183-server")
    # Documentation=man:qv4183-server(1) is looked up with man, in this installation's pages.
    run = subprocess.run(["systemd-analyze", "verify", str(unit)], capture_output=True, text=True,
                         env=dict(os.environ, MANPATH=str(under_tmp / "share/man")))
    assert run.returncode == 0 and run.stderr == "", run.stderr


def page_text(root, name):
    return gzip.decompress((root / "share/man/man1" / (name + ".1.gz")).read_bytes()).decode()


def section(page, title):
    match = re.search(r"^\.SH " + title + r"\n(.*?)(?=^\.SH |\Z)", page, re.S | re.M)
    assert match, title
    return match.group(1)


@pytest.mark.skipif(shutil.which("man") is None, reason="man is not installed")
@pytest.mark.parametrize("name", PAGES)
def test_each_page_formats_at_80_columns_without_warnings(under_tmp, name):
    page = under_tmp / "share/man/man1" / (name + ".1.gz")
    run = subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True, text=True,
                         env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8"))
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    assert name in run.stdout


@pytest.mark.parametrize("name", PAGES)
def test_each_page_sees_also_the_other_two(under_tmp, name):
    see_also = section(page_text(under_tmp, name), "SEE ALSO")
    named = set(re.findall(r"^\.BR (qv4183[\w-]*) \(1\)", see_also, re.M))
    assert named == set(p for p in ["qv4183ctl", "qv4183-server", "qv4183-panel"] if p != name)


@pytest.mark.skipif(not WITH_PANEL, reason="built without the panel")
def test_the_panel_synopsis_names_remote(under_tmp):
    synopsis = section(page_text(under_tmp, "qv4183-panel"), "SYNOPSIS")
    assert re.search(r"\\fB\\-\\-remote\\fR \\fI", synopsis), synopsis


@pytest.mark.skipif(not WITH_PANEL, reason="built without the panel")
def test_the_metainfo_lists_every_installed_program(under_tmp):
    metainfo = (under_tmp / "share/metainfo/org.example.qv4183_panel.metainfo.xml").read_text()
    listed = set(re.findall(r"<binary>([^<]+)</binary>", metainfo))
    installed = set(p.name for p in (under_tmp / "bin").iterdir())
    assert installed and listed == installed
