"""qv4183-server's DNS-SD advertising against the real clients: avahi-browse
and lxi discover -m, through an avahi-daemon and a dbus system bus of the
test's own.

Runs inside network and mount namespaces of its own with a private /run
(tests/support/in_netns_mdns.sh), so neither daemon touches the machine's;
the daemon is told to use loopback only. The server runs as the user nobody."""

import os
import pathlib
import re
import signal
import subprocess
import time
import urllib.request

import pytest

SERVER = os.environ.get("QV4183_SERVER", "qv4183-server")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
BIND_111 = ["--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service"]
AVAHI_CONF = """[server]
allow-interfaces=lo
use-ipv6=no
[publish]
publish-workstation=no
"""


def identity():
    version = subprocess.run([SERVER, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    return {"Manufacturer": "QV4183", "Model": "qv4183-server", "SerialNumber": "0", "FirmwareVersion": version}


def wait_for(predicate, what, seconds=20):
    deadline = time.monotonic() + seconds
    while not predicate():
        assert time.monotonic() < deadline, what()
        time.sleep(0.05)


@pytest.fixture(scope="module")
def bus():
    assert os.path.ismount("/run"), "run this under tests/support/in_netns_mdns.sh"
    os.makedirs("/run/dbus", exist_ok=True)
    daemon = subprocess.Popen(["dbus-daemon", "--system", "--nofork", "--nopidfile"])
    wait_for(lambda: os.path.exists("/run/dbus/system_bus_socket"), lambda: "no system bus")
    yield
    daemon.terminate()
    daemon.wait(timeout=10)


class Avahi:
    def __init__(self, tmp_path):
        conf = tmp_path / "avahi-daemon.conf"
        conf.write_text(AVAHI_CONF)
        self.process = subprocess.Popen(
            ["avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", str(conf)],
            stderr=subprocess.DEVNULL)
        wait_for(self.running, lambda: "avahi-daemon did not start")

    @staticmethod
    def running():
        return subprocess.run(["avahi-daemon", "--check"]).returncode == 0

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


@pytest.fixture
def avahi(bus, tmp_path):
    daemon = Avahi(tmp_path)
    yield daemon
    daemon.stop()


class Server:
    """A qv4183-server on a simulated board, as nobody, with the web pages and VXI-11."""

    def __init__(self, tmp_path, *options, listen="127.0.0.1"):
        self.log_path = tmp_path / ("server-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        command = [*NOBODY, *BIND_111, SERVER, "--simulate", "--listen", listen + ":0", "--vxi11", "--http", "0",
                   *options]
        self.process = subprocess.Popen(command, stderr=self.log, stdin=subprocess.DEVNULL)
        wait_for(lambda: "serving" in self.text() or self.process.poll() is not None, self.text, 10)
        assert self.process.poll() is None, self.text()
        self.port = int(re.search(r"listening on [\d.]+:(\d+)", self.text()).group(1))
        self.http = int(re.search(r"web pages on http://[\d.]+:(\d+)/", self.text()).group(1))

    def text(self):
        return self.log_path.read_text()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            assert self.process.wait(timeout=10) == 0, self.text()
        self.log.close()
        return self.text()


def browse(service_type):
    """avahi-browse's resolved rows: (name, port, TXT dict)."""
    run = subprocess.run(["avahi-browse", "-rpt", service_type], capture_output=True, text=True, timeout=30)
    rows = []
    for line in run.stdout.splitlines():
        fields = line.split(";")
        if fields[0] != "=":
            continue
        txt = dict(item.strip('"').split("=", 1) for item in re.findall(r'"[^"]*"', fields[9]))
        # -p escapes names as DNS labels: "\\032" for a space, "\\." for a dot.
        name = re.sub(r"\\(\d{3}|.)", lambda m: chr(int(m[1])) if m[1].isdigit() else m[1], fields[3])
        rows.append((name, int(fields[8]), txt))
    return rows


def test_every_door_is_advertised_with_the_identity(avahi, tmp_path):
    s = Server(tmp_path, "--advertise", "--service-name", "Bench 3 DAC")
    try:
        wait_for(lambda: "advertised as" in s.text(), s.text)
        expected = {"_scpi-raw._tcp": s.port, "_vxi-11._tcp": 111, "_lxi._tcp": s.http, "_http._tcp": s.http}
        for service_type, port in expected.items():
            rows = browse(service_type)
            assert rows == [("Bench 3 DAC", port, {"txtvers": "1", **identity()})], (service_type, rows)
        run = subprocess.run(["lxi", "discover", "-m", "-t", "3"], capture_output=True, text=True, timeout=60)
        assert "Bench 3 DAC" in run.stdout and "127.0.0.1" in run.stdout, run
    finally:
        s.stop()
    # Withdrawn when the server stops (caches drop a goodbye's record after a second).
    wait_for(lambda: browse("_scpi-raw._tcp") == [], lambda: "still advertised after the server stopped")


def test_a_taken_name_is_renamed(avahi, tmp_path):
    first = Server(tmp_path, "--advertise", "--service-name", "Bench")
    try:
        wait_for(lambda: "advertised as" in first.text(), first.text)
        second = Server(tmp_path, "--advertise", "--service-name", "Bench")
        try:
            wait_for(lambda: "advertised as" in second.text(), second.text)
            assert 'the service name "Bench" is taken' in second.text()
            names = sorted((name, port) for name, port, _ in browse("_scpi-raw._tcp"))
            assert names == sorted([("Bench", first.port), ("Bench #2", second.port)]), names
        finally:
            second.stop()
    finally:
        first.stop()


def test_a_server_beyond_loopback_is_advertised_by_default(avahi, tmp_path):
    secret = pathlib.Path("/run/qv4183-secret")  # the private /run: nobody can reach it, tmp_path not
    secret.write_text("a bench secret of the test\n")
    secret.chmod(0o600)
    os.chown(secret, 65534, 65534)
    s = Server(tmp_path, "--secret-file", str(secret), listen="0.0.0.0")
    try:
        wait_for(lambda: "advertised as" in s.text(), s.text)
        host = subprocess.run(["hostname"], capture_output=True, text=True, check=True).stdout.strip()
        assert [(name, port) for name, port, _ in browse("_scpi-raw._tcp")] == [("qv4183-server on " + host, s.port)]
    finally:
        s.stop()


@pytest.mark.parametrize("options", [[], ["--no-advertise"], ["--advertise", "--no-advertise"]])
def test_not_advertised_unless_asked(avahi, tmp_path, options):
    # A loopback-only server is not advertised by default, nor with --no-advertise.
    s = Server(tmp_path, *options)
    try:
        time.sleep(1)  # what would have been published by now is visible to the browse below
        assert browse("_scpi-raw._tcp") == [] and browse("_http._tcp") == []
    finally:
        text = s.stop()
    assert "advertis" not in text


def test_without_avahi_daemon_one_line_and_every_door_serves(bus, tmp_path):
    assert not Avahi.running()
    s = Server(tmp_path, "--advertise")
    try:
        lines = [line for line in s.text().splitlines() if "advertis" in line]
        assert len(lines) == 1 and "advertising is off" in lines[0], s.text()
        run = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True, text=True, timeout=30)
        assert run.stdout.strip().startswith("QV4183,qv4183-server"), run
        with urllib.request.urlopen("http://127.0.0.1:%d/lxi/identification" % s.http, timeout=30) as response:
            assert response.status == 200
    finally:
        s.stop()
