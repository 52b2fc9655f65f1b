"""qv4183-server --vxi11 against the real clients: pyvisa with pyvisa-py on
TCPIP::127.0.0.1::INSTR, lxi scpi in its default (VXI-11) mode, rpcinfo
against the server's own portmapper; beside them a raw-socket client of the
same board, and a stream of malformed RPC records.

Runs inside a network namespace of its own (tests/support/in_netns.sh), so
the servers may take port 111; each test starts its own server there, run as
the user nobody with only the capability to bind port 111, as the installed
unit runs it."""

import os
import pathlib
import random
import re
import shutil
import socket
import struct
import tempfile
import subprocess
import sys
import threading
import time
import urllib.request
import xml.etree.ElementTree as ElementTree

import pytest
import pyvisa
from pyvisa import constants, errors

sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "support"))
from raw_scpi import Raw  # noqa: E402  (tests/support's raw-socket client)
from server_stop import stop  # noqa: E402

SERVER = os.environ.get("QV4183_SERVER", "qv4183-server")
CTL = os.environ.get("QV4183CTL", "qv4183ctl")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
BIND_111 = ["--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service"]
CORE_PROGRAM, PORTMAP = 0x0607AF, 100000


def idn():
    version = subprocess.run([SERVER, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
    return "QV4183,qv4183-server,0," + version


class Server:
    """A qv4183-server --vxi11 on a simulated board (delay 1), as nobody."""

    def __init__(self, tmp_path, *options, user=NOBODY + BIND_111, vxi11=True):
        self.log_path = tmp_path / ("server-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        command = [*user, SERVER, "--simulate", "--delay", "1", "--listen", "127.0.0.1:0", *options]
        if vxi11:
            command.append("--vxi11")
        self.process = subprocess.Popen(command, stderr=self.log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while "serving" not in self.log_path.read_text():
            assert self.process.poll() is None, self.log_path.read_text()
            assert time.monotonic() < deadline, "the server did not start: " + self.log_path.read_text()
            time.sleep(0.01)
        text = self.log_path.read_text()
        self.port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", text).group(1))
        core = re.search(r"VXI-11 on 127\.0\.0\.1:(\d+)", text)
        self.core_port = int(core.group(1)) if core else None

    def text(self):
        return self.log_path.read_text()

    def stop(self):
        if self.process.poll() is None:
            assert stop(self.process, self.text) == 0, self.text()
        self.log.close()
        return self.text()


@pytest.fixture
def server(tmp_path):
    s = Server(tmp_path)
    yield s
    assert "stopped" in s.stop()


def instr(timeout=5000):
    return pyvisa.ResourceManager("@py").open_resource(
        "TCPIP::127.0.0.1::INSTR", read_termination="\n", write_termination="\n", timeout=timeout)


def local_smem():
    """SMEM 1..132 as a fresh simulated chip holds them, from qv4183ctl."""
    run = subprocess.run([CTL, "--simulate", "--delay", "1"] + sum((["smem-read", str(k)] for k in range(1, 133)), []),
                         capture_output=True, text=True, check=True)
    return [int(v) for v in run.stdout.split()]


def visa_code(exc):
    return exc.value.error_code


def test_pyvisa_reads_idn_a_register_smem_the_status_byte_clears_and_locks(server):
    board = instr()
    try:
        assert board.query("*IDN?") == idn()
        board.write("REGister:VALue 31,165")
        assert board.query("REG:VAL? #H1F") == "165"
        assert board.query_ascii_values("MEMory:SMEM:DATA? 1,132", converter="d") == local_smem()
        assert board.read_stb() == 0
        board.write("REG:VAL 32,1")  # out of range: an error queued, bit 2 of the status byte
        assert board.read_stb() & 0x04
        assert board.query("SYST:ERR?") == '-222,"Data out of range; ADDR 32 is outside 0..31"'
        assert board.read_stb() == 0
        # A query whose answer is left unread: message available, until the clear drops it.
        board.write("*IDN?")
        deadline = time.monotonic() + 10
        while not board.read_stb() & 0x10:
            assert time.monotonic() < deadline
            time.sleep(0.01)
        board.clear()
        assert board.read_stb() & 0x10 == 0
        board.timeout = 0
        with pytest.raises(errors.VisaIOError) as e:
            board.read()  # nothing to read: the io timeout (none) ends it
        assert visa_code(e) == constants.StatusCode.error_timeout
        board.timeout = 5000
        assert board.query("*IDN?") == idn()
        board.lock_excl()
        board.unlock()
        with pytest.raises(errors.VisaIOError) as e:
            board.unlock()
        assert visa_code(e) == constants.StatusCode.error_session_not_locked
    finally:
        board.close()
    log = server.text()
    assert "(VXI-11): connected" in log and "device clear" in log and "link destroyed" in log


def test_lxi_scpi_in_its_default_mode_and_rpcinfo_against_the_servers_portmapper(server):
    run = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True, text=True, timeout=30)
    assert run.stdout.strip() == idn(), run
    run = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "REG:VAL 30,90;VAL? 30"], capture_output=True, text=True,
                         timeout=30)
    assert run.stdout.strip() == "90", run
    maps = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True, timeout=30, check=True)
    rows = {tuple(line.split()[:4]) for line in maps.stdout.splitlines()[1:]}
    assert rows == {("100000", "2", "tcp", "111"), ("100000", "2", "udp", "111"),
                    (str(CORE_PROGRAM), "1", "tcp", str(server.core_port))}
    for transport in ("tcp", "udp"):
        ping = subprocess.run(["rpcinfo", "-T", transport, "127.0.0.1", str(PORTMAP), "2"], capture_output=True,
                              text=True, timeout=30)
        assert "ready and waiting" in ping.stdout, ping
    ping = subprocess.run(["rpcinfo", "-T", "tcp", "127.0.0.1", str(CORE_PROGRAM), "1"], capture_output=True,
                          text=True, timeout=30)
    assert "ready and waiting" in ping.stdout, ping
    # rpcbind's own versions get the answer that makes libtirpc (lxi above) fall back to version 2.
    for version in (3, 4):
        sock = socket.create_connection(("127.0.0.1", 111), timeout=10)
        sock.sendall(record(call(version, PORTMAP, version, 3)))
        body = reply(sock)
        sock.close()
        assert accept_status(body) == (version, 0, 2) and struct.unpack(">II", body[24:32]) == (2, 2)
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.settimeout(10)
        udp.sendto(call(version, PORTMAP, version, 3), ("127.0.0.1", 111))
        body = udp.recv(100)
        udp.close()
        assert accept_status(body) == (version, 0, 2) and struct.unpack(">II", body[24:32]) == (2, 2)


