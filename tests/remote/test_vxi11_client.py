"""qv4183ctl --remote and qv4183.Board(remote=) on a server's VXI-11 door
(VISA's TCPIP::HOST::INSTR): the same work, output and port trace as over
the raw socket, beside other clients of the same board. Run inside a network
namespace of its own (tests/support/in_netns.sh), where the server may take
port 111."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

import qv4183

sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "server"))
from test_vxi11 import CTL, Raw, Server, instr  # noqa: E402  (the server as its unit runs it)

INSTR = "TCPIP::127.0.0.1::INSTR"


@pytest.fixture
def server(tmp_path):
    s = Server(tmp_path)
    assert s.core_port, s.text()
    yield s
    s.stop()


def ctl(*args, cwd=None):
    return subprocess.run([CTL, *args], capture_output=True, text=True, cwd=cwd, timeout=120, check=False)


def chain(folder):
    """Commands whose answers and traces do not depend on what ran before:
    long messages both ways (an SMEM file out and in) and short ones."""
    (folder / "in.txt").write_text("".join(" %d \r\n" % ((k * 7) % 256) for k in range(1, 133)))
    return ["reg-write", "0", "0x12", "reg-read", "0", "calclk-set", "5", "calclk-get",
            "smem-load", "in.txt", "smem-save", "out.txt", "smem-read", "132", "quad-set", "10", "on",
            "quad-get", "dump"]


@pytest.mark.parametrize("resource", [INSTR, "TCPIP0::127.0.0.1::inst0::INSTR", "tcpip::127.0.0.1::instr",
                                      "TCPIP::[127.0.0.1]::INSTR"])
def test_qv4183ctl_over_instr_does_the_work_of_the_socket_with_the_same_trace(server, tmp_path, resource):
    # The first run leaves the board as every later run leaves it (SMEM
    # loaded, so CALSTAT says User-CAL): the runs after it are compared.
    runs = []
    for remote in (f"TCPIP::127.0.0.1::{server.port}::SOCKET", resource, f"127.0.0.1:{server.port}"):
        folder = tmp_path / str(len(runs))
        folder.mkdir()
        run = ctl("--remote", remote, "--trace", "ops.trace", *chain(folder), cwd=folder)
        assert run.returncode == 0, (remote, run.stderr)
        runs.append((run.stdout, (folder / "ops.trace").read_text(), (folder / "out.txt").read_text()))
    assert runs[1] == runs[2]
    assert len(runs[1][1].splitlines()) > 80000  # every port operation of 264 memory accesses


def test_check_and_json_over_instr(server):
    socket = ctl("--json", "--remote", f"127.0.0.1:{server.port}", "check")
    over = ctl("--json", "--remote", INSTR, "check")
    assert (over.returncode, over.stdout) == (socket.returncode, socket.stdout), over.stderr


def test_board_over_instr_does_the_work_of_the_socket_with_the_same_trace(server, tmp_path):
    traces = {}
    for name, remote in (("first", f"127.0.0.1:{server.port}"), ("instr", INSTR), ("socket", f"127.0.0.1:{server.port}")):
        trace = tmp_path / (name + ".trace")
        with qv4183.Board(remote=remote, trace=trace) as board:
            board.reg_write(0x00, 0x12)
            assert board.reg_read(0x00) == 0x12
            board.calclk_set(3)
            assert board.calclk_get() == 3
            board.smem_save(tmp_path / (name + ".txt"))
            assert board.query("REG:VAL? 0") == "18"
            board.write("REG:VAL 29,17")
            assert board.query("REG:VAL? 29") == "17"
            with pytest.raises(qv4183.ServerError) as caught:
                board.write("REG:VAL 99,1")
            assert caught.value.errors and caught.value.errors[0][0] < 0
            assert board.check().verdict == "answers"
        traces[name] = trace.read_text()
    assert traces["instr"] == traces["socket"]
    assert (tmp_path / "instr.txt").read_text() == (tmp_path / "socket.txt").read_text()


def test_a_raw_client_and_a_vxi11_client_of_pyvisa_see_an_instr_boards_work_in_time(server):
    raw, visa = Raw(server.port), instr()
    try:
        with qv4183.Board(remote=INSTR) as board:
            board.reg_write(0x1D, 0x21)
            assert raw.query("REG:VAL? 29") == "33" and visa.query("REG:VAL? 29") == "33"
            raw.send("REG:VAL 29,66")
            assert board.reg_read(0x1D) == 66
            # Another client's lock: refused whole, nothing run, and the
            # message says so; served again once it is let go.
            assert raw.query("SYST:LOCK:REQ?") == "1"
            with pytest.raises(qv4183.RemoteError) as caught:
                board.reg_write(0x1D, 0x05)
            assert "locked by another client" in str(caught.value), caught.value
            assert raw.query("REG:VAL? 29") == "66"
            run = ctl("--remote", INSTR, "reg-write", "1d", "07")
            assert run.returncode == 1 and "locked by another client" in run.stderr and run.stdout == ""
            assert raw.query("SYST:LOCK:REL;*OPC?") == "1"
            board.reg_write(0x1D, 0x05)
            assert raw.query("REG:VAL? 29") == "5"
    finally:
        raw.close()
        visa.close()


def test_a_written_query_is_counted_in_the_status_byte_once_it_ran(server):
    # The client reads an answer ahead only when the status byte says one
    # waits: it must say so as soon as the message has run.
    visa = instr()
    try:
        for _ in range(20):
            visa.write("MEMory:SMEM:DATA? 1,132")
            assert visa.read_stb() & 0x10
            assert len(visa.read().split(",")) == 132
            assert not visa.read_stb() & 0x10
    finally:
        visa.close()


def test_the_secret_goes_over_instr_too(tmp_path):
    # The server runs as nobody: its copy is nobody's, in a folder of nobody's.
    folder = pathlib.Path(tempfile.mkdtemp())
    os.chown(folder, 65534, 65534)
    secret = tmp_path / "secret"
    for path, owner in ((folder / "secret", 65534), (secret, 0)):
        path.write_text("a secret of the bench, long enough\n")
        path.chmod(0o600)
        os.chown(path, owner, owner)
    try:
        s = Server(tmp_path, "--secret-file", str(folder / "secret"))
    finally:
        shutil.rmtree(folder)
    try:
        with qv4183.Board(remote=INSTR, secret_file=secret) as board:
            assert board.reg_read(0x1F) >= 0
        run = ctl("--remote", INSTR, "reg-read", "1f")
        assert run.returncode == 1 and "secret" in run.stderr, run.stderr
    finally:
        s.stop()


@pytest.mark.parametrize("vxi11, resource, says", [
    (True, "TCPIP::127.0.0.1::inst1::INSTR", "device not accessible (VXI-11 error 3; it serves inst0)"),
    (False, INSTR, "portmapper (port 111): Connection refused"),
])
def test_a_door_that_is_not_there_is_named(tmp_path, vxi11, resource, says):
    s = Server(tmp_path, vxi11=vxi11)
    try:
        run = ctl("--remote", resource, "reg-read", "0")
        assert run.returncode == 1 and says in run.stderr and run.stdout == "", run.stderr
        with pytest.raises(qv4183.RemoteError) as caught:
            qv4183.Board(remote=resource)
        assert says in str(caught.value)
    finally:
        s.stop()
