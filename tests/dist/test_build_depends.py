"""debian/control's Build-Depends against what tools/setup.sh installs and
what the build's configure step really used: a package build on a clean
machine has only the former, CI has only the latter."""
import os
import pathlib
import re
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ["QV_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["QV_BUILD_DIR"])

# What tools/package.sh installs itself for every package build.
PACKAGE_TOOLS = {"build-essential", "debhelper", "dh-python", "fakeroot", "dpkg-dev"}
# Build-Depends that name a feature, not a package.
PROVIDED_BY = {"debhelper-compat": "debhelper", "dh-sequence-python3": "dh-python"}
# Only the tests use these, and the package builds with the tests off.
TEST_ONLY = {"libgtest-dev", "libgmock-dev"}
# CMake's FindOpenGL (through Qt) records every GL library it finds; Qt
# needs only GL and GLX, and the others are taken only when present.
OPTIONAL_CACHE = {"OPENGL_egl_LIBRARY", "OPENGL_glu_LIBRARY"}
# Programs a build runs, beside the -dev packages it compiles against.
BUILD_TOOLS = {"cmake", "pkg-config", "rpcsvc-proto", "dpkg-dev"}


def build_depends(control_text):
    field = re.search(r"^Build-Depends:(.*?)(?=^\S)", control_text, re.S | re.M).group(1)
    names = set()
    for item in field.split(","):
        # Of alternatives, the first is the one a build installs.
        name = re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", item.split("|")[0]).strip()
        if name:
            names.add(name)
    return names


def installed_by(script_text):
    """The packages a script hands to tools/install_packages.sh."""
    joined = script_text.replace("\\\n", " ")
    names = set()
    for line in joined.splitlines():
        line = line.split("#")[0].strip()
        if line.startswith("tools/install_packages.sh"):
            names |= {word for word in line.split()[1:] if not word.startswith("$")}
    return names


def drift(control_text, setup_text):
    """What is out of step, one line each; empty when in step."""
    depends = {PROVIDED_BY.get(n, n) for n in build_depends(control_text)}
    setup = installed_by(setup_text)
    faults = []
    for name in sorted(setup - TEST_ONLY):
        if (name.endswith("-dev") or name in BUILD_TOOLS) and name not in depends:
            faults.append(f"{name}: tools/setup.sh installs it for the build; "
                          "debian/control's Build-Depends lacks it")
    for name in sorted(depends - setup - PACKAGE_TOOLS):
        faults.append(f"{name}: debian/control's Build-Depends names it; "
                      "tools/setup.sh does not install it")
    return faults


CONTROL = """Source: x
Build-Depends: debhelper-compat (= 13),
               cmake,
               libfoo-dev [amd64] | libfoo1-dev,
               pkg-config
Standards-Version: 4.6.2
"""
SETUP = """tools/install_packages.sh cmake g++ libfoo-dev pkg-config \\
  python3-pytest # what the tests run
"""


@pytest.mark.parametrize("control, setup, fault", [
    (CONTROL, SETUP, None),
    (CONTROL, SETUP.replace("libfoo-dev", "libfoo-dev libbar-dev"), "libbar-dev: tools/setup.sh"),
    (CONTROL, SETUP.replace("cmake ", ""), "cmake: debian/control"),
    (CONTROL, SETUP.replace("pkg-config", "pkg-config rpcsvc-proto"), "rpcsvc-proto: tools/setup.sh"),
    (CONTROL, SETUP.replace("g++", "g++ libgtest-dev"), None),
    (CONTROL.replace("pkg-config\n", "pkg-config,\n  libqux-dev\n"), SETUP, "libqux-dev: debian/control"),
])
def test_drift_names_each_package_out_of_step(control, setup, fault):
    faults = drift(control, setup)
    if fault is None:
        assert faults == []
    else:
        assert len(faults) == 1 and faults[0].startswith(fault), faults


def test_build_depends_and_setup_agree():
    assert drift((SOURCE / "debian/control").read_text(), (SOURCE / "tools/setup.sh").read_text()) == []


def test_package_tools_are_the_ones_package_sh_installs():
    assert PACKAGE_TOOLS <= installed_by((SOURCE / "tools/package.sh").read_text())


def owner(path):
    run = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if run.returncode != 0:
        resolved = os.path.realpath(path)
        run = subprocess.run(["dpkg-query", "-S", resolved], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    return run.stdout.split(":")[0].split(",")[0].strip()


def depends_closure(names):
    """The installed packages `names` pull in, themselves included."""
    seen, todo = set(), list(names)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        run = subprocess.run(["dpkg-query", "-W", "-f", "${Depends},${Pre-Depends},${Provides}", name],
                             capture_output=True, text=True)
        for item in re.split(r"[,|]", run.stdout):
            dep = re.sub(r"\(.*?\)", "", item).strip().split(":")[0]
            if dep:
                todo.append(dep)
    return seen


def package_configure_flags():
    """The cmake options debian/rules configures the package build with."""
    rules = (SOURCE / "debian/rules").read_text().replace("\\\n", " ")
    return re.search(r"dh_auto_configure -- (.*)", rules).group(1).split()


def test_every_package_the_package_builds_configure_step_uses_is_a_build_dependency(tmp_path):
    # Configured as debian/rules does (the tests off), the files CMake
    # found are each from a package Build-Depends pulls in.
    subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(tmp_path), *package_configure_flags()],
                   capture_output=True, text=True, check=True)
    depends = {PROVIDED_BY.get(n, n) for n in build_depends((SOURCE / "debian/control").read_text())}
    closure = depends_closure(depends | PACKAGE_TOOLS)
    missing, found = [], 0
    for line in (tmp_path / "CMakeCache.txt").read_text().splitlines():
        match = re.match(r"^([\w-]+):(FILEPATH|PATH)=(/usr/\S+)$", line)
        if not match or match.group(1).startswith("CMAKE_") or match.group(1).endswith("_INCLUDE_DIR") \
                or match.group(1) in OPTIONAL_CACHE:
            continue
        package = owner(match.group(3))
        found += 1
        if package and package not in closure:
            missing.append(f"{match.group(1)}={match.group(3)} is from {package}")
    assert found > 10, "the configure step found almost nothing"
    assert missing == [], "debian/control's Build-Depends lacks: " + "; ".join(missing)