def test_the_identification_document_gives_the_vxi11_resource_first(tmp_path):
    s = Server(tmp_path, "--http", "0")
    try:
        web = re.search(r"web pages on (http://127\.0\.0\.1:\d+/)", s.text()).group(1)
        with urllib.request.urlopen(web + "lxi/identification", timeout=30) as response:
            root = ElementTree.fromstring(response.read())
        lxi = "{http://www.lxistandard.org/InstrumentIdentification/1.0}"
        addresses = [a.text for a in root.iter(lxi + "InstrumentAddressString")]
        assert addresses == ["TCPIP::127.0.0.1::INSTR", "TCPIP::127.0.0.1::%d::SOCKET" % s.port]
        with urllib.request.urlopen(web, timeout=30) as response:
            page = response.read().decode()
        assert "TCPIP::127.0.0.1::INSTR" in page and "lxi scpi -a 127.0.0.1" in page
        # The address strings work as the page gives them.
        board = pyvisa.ResourceManager("@py").open_resource(addresses[0], read_termination="\n",
                                                              write_termination="\n", timeout=5000)
        assert board.query("*IDN?") == idn()
        board.close()
    finally:
        s.stop()


@pytest.mark.parametrize("user, says", [
    (NOBODY, "VXI-11 is off: port 111 needs the capability CAP_NET_BIND_SERVICE"),
    (NOBODY + BIND_111, "portmapper on 127.0.0.1:111"),
])
def test_without_the_bind_capability_vxi11_is_off_in_one_line_and_the_raw_socket_serves(tmp_path, user, says):
    s = Server(tmp_path, user=user)
    try:
        raw = Raw(s.port)
        assert raw.query("*IDN?") == idn()
        raw.close()
        assert s.text().count("VXI-11") == 1 and says in s.text(), s.text()
    finally:
        s.stop()


