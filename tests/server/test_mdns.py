"""qv4183-server's discovery against the real clients on another machine of
the test's own: DNS-SD advertising seen by avahi-browse and lxi discover -m,
and VXI-11 broadcast discovery by lxi discover.

Runs inside network and mount namespaces of its own with a private /run
(tests/support/in_netns_private_run.sh): the server and its avahi-daemon (with a
dbus system bus of the test's own) are here; the clients and their own
avahi-daemon are in a second network namespace the test makes (with its own
/run and host name), joined to this one by two veth pairs. No daemon of the
machine's is touched and no packet leaves the two namespaces. The server
runs as the user nobody."""

import contextlib
import os
import pathlib
import re
import subprocess
import sys
import time
import urllib.request

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "support"))
from server_stop import stop  # noqa: E402

SERVER = os.environ.get("QV4183_SERVER", "qv4183-server")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
BIND_111 = ["--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service"]
# The two veth pairs: (this side, its address), (the client side, its address).
PAIRS = [(("qv-srv", "10.41.83.1"), ("qv-cli", "10.41.83.2")),
         (("qv-srv2", "10.41.84.1"), ("qv-cli2", "10.41.84.2"))]
SECRET = pathlib.Path("/run/qv4183-secret")  # the private /run: nobody can reach it, tmp_path not


def avahi_conf(interfaces, host_name=None):
    return "[server]\nallow-interfaces=%s\nuse-ipv6=no\n%s[publish]\npublish-workstation=no\n" % (
        ",".join(interfaces), "host-name=%s\n" % host_name if host_name else "")


