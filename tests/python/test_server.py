"""qv4183-server against real clients: pyvisa with its pure-Python backend,
lxi in raw-socket mode, and qv4183.Board(remote=...) against a local
simulated board. Servers listen on 127.0.0.1 at a port the system chose."""

import os
import pathlib
import re
import signal
import subprocess
import time
import warnings

import pytest

import qv4183
from test_qv4183 import call_arguments

SERVER = os.environ.get("QV4183_SERVER", "qv4183-server")


def idn():
    """What *IDN? must answer: the version as --version gives it."""
    version = subprocess.run([SERVER, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    return "QV4183,qv4183-server,0," + version


class Server:
    """A qv4183-server on a simulated board (delay 1: quick actions). Every one
    started is ended: by stop(), or after its test by ends_every_server."""

    running = []

    def __init__(self, tmp_path, *options, listen="127.0.0.1:0"):
        self.log_path = tmp_path / ("server-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([SERVER, "--simulate", "--delay", "1", "--listen", listen, *options],
                                        stderr=self.log, stdin=subprocess.DEVNULL)
        Server.running.append(self)
        deadline = time.monotonic() + 10
        while True:
            found = re.search(r"listening on 127\.0\.0\.1:(\d+)", self.log_path.read_text())
            if found:
                self.port = int(found.group(1))
                break
            assert self.process.poll() is None, self.log_path.read_text()
            assert time.monotonic() < deadline, "the server did not say where it listens"
            time.sleep(0.01)
        self.address = "127.0.0.1:%d" % self.port

    def stop(self):
        """Ends it with TERM (KILL when TERM is not enough): its log."""
        try:
            if self.process.poll() is None:
                self.process.send_signal(signal.SIGTERM)
                try:
                    status = self.process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
                    raise
                assert status == 0, self.log_path.read_text()
        finally:
            if self in Server.running:
                Server.running.remove(self)
            self.log.close()
        return self.log_path.read_text()


@pytest.fixture(autouse=True)
def ends_every_server():
    """After each test, passed or failed, no server it started is left: a
    test that forgot one fails here, once the server is ended."""
    yield
    left = list(Server.running)
    for s in left:
        try:
            s.stop()
        except (AssertionError, subprocess.TimeoutExpired):
            pass
    assert not left, "servers left running: %s" % ", ".join(str(s.process.pid) for s in left)


@pytest.fixture
def server(tmp_path):
    s = Server(tmp_path)
    yield s
    assert "stopped" in s.stop()


def local_smem():
    with qv4183.Board(simulate=True, delay=1) as board:
        board.reg_write(0x1F, 165)
        return [board.smem_read(location) for location in range(1, 133)]


def test_pyvisa_reads_idn_a_register_and_smem_as_a_local_board_holds_them(server):
    import pyvisa
    manager = pyvisa.ResourceManager("@py")
    board = manager.open_resource("TCPIP::127.0.0.1::%d::SOCKET" % server.port,
                                  read_termination="\n", write_termination="\n", timeout=10000)
    try:
        assert board.query("*IDN?") == idn()
        board.write("REGister:VALue 31,165")
        assert board.query("REG:VAL? #H1F") == "165"
        assert board.query_ascii_values("MEMory:SMEM:DATA? 1,132", converter="d") == local_smem()
        assert board.query("SYSTem:ERRor?") == '0,"No error"'
        board.write("REG:VAL 32,1")
        assert board.query("SYST:ERR?") == '-222,"Data out of range; ADDR 32 is outside 0..31"'
    finally:
        board.close()
        manager.close()


def lxi(server, command):
    run = subprocess.run(["lxi", "scpi", "--raw", "-a", "127.0.0.1", "-p", str(server.port), "-t", "10", command],
                         capture_output=True, text=True, timeout=60, check=False)
    assert run.returncode == 0, run.stderr
    return run.stdout.strip()


def test_lxi_reads_idn_a_register_and_smem_as_a_local_board_holds_them(server):
    assert lxi(server, "*IDN?") == idn()
    lxi(server, "REG:VAL 31,165")
    assert lxi(server, "REG:VAL? 31") == "165"
    assert [int(v) for v in lxi(server, "MEM:SMEM:DATA? 1,132").split(",")] == local_smem()
    assert "connected" in server.log_path.read_text()


@pytest.mark.parametrize("row", qv4183.ACTIONS, ids=[row["name"] for row in qv4183.ACTIONS])
def test_every_method_of_a_remote_board_gives_and_sends_what_a_local_one_does(tmp_path, server, row):
    results, traces = {}, {}
    for side, options in (("local", dict(simulate=True, delay=1)), ("remote", dict(remote=server.address))):
        _, args, kwargs = call_arguments(row, tmp_path, side)
        trace = tmp_path / (side + ".trace")
        with qv4183.Board(trace=str(trace), **options) as board:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                results[side] = getattr(board, row["method"])(*args, **kwargs)
        traces[side] = trace.read_text()
    assert results["remote"] == results["local"]
    assert traces["remote"] == traces["local"]
    assert traces["local"].count("\n") > 3, "something was sent"


def test_remote_errors_are_those_of_a_local_board_and_a_lost_connection_is_remote_error(tmp_path):
    first = Server(tmp_path)
    board = qv4183.Board(remote=first.address)
    with pytest.raises(ValueError):
        board.reg_read(0x20)  # checked here, nothing sent
    bad = tmp_path / "bad.txt"
    bad.write_text(" 1 \r\n two \r\n")
    with pytest.raises(qv4183.FileContentError, match="line 2"):
        board.smem_load(str(bad))
    with pytest.raises(OSError, match="missing"):
        board.smem_load(str(tmp_path / "missing"))
    with pytest.raises(ValueError, match="remote= excludes"):
        qv4183.Board(remote=first.address, simulate=True)
    with pytest.raises(ValueError, match="remote"):
        qv4183.Board(remote="[::1")
    board.reg_write(0x1F, 0x11)
    first.stop()
    with pytest.raises(qv4183.RemoteError, match="board server 127.0.0.1:%d" % first.port):
        board.reg_read(0x1F)
    # A server on the same port again: the next call connects anew.
    second = Server(tmp_path, listen=first.address)
    assert board.reg_read(0x1F) == 0, "a new server, a new simulated chip"
    other = qv4183.Board(remote=second.address)
    import socket
    holder = socket.create_connection(("127.0.0.1", second.port))
    holder.sendall(b"SYST:LOCK:REQ?\n")
    assert holder.makefile().readline() == "1\n"
    with pytest.raises(qv4183.RemoteError, match="locked by"):
        other.reg_write(0x1F, 1)
    assert other.reg_read(0x1F) == 0, "queries still answer"
    holder.close()
    board.close()
    other.close()
    second.stop()


def test_the_server_refuses_a_secret_file_others_may_read_and_a_non_loopback_address_without_one(tmp_path):
    secret = tmp_path / "secret"
    secret.write_text("a long enough secret\n")
    secret.chmod(0o644)
    run = subprocess.run([SERVER, "--simulate", "--secret-file", str(secret)], capture_output=True, text=True,
                         timeout=10, check=False)
    assert run.returncode == 1 and "chmod 600" in run.stderr and "usage" not in run.stderr, run.stderr
    run = subprocess.run([SERVER, "--simulate", "--listen", "0.0.0.0:0"], capture_output=True, text=True,
                         timeout=10, check=False)
    assert run.returncode == 1 and "not a loopback address: give --secret-file" in run.stderr, run.stderr
    secret.chmod(0o600)
    s = Server(tmp_path, "--secret-file", str(secret))
    key = tmp_path / "key"
    key.write_text("a long enough secret")
    key.chmod(0o600)
    with qv4183.Board(remote=s.address, secret_file=str(key)) as board:
        assert board.calstat() == ("Factory-CAL", True)
    with pytest.raises(qv4183.RemoteError, match="wants the secret"):
        qv4183.Board(remote=s.address)
    log = s.stop()
    assert "secret accepted" in log and "long enough" not in log


def test_timeout_is_seconds_for_a_remote_board_and_a_call_left_unanswered_may_have_run(tmp_path, server):
    import socket
    import threading
    for wrong, error in ((0, ValueError), (1e6, ValueError), ("5", TypeError)):
        with pytest.raises(error, match="timeout"):
            qv4183.Board(remote=server.address, timeout=wrong)
    with pytest.raises(ValueError, match="timeout= goes with remote="):
        qv4183.Board(simulate=True, timeout=5)
    with qv4183.Board(remote=server.address, timeout=2.5) as board:
        board.reg_write(0x1F, 7)
        assert board.reg_read(0x1F) == 7
    # A server that takes the call and never answers it.
    listener = socket.create_server(("127.0.0.1", 0))
    seen = []

    def silent():
        connection, _ = listener.accept()
        reader = connection.makefile("rb")
        reader.readline(), reader.readline()
        connection.sendall(b'"LPT1 0x378, simulated QV4183";1\n0,"No error"\n')
        reader.readline()
        try:
            while reader.readline():
                pass
            seen.append("closed")
        except ConnectionResetError:
            seen.append("reset")
        connection.close()

    thread = threading.Thread(target=silent)
    thread.start()
    try:
        board = qv4183.Board(remote="127.0.0.1:%d" % listener.getsockname()[1], timeout=0.2)
        with pytest.raises(qv4183.RemoteError, match="after reg-write was sent: it may have run"):
            board.reg_write(0x1F, 1)
        board.close()
    finally:
        thread.join(timeout=10)
        listener.close()
    assert seen == ["reset"], "a client that gives up resets the connection"