SECRET = "a long enough secret"


def secret_server(tmp_path, *options):
    # The server runs as nobody: the secret is nobody's, in a folder of nobody's.
    folder = pathlib.Path(tempfile.mkdtemp())
    os.chown(folder, 65534, 65534)
    secret = folder / "secret"
    secret.write_text(SECRET + "\n")
    secret.chmod(0o600)
    os.chown(secret, 65534, 65534)
    try:
        return Server(tmp_path, "--secret-file", str(secret), *options)
    finally:
        shutil.rmtree(folder)


def test_the_secret_travels_in_the_same_message_over_vxi11(tmp_path):
    s = secret_server(tmp_path)
    try:
        board = instr(timeout=500)
        assert board.query("*IDN?") == idn()  # identification answers before the secret
        board.write("REG:VAL? 31")
        with pytest.raises(errors.VisaIOError):
            board.read()  # refused: no answer
        assert board.query("SYST:ERR?").startswith("-203,")
        with pytest.raises(errors.VisaIOError):
            board.lock_excl()  # nor the lock
        board.timeout = 5000
        board.write('SYSTem:PASSword:CENable "%s"' % SECRET)
        assert board.query("REG:VAL? 31") == "0"
        board.lock_excl()
        board.unlock()
        board.close()
        # Three messages that fail before the secret close the link.
        board = instr(timeout=500)
        for attempt in range(3):
            board.write('SYST:PASS "wrong"')
        # Each wrong secret makes the address wait longer before its next message runs.
        deadline = time.monotonic() + 20
        while "too many tries without the secret" not in s.text():
            assert time.monotonic() < deadline, s.text()
            time.sleep(0.05)
        with pytest.raises(errors.VisaIOError):
            board.query("SYST:ERR?")
        board.close()
        log = s.text()
        assert "too many tries without the secret" in log and "long enough" not in log and '"wrong"' not in log
    finally:
        s.stop()


def test_links_without_the_secret_make_room_for_new_ones_across_the_doors(tmp_path):
    s = secret_server(tmp_path, "--max-unauthenticated-per-address", "2")
    links = []
    try:
        holder = instr()
        links.append(holder)
        holder.write('SYSTem:PASSword:CENable "%s"' % SECRET)
        assert holder.query("REG:VAL? 31") == "0"
        first, second = instr(timeout=2000), instr(timeout=2000)
        links += [first, second]
        for link in (first, second):
            assert link.query("SYST:ERR?") == '0,"No error"'
        # A third from the address takes the place of the one that waited longest.
        third = instr(timeout=2000)
        links.append(third)
        assert third.query("SYST:ERR?") == '0,"No error"'
        with pytest.raises(errors.VisaIOError):
            first.query("SYST:ERR?")
        # The raw socket's clients count with them: one takes the second link's place.
        raw = Raw(s.port)
        assert raw.query("SYST:ERR?") == '0,"No error"'
        with pytest.raises(errors.VisaIOError):
            second.query("SYST:ERR?")
        assert third.query("SYST:ERR?") == '0,"No error"'
        raw.close()
        assert holder.query("REG:VAL? 31") == "0", "the link with the secret kept its place"
        assert s.text().count("closed: a new connection took its place") == 2, s.text()
    finally:
        for link in links:
            try:
                link.close()
            except errors.VisaIOError:
                pass  # the server had closed it
        s.stop()


# Answered before the secret: identification and the error queue that says
# why the rest was refused. The secret itself has tests of its own.
OPEN_BEFORE_THE_SECRET = {"*IDN?", "SYSTem:ERRor?", "SYSTem:ERRor:COUNt?", "SYSTem:ERRor:ALL?", "SYSTem:PASSword"}


