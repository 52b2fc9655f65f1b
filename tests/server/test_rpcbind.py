"""qv4183-server --vxi11 on a machine where rpcbind runs: the server registers
its core channel there instead of serving port 111 itself, and takes the
registration away when it stops. Against Debian's rpcbind, rpcinfo, pyvisa
with pyvisa-py and lxi scpi.

Runs inside network and mount namespaces of its own with a private /run
(tests/support/in_netns_private_run.sh), where the test starts its own
rpcbind; the machine's is never touched. The server runs as the user nobody
with only the capability to bind port 111, as the installed unit runs it."""

import os
import re
import signal
import subprocess
import time

import pytest
import pyvisa

SERVER = os.environ.get("QV4183_SERVER", "qv4183-server")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
          "--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service"]
CORE_PROGRAM = 0x0607AF
RPCBIND_ROWS = {("100000", version, proto, "111") for version in ("2", "3", "4") for proto in ("tcp", "udp")}


def wait_for(predicate, what, seconds=10):
    deadline = time.monotonic() + seconds
    while not predicate():
        assert time.monotonic() < deadline, what()
        time.sleep(0.02)


def idn():
    version = subprocess.run([SERVER, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    return "QV4183,qv4183-server,0," + version


def registered():
    """rpcinfo -p's rows: (program, version, protocol, port)."""
    run = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True, timeout=30)
    if run.returncode != 0:
        return None
    return {tuple(line.split()[:4]) for line in run.stdout.splitlines()[1:]}


@pytest.fixture
def rpcbind():
    assert os.path.ismount("/run"), "run this under tests/support/in_netns_private_run.sh"
    daemon = subprocess.Popen(["rpcbind", "-f"])
    wait_for(lambda: registered() is not None, lambda: "rpcbind did not start")
    yield
    daemon.terminate()
    daemon.wait(timeout=10)


class Server:
    def __init__(self, tmp_path):
        self.log_path = tmp_path / ("server-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [*NOBODY, SERVER, "--simulate", "--listen", "127.0.0.1:0", "--vxi11"], stderr=self.log,
            stdin=subprocess.DEVNULL)
        wait_for(lambda: "serving" in self.text() or self.process.poll() is not None, self.text)
        assert self.process.poll() is None, self.text()
        self.core_port = int(re.search(r"VXI-11 on 127\.0\.0\.1:(\d+)", self.text()).group(1))

    def text(self):
        return self.log_path.read_text()

    def stop(self, how=signal.SIGTERM):
        self.process.send_signal(how)
        code = self.process.wait(timeout=10)
        self.log.close()
        return code


def test_the_core_channel_is_registered_with_rpcbind_reached_through_it_and_unregistered_at_exit(rpcbind, tmp_path):
    s = Server(tmp_path)
    try:
        assert "registered with the system's rpcbind" in s.text() and "portmapper on" not in s.text(), s.text()
        assert registered() == RPCBIND_ROWS | {(str(CORE_PROGRAM), "1", "tcp", str(s.core_port))}
        # pyvisa-py asks portmapper version 2, lxi (libtirpc) rpcbind's 4 and 3.
        board = pyvisa.ResourceManager("@py").open_resource(
            "TCPIP::127.0.0.1::INSTR", read_termination="\n", write_termination="\n", timeout=5000)
        assert board.query("*IDN?") == idn()
        board.write("REG:VAL 30,77")
        board.close()
        run = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "REG:VAL? 30"], capture_output=True, text=True,
                             timeout=30)
        assert run.stdout.strip() == "77", run
    finally:
        assert s.stop() == 0, s.text()
    assert registered() == RPCBIND_ROWS, "still registered after the server stopped"


def test_a_registration_left_by_a_killed_server_is_replaced_by_the_next(rpcbind, tmp_path):
    first = Server(tmp_path)
    first.stop(signal.SIGKILL)  # no chance to unregister
    assert (str(CORE_PROGRAM), "1", "tcp", str(first.core_port)) in registered()
    second = Server(tmp_path)
    try:
        assert registered() == RPCBIND_ROWS | {(str(CORE_PROGRAM), "1", "tcp", str(second.core_port))}
        run = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True, text=True, timeout=30)
        assert run.stdout.strip() == idn(), run
    finally:
        assert second.stop() == 0, second.text()
    assert registered() == RPCBIND_ROWS
