"""The module as a lab's own Python expects it: one exception family,
messages in Python's words, the resource strings of VISA and URLs, raw SCPI
on a server's board, and logging through the logger "qv4183". Servers run
on a simulated board and listen on loopback at a port the system chose."""

import logging
import os
import pathlib
import re
import signal
import socket
import subprocess
import time

import pytest

import qv4183

SERVER = os.environ.get("QV4183_SERVER", "qv4183-server")
CTL = os.environ.get("QV4183CTL", "qv4183ctl")


def trace_ops(path):
    return [line for line in pathlib.Path(path).read_text().splitlines() if line and not line.startswith("#")]


class LabServer:
    """qv4183-server --simulate on LISTEN (port 0: one the system picks)."""

    def __init__(self, tmp_path, listen="127.0.0.1:0", *options):
        self.log_path = tmp_path / ("server-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([SERVER, "--simulate", "--delay", "1", "--listen", listen, *options],
                                        stderr=self.log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (found := re.search(r"listening on (\S+):(\d+)", self.log_path.read_text())):
            assert self.process.poll() is None, self.log_path.read_text()
            assert time.monotonic() < deadline, "the server did not say where it listens"
            time.sleep(0.01)
        self.host, self.port = found.group(1), int(found.group(2))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)
        self.log.close()


@pytest.fixture
def server(tmp_path):
    s = LabServer(tmp_path)
    yield s
    s.stop()