def header_forms(listing):
    """Every header the server lists, as each form (command, query) it takes."""
    forms = []
    for line in listing.splitlines():
        line = re.sub(r"\[[^]]*\]", "", line.lstrip(":"))
        if line.endswith("/qonly/"):
            forms.append(line[:-len("/qonly/")])
        elif line.endswith("/nquery/"):
            forms.append(line[:-len("/nquery/")])
        elif line:
            forms += [line, line + "?"]
    return forms


class VisaDoor:
    def __init__(self, server):
        self.board = instr()

    def send(self, message):
        self.board.write(message)

    def query(self, message):
        return self.board.query(message)

    def close(self):
        self.board.close()


class RawDoor(Raw):
    def __init__(self, server):
        super().__init__(server.port)


@pytest.mark.parametrize("door", [RawDoor, VisaDoor], ids=["raw socket", "VXI-11"])
def test_before_the_secret_only_identification_answers_every_other_header_is_refused(tmp_path, door):
    s = secret_server(tmp_path)
    try:
        raw = Raw(s.port)
        raw.send('SYST:PASS "%s"' % SECRET)
        listing = raw.block("SYST:HELP:HEAD?")
        raw.close()
        forms = header_forms(listing)
        assert "REGister:VALue" in forms and "*RST" in forms and "SYSTem:LOCK:REQuest?" in forms, forms
        client = door(s)
        assert client.query("*IDN?") == idn() and client.query("SYST:ERR?") == '0,"No error"'
        client.close()
        for form in forms:
            if form in OPEN_BEFORE_THE_SECRET:
                continue
            # Parameter counts are checked before the secret: the count that
            # fits is the one the refusal answers. A fresh client each try,
            # as three refused messages close one.
            for count in range(5):
                client = door(s)
                client.send(form + " " + ",".join(["1"] * count) if count else form)
                error = client.query("SYST:ERR?")
                client.close()
                if not error.startswith(("-108,", "-109,")):
                    break
            assert error == '-203,"Command protected; send the secret first (SYSTem:PASSword:CENable)"', (form, error)
    finally:
        s.stop()


def test_one_lock_for_a_vxi11_client_and_a_raw_socket_client_in_turn(server):
    vxi, raw = instr(), Raw(server.port)
    try:
        before = raw.query("REG:VAL? 29")
        vxi.lock_excl()
        assert "(VXI-11)" in raw.query("SYST:LOCK:OWN?")
        raw.send("REG:VAL 29,17")
        assert raw.query("SYST:ERR?").startswith("-203,")
        assert raw.query("REG:VAL? 29") == before  # queries still answer; the write did not run
        vxi.write("REG:VAL 29,34")
        vxi.unlock()
        assert raw.query("SYST:LOCK:REQ?") == "1"
        assert raw.query("REG:VAL? 29") == "34"
        with pytest.raises(errors.VisaIOError) as e:
            vxi.lock_excl()
        assert visa_code(e) == constants.StatusCode.error_resource_locked
        with pytest.raises(errors.VisaIOError):
            vxi.write("REG:VAL 29,51")  # refused whole, as pyvisa-py reports any write error
        assert raw.query("REG:VAL? 29") == "34"
        assert raw.query("SYST:LOCK:REL;*OPC?") == "1"  # released before the next write comes
        vxi.write("REG:VAL 29,68")
        assert raw.query("REG:VAL? 29") == "68"
    finally:
        vxi.close()
        raw.close()