def identity():
    version = subprocess.run([SERVER, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    return {"Manufacturer": "QV4183", "Model": "qv4183-server", "SerialNumber": "0", "FirmwareVersion": version}


def wait_for(predicate, what, seconds=20):
    deadline = time.monotonic() + seconds
    while not predicate():
        assert time.monotonic() < deadline, what()
        time.sleep(0.05)


def ip(*words, side=()):
    subprocess.run([*side, "ip", *words], check=True)


class ClientSide:
    """The lab's other machine: a network namespace, /run and host name of
    its own, joined to this namespace by the veth pairs."""

    def __init__(self):
        self.holder = subprocess.Popen(["unshare", "-nmu", "--propagation", "private", "sleep", "infinity"])
        ours = os.readlink("/proc/self/ns/net")
        # Until it has made its namespaces (and exec'd), it is still in ours.
        wait_for(lambda: pathlib.Path("/proc/%d/comm" % self.holder.pid).read_text() == "sleep\n"
                 and os.readlink("/proc/%d/ns/net" % self.holder.pid) != ours, lambda: "no client namespace", 10)
        subprocess.run(self.command("sh", "-c", "mount -t tmpfs qv-client-run /run && mkdir /run/dbus && "
                                    "ip link set lo up && hostname qv-client"), check=True)
        for (here, here_address), (there, there_address) in PAIRS:
            ip("link", "add", here, "type", "veth", "peer", "name", there, "netns", str(self.holder.pid))
            ip("addr", "add", here_address + "/24", "brd", "+", "dev", here)
            ip("link", "set", here, "up")
            ip("addr", "add", there_address + "/24", "brd", "+", "dev", there, side=self.command())
            ip("link", "set", there, "up", side=self.command())

    def command(self, *words):
        return ["nsenter", "-t", str(self.holder.pid), "-n", "-m", "-u", "--", *words]

    def run(self, *words, timeout=60):
        return subprocess.run(self.command(*words), capture_output=True, text=True, timeout=timeout)

    def close(self):
        # The namespace goes with its last process, and the veth pairs with it.
        self.holder.kill()
        self.holder.wait(timeout=10)


class Bus:
    def __init__(self, side):
        self.process = subprocess.Popen([*side, "dbus-daemon", "--system", "--nofork", "--nopidfile"])
        wait_for(lambda: subprocess.run([*side, "test", "-S", "/run/dbus/system_bus_socket"]).returncode == 0,
                 lambda: "no system bus")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Avahi:
    def __init__(self, conf_path, conf, side=()):
        conf_path.write_text(conf)
        self.side = list(side)
        self.process = subprocess.Popen(
            [*self.side, "avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", str(conf_path)],
            stderr=subprocess.DEVNULL)
        wait_for(self.running, lambda: "avahi-daemon did not start")

    def running(self):
        return subprocess.run([*self.side, "avahi-daemon", "--check"]).returncode == 0

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


@pytest.fixture(scope="module")
def lab(tmp_path_factory):
    """The client side with its own bus and avahi-daemon, across the veth pairs."""
    assert os.path.ismount("/run"), "run this under tests/support/in_netns_private_run.sh"
    client = ClientSide()
    bus = Bus(client.command())
    conf = tmp_path_factory.mktemp("client") / "avahi-daemon.conf"
    daemon = Avahi(conf, avahi_conf([there for _, (there, _) in PAIRS], "qv-client"), client.command())
    yield client
    daemon.stop()
    bus.stop()
    client.close()


@pytest.fixture(scope="module")
def bus(lab):
    os.makedirs("/run/dbus", exist_ok=True)
    daemon = Bus(())
    SECRET.write_text("a bench secret of the test\n")
    SECRET.chmod(0o600)
    os.chown(SECRET, 65534, 65534)
    yield
    daemon.stop()


@pytest.fixture
def avahi(bus, tmp_path):
    daemon = Avahi(tmp_path / "avahi-daemon.conf", avahi_conf([here for (here, _), _ in PAIRS]))
    yield daemon
    daemon.stop()


class Server:
    """A qv4183-server on a simulated board, as nobody, with the web pages and
    VXI-11; beyond loopback, with the secret such a server needs."""

    def __init__(self, tmp_path, *options, listen="127.0.0.1"):
        self.log_path = tmp_path / ("server-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        command = [*NOBODY, *BIND_111, SERVER, "--simulate", "--listen", listen + ":0", "--vxi11", "--http", "0",
                   *options]
        if not listen.startswith("127."):
            command += ["--secret-file", str(SECRET)]
        self.process = subprocess.Popen(command, stderr=self.log, stdin=subprocess.DEVNULL)
        wait_for(lambda: "serving" in self.text() or self.process.poll() is not None, self.text, 10)
        assert self.process.poll() is None, self.text()
        self.port = int(re.search(r"listening on [\d.]+:(\d+)", self.text()).group(1))
        self.http = int(re.search(r"web pages on http://[\d.]+:(\d+)/", self.text()).group(1))

    def text(self):
        return self.log_path.read_text()

    def stop(self):
        if self.process.poll() is None:
            assert stop(self.process, self.text) == 0, self.text()
        self.log.close()
        return self.text()


def browse(lab, service_type):
    """avahi-browse's resolved rows on the client side: (interface, name, address, port, TXT dict)."""
    run = lab.run("avahi-browse", "-rpt", service_type, timeout=30)
    rows = []
    for line in run.stdout.splitlines():
        fields = line.split(";")
        if fields[0] != "=":
            continue
        txt = dict(item.strip('"').split("=", 1) for item in re.findall(r'"[^"]*"', fields[9]))
        # -p escapes names as DNS labels: "\\032" for a space, "\\." for a dot.
        name = re.sub(r"\\(\d{3}|.)", lambda m: chr(int(m[1])) if m[1].isdigit() else m[1], fields[3])
        rows.append((fields[1], name, fields[7], int(fields[8]), txt))
    return sorted(rows)


def test_every_door_is_advertised_with_the_identity_on_the_listening_interface_only(lab, avahi, tmp_path):
    s = Server(tmp_path, "--service-name", "Bench 3 DAC", listen="10.41.83.1")
    try:
        wait_for(lambda: "advertised as" in s.text(), s.text)
        expected = {"_scpi-raw._tcp": s.port, "_vxi-11._tcp": 111, "_lxi._tcp": s.http, "_http._tcp": s.http}
        for service_type, port in expected.items():
            # Not on the other pair: the server does not listen there.
            assert browse(lab, service_type) == [("qv-cli", "Bench 3 DAC", "10.41.83.1", port,
                                                  {"txtvers": "1", **identity()})], service_type
        run = lab.run("lxi", "discover", "-m", "-t", "3")
        assert "Bench 3 DAC" in run.stdout and "10.41.83.1" in run.stdout, run
        assert "10.41.84.1" not in run.stdout, run
        assert 'advertised as "Bench 3 DAC" over DNS-SD on qv-srv' in s.text()
    finally:
        s.stop()
    # Withdrawn when the server stops (caches drop a goodbye's record after a second).
    wait_for(lambda: browse(lab, "_scpi-raw._tcp") == [], lambda: "still advertised after the server stopped")


def test_a_server_on_every_address_is_advertised_by_default_on_every_interface(lab, avahi, tmp_path):
    s = Server(tmp_path, listen="0.0.0.0")
    try:
        wait_for(lambda: "advertised as" in s.text(), s.text)
        host = subprocess.run(["hostname"], capture_output=True, text=True, check=True).stdout.strip()
        name = "qv4183-server on " + host
        wait_for(lambda: len(browse(lab, "_scpi-raw._tcp")) == 2, lambda: browse(lab, "_scpi-raw._tcp"))
        assert [row[:4] for row in browse(lab, "_scpi-raw._tcp")] == [
            ("qv-cli", name, "10.41.83.1", s.port), ("qv-cli2", name, "10.41.84.1", s.port)]
    finally:
        s.stop()


@pytest.mark.parametrize("listen, found", [
    ("0.0.0.0", ["10.41.83.1", "10.41.84.1"]),  # a broadcast on each of the client's interfaces
    ("10.41.83.1", ["10.41.83.1"]),
])
def test_lxi_discover_finds_the_board_by_a_broadcast_getport_before_the_secret(lab, bus, tmp_path, listen, found):
    # As a lab runs it, with the secret: identification answers without it,
    # which is all discovery asks.
    s = Server(tmp_path, "--no-advertise", listen=listen)
    try:
        run = lab.run("lxi", "discover", "-t", "2")
        idn = "QV4183,qv4183-server,0," + identity()["FirmwareVersion"]
        assert re.findall(r'Found "([^"]*)" on address ([\d.]+)', run.stdout) == [(idn, a) for a in found], run
    finally:
        s.stop()


def test_a_taken_name_is_renamed(lab, avahi, tmp_path):
    first = Server(tmp_path, "--service-name", "Bench", listen="10.41.83.1")
    try:
        wait_for(lambda: "advertised as" in first.text(), first.text)
        second = Server(tmp_path, "--service-name", "Bench", listen="10.41.83.1")
        try:
            wait_for(lambda: "advertised as" in second.text(), second.text)
            assert 'the service name "Bench" is taken' in second.text()
            names = [(name, port) for _, name, _, port, _ in browse(lab, "_scpi-raw._tcp")]
            assert sorted(names) == sorted([("Bench", first.port), ("Bench #2", second.port)]), names
        finally:
            second.stop()
    finally:
        first.stop()


CONTROL = "the test's own service"


@contextlib.contextmanager
def published(service_type):
    """A service of the test's own (port 9), published through the server's avahi-daemon."""
    process = subprocess.Popen(["avahi-publish", "-s", CONTROL, service_type, "9"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield
    finally:
        process.terminate()
        process.wait(timeout=10)


@pytest.mark.parametrize("listen, options", [
    ("127.0.0.1", []),  # loopback: nobody else could reach it
    ("10.41.83.1", ["--no-advertise"]),
    ("10.41.83.1", ["--advertise", "--no-advertise"]),
])
def test_not_advertised_unless_asked(lab, avahi, tmp_path, listen, options):
    s = Server(tmp_path, *options, listen=listen)
    try:
        # A server that advertises has handed its services to avahi-daemon before it says
        # "serving". Services handed over after that are probed and announced no sooner
        # (give or take the probe's jitter, a quarter of a second), so once the test's own
        # are browsed, the server's would be in the next browse, which lasts until
        # avahi-browse's "all for now" a second later.
        types = ["_scpi-raw._tcp", "_http._tcp"]
        # By interface, name and port: avahi-publish may resolve to the IPv6 link-local address.
        control = [("qv-cli", CONTROL, 9), ("qv-cli2", CONTROL, 9)]
        with published(types[0]), published(types[1]):
            for service_type in types:
                wait_for(lambda: CONTROL in [row[1] for row in browse(lab, service_type)],
                         lambda: "the test's own %s is not browsed" % service_type)
            for service_type in types:
                found = [(interface, name, port) for interface, name, _, port, _ in browse(lab, service_type)]
                assert found == control, service_type
    finally:
        text = s.stop()
    assert "advertis" not in text


def test_without_avahi_daemon_one_line_and_every_door_serves(bus, tmp_path):
    assert not subprocess.run(["avahi-daemon", "--check"]).returncode == 0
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