def free_port():
    """A loopback port nothing listens on (bound, then let go)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _content_error(tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text(" x \r\n")
    qv4183.Board(simulate=True).smem_load(bad)


def _closed(tmp_path):
    board = qv4183.Board(simulate=True)
    board.close()
    board.reg_read(0)


# What raises, the module's class, and the built-in it also is.
FAMILY = [
    (lambda tmp: qv4183.Board(simulate=True).reg_read(0x20), qv4183.ArgumentError, ValueError),
    (lambda tmp: qv4183.Board(simulate=True, port="LPT3"), qv4183.ArgumentError, ValueError),
    (lambda tmp: qv4183.Board(simulate=True).smem_load(tmp / "absent"), qv4183.FileError, FileNotFoundError),
    (lambda tmp: qv4183.Board(simulate=True).smem_save(tmp), qv4183.FileError, IsADirectoryError),
    (_content_error, qv4183.FileContentError, ValueError),
    (lambda tmp: qv4183.Board(device=str(tmp / "parport7")), qv4183.PortError, FileNotFoundError),
    (lambda tmp: qv4183.Board(ftdi="i:0x0403:0x6014"), qv4183.PortError, OSError),
    (lambda tmp: qv4183.Board(simulate=True, trace="/dev/full").sw_reset(), qv4183.PortFault, RuntimeError),
    (_closed, qv4183.BoardClosed, RuntimeError),
    (lambda tmp: qv4183.Board(remote="127.0.0.1:%d" % free_port()), qv4183.RemoteError, ConnectionError),
    (lambda tmp: qv4183.Board(simulate=True).query("*IDN?"), qv4183.ArgumentError, ValueError),
]


@pytest.mark.parametrize("make,error,builtin", FAMILY, ids=[f"{i}-{c[1].__name__}" for i, c in enumerate(FAMILY)])
def test_every_error_of_the_module_is_a_qv4183_error_and_its_builtin(tmp_path, make, error, builtin):
    with pytest.raises(qv4183.Error) as caught:
        make(tmp_path)
    assert type(caught.value).__name__ == error.__name__
    assert isinstance(caught.value, error) and isinstance(caught.value, builtin), type(caught.value).__mro__
    if builtin in (FileNotFoundError, IsADirectoryError):
        assert caught.value.errno is not None


# Python's own mistakes stay Python's: qv4183.Error catches nothing else.
@pytest.mark.parametrize("call", [
    lambda: qv4183.Board(simulate=True).reg_read("1f"),
    lambda: qv4183.Board(simulate=True, bogus=1),
    lambda: qv4183.Board("LPT1"),
    lambda: qv4183.Board(simulate=True).config(sdr=1),
])
def test_a_wrong_type_is_pythons_type_error_not_a_qv4183_error(call):
    with pytest.raises(TypeError) as caught:
        call()
    assert not isinstance(caught.value, qv4183.Error)


# Messages name Board()'s keywords where the programs' name their options.
WORDS = [
    (lambda tmp: qv4183.Board(port="LPT2"), ["device=\"/dev/parportN\""]),
    (lambda tmp: qv4183.Board(ftdi="i:0x0403:0x6014"), ["ftdi=\"i:VID:PID\"", "ftdi=\"s:SERIAL\""]),
    (lambda tmp: qv4183.Board(simulate=True, trace=tmp / "x", vcd=tmp / "x"), ["trace= and vcd="]),
    (lambda tmp: qv4183.Board(remote="127.0.0.1:1", simulate=True), ["remote=", "simulate="]),
    (lambda tmp: qv4183.Board(simulate=True, secret_file=tmp / "k"), ["secret_file= goes with remote="]),
]


@pytest.mark.parametrize("make,words", WORDS, ids=[w[1][0] for w in WORDS])
def test_messages_name_pythons_own_arguments(tmp_path, make, words):
    with pytest.raises(qv4183.Error) as caught:
        make(tmp_path)
    message = str(caught.value)
    for word in words:
        assert word in message, message
    assert not re.search(r"--[a-z]", message), message


def resource_forms(server):
    host, port = server.host, server.port
    bare = host.strip("[]")
    return [f"{host}:{port}", f"tcp://{host}:{port}", f"TCP://{host}:{port}/",
            f"TCPIP::{bare}::{port}::SOCKET", f"TCPIP0::{bare}::{port}::SOCKET", f"tcpip::{bare}::{port}::socket"]


@pytest.mark.parametrize("listen", ["127.0.0.1:0", "[::1]:0"])
def test_every_resource_form_reaches_the_server_from_python_and_qv4183ctl(tmp_path, listen):
    s = LabServer(tmp_path, listen)
    try:
        for value, resource in enumerate(resource_forms(s), start=1):
            with qv4183.Board(remote=resource) as board:
                board.reg_write(0x1F, value)
                assert board.reg_read(0x1F) == value, resource
            run = subprocess.run([CTL, "--remote", resource, "reg-read", "1f"], capture_output=True, text=True,
                                 timeout=60, check=False)
            assert (run.returncode, run.stdout) == (0, "%02X\n" % value), (resource, run.stderr)
    finally:
        s.stop()


REFUSED_FORMS = [
    ("TCPIP::127.0.0.1::hislip0::INSTR", "HiSLIP"),
    ("TCPIP::127.0.0.1::5025::INSTR", "no VXI-11 device name"),
    ("TCPIP::127.0.0.1::5025", "::SOCKET"),
    ("http://127.0.0.1:5025", "tcp://"),
    ("GPIB0::12::INSTR", "another interface"),
]


@pytest.mark.parametrize("resource,why", REFUSED_FORMS)
def test_a_refused_resource_says_which_forms_are_taken(resource, why):
    forms = "tcp://HOST[:PORT], TCPIP::HOST::PORT::SOCKET or TCPIP::HOST[::inst0]::INSTR"
    with pytest.raises(qv4183.ArgumentError) as caught:
        qv4183.Board(remote=resource)
    assert why in str(caught.value) and forms in str(caught.value), caught.value
    run = subprocess.run([CTL, "--remote", resource, "reg-read", "1f"], capture_output=True, text=True, check=False)
    assert run.returncode == 2 and why in run.stderr and forms in run.stderr, run.stderr
    assert run.stdout == ""


def test_raw_scpi_runs_on_the_servers_board_and_shows_in_the_trace(tmp_path, server):
    resource = f"TCPIP::127.0.0.1::{server.port}::SOCKET"
    with qv4183.Board(remote=resource, trace=tmp_path / "raw") as board:
        assert board.query("*IDN?").startswith("QV4183,qv4183-server,")
        assert board.write("REGister:VALue 31,165") is None
        assert board.reg_read(0x1F) == 165
        assert board.query("REG:VAL 30,7;REG:VAL? 30;REG:VAL? #H1F") == "7;165"
        assert board.query("REG:VAL 30,1") == ""
    with qv4183.Board(simulate=True, delay=1, trace=tmp_path / "local") as board:
        board.reg_write(0x1F, 165)
        board.reg_read(0x1F)
        board.reg_write(0x1E, 7)
        board.reg_read(0x1E)
        board.reg_read(0x1F)
        board.reg_write(0x1E, 1)
    assert trace_ops(tmp_path / "raw") == trace_ops(tmp_path / "local")
    assert "# action: SCPI REGister:VALue 31,165" in (tmp_path / "raw").read_text()


# A message the server refuses, and its error queue as ServerError.
SERVER_ERRORS = [
    ("REG:VAL 32,1", -222, "outside 0..31"),
    ("*IDN?;REG:VAL 32,1", -222, "outside 0..31"),  # an answer before the failing unit
    ("*OPC?;REG:VAL 32,1", -222, "outside 0..31"),  # an answer that is "1"
    ("BOGUS:HEADER", -113, "Undefined header"),
    ("REG:VAL 31", -109, ""),
]


@pytest.mark.parametrize("message,code,text", SERVER_ERRORS)
def test_the_servers_error_queue_comes_back_as_server_error(server, message, code, text):
    with qv4183.Board(remote=f"127.0.0.1:{server.port}") as board:
        board.reg_write(0x1F, 0x42)
        for call in (board.query, board.write):
            with pytest.raises(qv4183.ServerError) as caught:
                call(message)
            assert isinstance(caught.value, qv4183.RemoteError)
            assert caught.value.errors[0][0] == code and text in caught.value.errors[0][1], caught.value.errors
            assert str(code) in str(caught.value) and message in str(caught.value)
            # Nothing is left out of step: the next call answers its own.
            assert board.reg_read(0x1F) == 0x42
            assert board.query("SYSTem:ERRor?") == '0,"No error"'


@pytest.mark.parametrize("message", ["", "  ", "*IDN?\n*RST", "SYST:TRAC OFF", ":system:trace:data?"])
def test_a_raw_message_that_is_not_one_line_of_our_own_is_refused(server, message):
    with qv4183.Board(remote=f"127.0.0.1:{server.port}", trace=os.devnull) as board:
        with pytest.raises(qv4183.ArgumentError):
            board.query(message)
        assert board.reg_read(0) == 0


def test_raw_writes_are_refused_while_another_client_holds_the_lock(server):
    import pyvisa
    manager = pyvisa.ResourceManager("@py")
    other = manager.open_resource(f"TCPIP::127.0.0.1::{server.port}::SOCKET", read_termination="\n",
                                  write_termination="\n", timeout=10000)
    try:
        with qv4183.Board(remote=f"127.0.0.1:{server.port}") as board:
            assert other.query("SYSTem:LOCK:REQuest?") == "1"
            with pytest.raises(qv4183.ServerError) as caught:
                board.write("REG:VAL 31,9")
            assert caught.value.errors[0][0] == -203
            assert board.query("REG:VAL? 31") == "0", "the refused write did not run"
            other.write("SYSTem:LOCK:RELease")
            board.write("REG:VAL 31,9")
            assert other.query("REG:VAL? 31") == "9"
    finally:
        other.close()
        manager.close()


def test_connections_and_their_loss_are_logged(tmp_path, caplog):
    caplog.set_level(logging.INFO, logger="qv4183")
    first = LabServer(tmp_path)
    try:
        board = qv4183.Board(remote=f"127.0.0.1:{first.port}")
        assert [r.levelname for r in caplog.records] == ["INFO"]
        assert f"connected to the board server 127.0.0.1:{first.port}" in caplog.records[0].getMessage()
        assert caplog.records[0].name == "qv4183"
    finally:
        first.stop()
    caplog.clear()
    with pytest.raises(qv4183.RemoteError):
        board.reg_read(0)
    assert caplog.records and caplog.records[-1].levelname == "WARNING"
    assert "the next call connects again" in caplog.records[-1].getMessage()
    again = LabServer(tmp_path, f"127.0.0.1:{first.port}")
    try:
        caplog.clear()
        assert board.reg_read(0) == 0
        assert [r.getMessage() for r in caplog.records] == [f"connected again to the board server 127.0.0.1:{first.port}"]
        board.close()
    finally:
        again.stop()


def test_lines_a_load_leaves_out_are_logged_as_well_as_warned(tmp_path, caplog):
    dumped = tmp_path / "dump.txt"
    dumped.write_text(subprocess.run([CTL, "--simulate", "dump"], capture_output=True, text=True, check=True).stdout)
    with qv4183.Board(simulate=True) as board:
        with pytest.warns(UserWarning, match="RegMemCtrl"):
            board.regs_load(dumped)
    logged = [r for r in caplog.records if r.name == "qv4183" and r.levelname == "WARNING"]
    assert any("RegMemCtrl" in r.getMessage() for r in logged), caplog.records