def test_a_lock_that_waits_is_taken_when_the_other_client_lets_go_or_ends_in_its_error(server):
    raw = Raw(server.port)
    sock = socket.create_connection(("127.0.0.1", server.core_port), timeout=20)
    try:
        sock.sendall(record(call(1, CORE_PROGRAM, 1, 10, struct.pack(">IIII", 7, 0, 0, 5) + b"inst0\0\0\0")))
        body = reply(sock)
        error, lid = struct.unpack(">ii", body[24:32])
        assert error == 0
        assert raw.query("SYST:LOCK:REQ?") == "1"
        # device_lock with the wait flag and no time to wait: error 11 at once.
        # (Both sides of a lock_timeout, on the server's clock: vxi11_door_test.)
        sock.sendall(record(call(2, CORE_PROGRAM, 1, 18, struct.pack(">iiI", lid, 1, 0))))
        assert struct.unpack(">i", reply(sock)[24:28])[0] == 11
        # A minute: taken as soon as the raw client lets go.
        sock.sendall(record(call(3, CORE_PROGRAM, 1, 18, struct.pack(">iiI", lid, 1, 60000))))
        raw.send("SYST:LOCK:REL")
        body = reply(sock)
        assert struct.unpack(">Ii", body[:4] + body[24:28]) == (3, 0)
        assert raw.query("SYST:LOCK:REQ?") == "0"
        # Its device_write without the wait flag is refused with 11 while another holds it.
        sock.sendall(record(call(4, CORE_PROGRAM, 1, 19, struct.pack(">i", lid))))
        assert struct.unpack(">i", reply(sock)[24:28])[0] == 0
        assert raw.query("SYST:LOCK:REQ?") == "1"
        data = b"REG:VAL 29,85\n"
        sock.sendall(record(call(5, CORE_PROGRAM, 1, 11, struct.pack(">iIIiI", lid, 1000, 0, 8, len(data)) + data + b"\0\0")))
        assert struct.unpack(">i", reply(sock)[24:28])[0] == 11
    finally:
        sock.close()
        raw.close()


# ONC RPC by hand, for what no client would send.
def record(payload, last=True):
    return struct.pack(">I", len(payload) | (0x80000000 if last else 0)) + payload


def call(xid, program, version, procedure, arguments=b"", rpc_version=2):
    return struct.pack(">IIIIII", xid, 0, rpc_version, program, version, procedure) + b"\0" * 16 + arguments


def reply(sock):
    header = b""
    while len(header) < 4:
        chunk = sock.recv(4 - len(header))
        if not chunk:
            return None
        header += chunk
    length = struct.unpack(">I", header)[0] & 0x7FFFFFFF
    body = b""
    while len(body) < length:
        chunk = sock.recv(length - len(body))
        if not chunk:
            return None
        body += chunk
    return body


def accept_status(body):
    """(xid, reply status, accept status or reject status)."""
    xid, direction, status = struct.unpack(">III", body[:12])
    assert direction == 1
    if status == 0:
        return xid, 0, struct.unpack(">I", body[20:24])[0]
    return xid, status, struct.unpack(">I", body[12:16])[0]


def test_a_read_sent_with_its_write_is_answered_when_the_response_comes(server):
    # Write and read in one send, as a fast client pipelines them: the read
    # waits in the server until the board has answered, then gets the answer
    # (not error 15 at the end of its 30 s io timeout).
    sock = socket.create_connection(("127.0.0.1", server.core_port), timeout=60)
    try:
        sock.sendall(record(call(1, CORE_PROGRAM, 1, 10, struct.pack(">IIII", 7, 0, 0, 5) + b"inst0\0\0\0")))
        lid = struct.unpack(">ii", reply(sock)[24:32])[1]
        expected = local_smem()
        for xid in range(2, 12, 2):
            data = b"MEM:SMEM:DATA? 1,132\n"
            write = call(xid, CORE_PROGRAM, 1, 11, struct.pack(">iIIiI", lid, 30000, 0, 8, len(data)) + data + b"\0\0\0")
            read = call(xid + 1, CORE_PROGRAM, 1, 12, struct.pack(">iIIIii", lid, 1 << 20, 30000, 0, 0, 0))
            sock.sendall(record(write) + record(read))
            body = reply(sock)
            assert struct.unpack(">Ii", body[:4] + body[24:28]) == (xid, 0)
            body = reply(sock)
            xid_, error, reason, length = struct.unpack(">IiiI", body[:4] + body[24:36])
            assert (xid_, error, reason) == (xid + 1, 0, 4)
            assert [int(v) for v in body[36:36 + length].decode().split(",")] == expected
    finally:
        sock.close()


class Link:
    """One VXI-11 link by hand: its calls sent at once, their replies read in order."""

    def __init__(self, server):
        self.sock = socket.create_connection(("127.0.0.1", server.core_port), timeout=60)
        self.xid = 0
        self.sock.sendall(record(self.call(10, struct.pack(">IIII", 7, 0, 0, 5) + b"inst0\0\0\0")))
        self.lid = struct.unpack(">ii", reply(self.sock)[24:32])[1]

    def call(self, procedure, arguments):
        self.xid += 1
        return call(self.xid, CORE_PROGRAM, 1, procedure, arguments)

    def write(self, text):
        data = text.encode() + b"\n"
        return record(self.call(11, struct.pack(">iIIiI", self.lid, 30000, 0, 8, len(data)) + data
                                + b"\0" * (-len(data) % 4)))

    def read(self):
        return record(self.call(12, struct.pack(">iIIIii", self.lid, 1 << 20, 30000, 0, 0, 0)))

    def readstb(self):
        return record(self.call(13, struct.pack(">iiII", self.lid, 0, 0, 30000)))

    def send(self, *calls):
        self.sock.sendall(b"".join(calls))
        return [reply(self.sock) for _ in calls]

    def query(self, text):
        body = self.send(self.write(text), self.read())[1]
        error, reason, length = struct.unpack(">iiI", body[24:36])
        assert (error, reason) == (0, 4)
        return body[36:36 + length].decode().rstrip("\n")

    def close(self):
        self.sock.close()


@pytest.mark.parametrize("first_held", [False, True])
def test_a_new_query_drops_the_unread_answer_of_the_one_before_with_410_once(server, first_held):
    # The SMEM read is still running on the board when the second query
    # comes (both writes in one send), or its answer already waits in the
    # door (the status byte is read only after it ran): either way the
    # read gets the second query's answer and the error queue one -410.
    link, raw = Link(server), Raw(server.port)
    try:
        first = [link.write("MEM:SMEM:DATA? 1,132")]
        if first_held:
            first.append(link.readstb())
        replies = link.send(*first, link.write("*IDN?"), link.read())
        assert [struct.unpack(">i", body[24:28])[0] for body in replies] == [0] * len(replies)
        if first_held:
            assert struct.unpack(">I", replies[1][28:32])[0] & 0x10  # MAV: the answer was held
        error, reason, length = struct.unpack(">iiI", replies[-1][24:36])
        assert (error, reason) == (0, 4)
        assert replies[-1][36:36 + length].decode() == idn() + "\n"
        assert link.query("SYST:ERR?").startswith("-410,")
        assert link.query("SYST:ERR?").startswith("0,")
        # A client that reads between its queries is not touched, and the
        # dropped read still ran whole: the raw client sees the same board.
        assert [int(v) for v in link.query("MEM:SMEM:DATA? 1,132").split(",")] == local_smem()
        assert link.query("REG:VAL? 29") == raw.query("REG:VAL? 29")
        assert link.query("SYST:ERR?").startswith("0,")
    finally:
        link.close()
        raw.close()


def test_a_reply_sent_to_the_server_is_never_answered_on_udp_or_tcp(server):
    # Answering a reply would let two peers (or one datagram sent from the
    # portmapper to itself) answer each other for ever: only calls are answered.
    accepted_reply = struct.pack(">IIIIII", 41, 1, 0, 0, 0, 0)  # xid 41, REPLY, MSG_ACCEPTED, no verf, SUCCESS
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.settimeout(10)
    try:
        udp.sendto(accepted_reply, ("127.0.0.1", 111))
        udp.sendto(call(42, PORTMAP, 2, 0), ("127.0.0.1", 111))
        assert accept_status(udp.recv(100)) == (42, 0, 0)
    finally:
        udp.close()
    for port in (111, server.core_port):
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        try:
            sock.sendall(record(accepted_reply) + record(call(43, PORTMAP if port == 111 else CORE_PROGRAM,
                                                              2 if port == 111 else 1, 0)))
            assert accept_status(reply(sock)) == (43, 0, 0)
        finally:
            sock.close()


@pytest.mark.parametrize("ending", ["destroy_link", "close"])
def test_writes_answered_no_error_still_run_when_the_link_ends_at_once(server, ending):
    # device_write says "no error" once a message is queued. A long read
    # is queued ahead, so the write still waits when the link ends: it must
    # run all the same, as on the raw socket after its last byte, and the
    # next client sees its value.
    link = Link(server)
    calls = [link.write("MEM:SMEM:DATA? 1,132"), link.write("REG:VAL 30,77")]
    if ending == "destroy_link":
        calls.append(record(link.call(23, struct.pack(">i", link.lid))))
    replies = link.send(*calls)
    assert [struct.unpack(">i", body[24:28])[0] for body in replies] == [0] * len(replies)
    if ending == "close":
        link.sock.shutdown(socket.SHUT_WR)
        assert reply(link.sock) is None
    link.close()
    gone = "link destroyed" if ending == "destroy_link" else "(VXI-11): disconnected"
    deadline = time.monotonic() + 30
    while gone not in server.text():
        assert time.monotonic() < deadline, server.text()
        time.sleep(0.01)
    raw = Raw(server.port)
    try:
        assert raw.query("REG:VAL? 30") == "77"
        assert "cancelled" not in server.text(), server.text()
    finally:
        raw.close()


@pytest.mark.parametrize("message, expect", [
    (call(1, 0x12345, 1, 0), (1, 0, 1)),                     # another program: PROG_UNAVAIL
    (call(2, CORE_PROGRAM, 7, 10), (2, 0, 2)),               # another version: PROG_MISMATCH
    (call(3, CORE_PROGRAM, 1, 99), (3, 0, 3)),               # no such procedure: PROC_UNAVAIL
    (call(4, CORE_PROGRAM, 1, 10, b"\0\0"), (4, 0, 4)),      # arguments cut short: GARBAGE_ARGS
    (call(5, CORE_PROGRAM, 1, 11, struct.pack(">IIIII", 1, 0, 0, 8, 0xFFFFFFF0)), (5, 0, 4)),  # data longer than the record
    (call(6, CORE_PROGRAM, 1, 0, rpc_version=3), (6, 1, 0)),  # another RPC version: RPC_MISMATCH
])
def test_malformed_calls_get_the_standard_answers_and_the_connection_serves_on(server, message, expect):
    sock = socket.create_connection(("127.0.0.1", server.core_port), timeout=10)
    try:
        # In two fragments, the first split across sends: the record is whole only at the end.
        sock.sendall(record(message[:10], last=False)[:7])
        sock.sendall(record(message[:10], last=False)[7:] + record(message[10:]))
        assert accept_status(reply(sock)) == expect
        sock.sendall(record(call(9, CORE_PROGRAM, 1, 0)))
        assert accept_status(reply(sock)) == (9, 0, 0)
    finally:
        sock.close()


def test_a_bounded_stream_of_malformed_records_closes_only_its_own_connections(server):
    rng = random.Random(4183)
    good = instr()
    closed = answered = 0
    for round_ in range(200):
        sock = socket.create_connection(("127.0.0.1", rng.choice([server.core_port, 111])), timeout=10)
        kind = rng.randrange(4)
        if kind == 0:  # a header claiming more than any record may hold
            data = struct.pack(">I", 0x80000000 | rng.randrange(1 << 24, 1 << 31))
        elif kind == 1:  # bytes that are no call
            data = record(bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40))))
        elif kind == 2:  # a call whose arguments are noise
            data = record(call(round_, CORE_PROGRAM, 1, rng.randrange(10, 27),
                               bytes(rng.randrange(256) for _ in range(rng.randrange(0, 64)))))
        else:  # a whole call cut at a random byte, then the end of the stream
            whole = record(call(round_, CORE_PROGRAM, 1, 10, struct.pack(">IIII", 1, 0, 0, 5) + b"inst0\0\0\0"))
            data = whole[:rng.randrange(1, len(whole))]
        sock.sendall(data)
        sock.shutdown(socket.SHUT_WR)
        got = reply(sock)
        if got is None:
            closed += 1
        else:
            answered += 1
        sock.close()
        if round_ % 50 == 0:
            assert good.query("*IDN?") == idn()
    assert closed and answered
    assert good.query("*IDN?") == idn()
    good.close()
    raw = Raw(server.port)
    assert raw.query("*IDN?") == idn()
    raw.close()
