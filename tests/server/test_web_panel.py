"""qv4183-server --http: the panel's door. Its WebSocket at /panel/ws
beside raw-socket clients on one board (the journal, the lock, cancel and
disconnect), the login with the server's secret (back-off, cookie flags,
CSRF, Origin), the limits on requests and frames, TLS with a certificate
made here by openssl, the fixed set of files, and a bounded stream of
malformed frames. Servers listen on 127.0.0.1 at ports the system chose."""

import http.client
import json
import os
import pathlib
import random
import re
import socket
import ssl
import struct
import subprocess
import sys
import time

import pytest
import requests
import websocket

sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "support"))
from raw_scpi import Raw  # noqa: E402  (tests/support's raw-socket client)
from web_server import SERVER, WebServer  # noqa: E402

SECRET = "a long enough secret for the panel"
CTL = os.environ.get("QV4183CTL", "qv4183ctl")


class Server(WebServer):
    def socket(self, cookie=None, origin=None, **options):
        scheme = "wss" if self.scheme == "https" else "ws"
        return Page(websocket.create_connection(
            "%s://127.0.0.1:%d/panel/ws" % (scheme, self.http_port), timeout=20,
            origin=origin or self.origin, cookie=cookie, **options))


class Page:
    """A panel page's socket: frames in, replies and events sorted out."""

    def __init__(self, ws):
        self.ws = ws
        self.events = []
        self.hello = json.loads(ws.recv())["hello"]
        self.csrf = self.hello["csrf"]
        self.next_id = 1

    def frame(self):
        return json.loads(self.ws.recv())

    def send(self, **fields):
        fields.setdefault("csrf", self.csrf)
        if "id" not in fields:
            fields["id"] = self.next_id
            self.next_id += 1
        self.ws.send(json.dumps(fields))
        return fields["id"]

    def answer(self, id):
        """The answer for `id` (a reply, an error, a file read); events and progress meanwhile are kept."""
        while True:
            f = self.frame()
            if f.get("id") == id and ("reply" in f or "error" in f or "file" in f):
                return f
            self.events.append(f)

    def query(self, scpi):
        f = self.answer(self.send(scpi=scpi))
        assert "reply" in f, f
        return f["reply"]

    def journal(self):
        return [e for f in self.events if f.get("event") == "journal" for e in f["entries"]]

    def wait_event(self, test):
        for f in self.events:
            if test(f):
                return f
        while True:
            f = self.frame()
            self.events.append(f)
            if test(f):
                return f

    def closed(self):
        """Whether the server closes the socket (a close frame, or the connection ends)."""
        try:
            while True:
                f = self.ws.recv()
                if not f:
                    return True
                self.events.append(json.loads(f))
        except (websocket.WebSocketException, OSError):
            return True

    def close_code(self):
        """The code of the server's close frame; None when the connection ended without one."""
        try:
            while True:
                frame = self.ws.recv_frame()
                if frame.opcode == websocket.ABNF.OPCODE_CLOSE:
                    return int.from_bytes(frame.data[:2], "big") if len(frame.data) >= 2 else None
                if frame.opcode == websocket.ABNF.OPCODE_TEXT:
                    self.events.append(json.loads(frame.data))
        except (websocket.WebSocketConnectionClosedException, ConnectionResetError, BrokenPipeError):
            return None

    def close(self):
        self.ws.close()


def journal_lines(raw, since=1):
    lines = raw.block("SYST:JOUR? %d" % since).split("\n")
    assert lines.pop() == ""
    return lines[0], [l.split("\t") for l in lines[1:]]


@pytest.fixture
def server(tmp_path):
    s = Server(tmp_path)
    yield s
    assert "stopped" in s.stop()


@pytest.fixture
def secret_file(tmp_path):
    f = tmp_path / "secret"
    f.write_text(SECRET + "\n")
    f.chmod(0o600)
    return f


def test_two_pages_and_a_raw_client_work_on_one_board_in_turn(server):
    a, b = server.socket(), server.socket()
    raw = Raw(server.port, timeout=20)
    assert a.hello["peer"].startswith("web 127.0.0.1:") and a.hello["lock"] is None
    assert a.hello["login"] is False and a.hello["secured"] is False
    assert a.query("REG:VAL 31,17;VAL? 31") == "17"
    assert b.query("REG:VAL? 31") == "17"
    assert raw.query("REG:VAL? 31") == "17"
    # The raw client takes the lock: both pages hear who holds it, and a write from a page is refused.
    assert raw.query("SYST:LOCK:REQ?") == "1"
    holder = raw.query("SYST:LOCK:OWN?").strip('"')
    for page in (a, b):
        assert page.wait_event(lambda f: f.get("event") == "lock")["holder"] == holder
    assert a.query("REG:VAL 31,99") == ""
    assert a.query("SYST:ERR?").startswith("-203,")
    assert b.query("REG:VAL? 31") == "17", "the refused write did not happen"
    raw.send("SYST:LOCK:REL")
    assert a.wait_event(lambda f: f.get("event") == "lock" and f["holder"] is None)
    assert raw.query("REG:VAL 31,5;VAL? 31") == "5"
    # Every page saw every unit, its own marked, in the order they ran.
    want = [("a", "REG:VAL 31,17", ""), ("a", "VAL? 31", "17"), ("b", "REG:VAL? 31", "17"),
            ("raw", "REG:VAL? 31", "17"), ("a", "REG:VAL 31,99", "-203,"),
            ("b", "REG:VAL? 31", "17"), ("raw", "REG:VAL 31,5", ""), ("raw", "VAL? 31", "5")]
    peers = {"a": a.hello["peer"], "b": b.hello["peer"]}
    for page, me in ((a, "a"), (b, "b")):
        seen = page.wait_event(lambda f: False) if False else None
        while len(page.journal()) < len(want):
            page.events.append(page.frame())
        entries = page.journal()
        assert [e["seq"] for e in entries] == list(range(1, len(want) + 1))
        for e, (who, unit, response) in zip(entries, want):
            assert e["unit"] == unit and e["response"].startswith(response), e
            assert e["self"] == (who == me), e
            if who == "raw":
                assert e["peer"].startswith("127.0.0.1:"), e
            else:
                assert e["peer"] == peers[who], e
    # The raw client reads the same journal.
    head, lines = journal_lines(raw)
    assert head == "9\t0"
    assert [l[3] for l in lines] == [w[1] for w in want]
    assert [l[1] for l in lines] == ["1" if w[0] == "raw" else "0" for w in want]
    for page in (a, b):
        ops = [l for f in page.events if f.get("event") == "ops" for l in f["lines"]]
        page.close()
    raw.close()


def test_the_trace_of_units_from_a_page_equals_the_same_units_from_the_raw_socket(server):
    units = "REG:VAL 2,5;VAL? 2;:MEM:SMEM:VAL 3,44;:MEM:SMEM:VAL? 3;:MEM:SMEM:DATA? 1,4;:CAL:STAT?"
    page, raw = server.socket(), Raw(server.port, timeout=20)
    page.query("SYST:TRAC ON")
    reply = page.query(units)
    assert ";44;" in reply, reply
    trace_page = page.query("SYST:TRAC:DATA?")
    raw.send("SYST:TRAC ON")
    assert raw.query(units) == reply
    trace_raw = "#" + str(len(str(len(raw_text := raw.block("SYST:TRAC:DATA?"))))) + str(len(raw_text)) + raw_text
    assert trace_page == trace_raw
    assert trace_page.count("out 0x37a") > 100
    page.close()
    raw.close()


def test_a_bad_smem_load_from_a_page_is_refused_whole_with_nothing_sent(server):
    page = server.socket()
    assert page.query("MEM:SMEM:VAL 1,77;:MEM:SMEM:VAL? 1") == "77"
    page.query("SYST:TRAC ON")
    page.query("SYST:TRAC:DATA?")
    for load, error in [
        ("MEM:SMEM:LOAD? \"bad.txt\"," + ",".join(["9"] * 133), "-108,"),
        ("MEM:SMEM:LOAD? \"bad.txt\",#3133" + "\t" * 133, "-223,"),
        ("MEM:SMEM:LOAD? \"bad.txt\"," + ",".join(["9"] * 131 + ["99999"]), "-222,"),
        ("MEM:SMEM:LOAD? \"bad.txt\",#3132" + "\t" * 131, ""),  # the block ends short: refused at the door
    ]:
        f = page.answer(page.send(scpi=load))
        if error:
            assert f["reply"] == "", f
            assert page.query("SYST:ERR?").startswith(error), load[:40]
        else:
            assert "error" in f and "nothing of it ran" in f["error"], f
        assert page.query("SYST:TRAC:DATA?") == "#10", "no port operation for a refused file"
    assert page.query("MEM:SMEM:VAL? 1") == "77"
    page.close()


def test_cancel_ends_a_pages_queued_units_and_a_running_unit_ends_whole(server):
    page, raw = server.socket(), Raw(server.port, timeout=20)
    long = ";".join(["MEM:SMEM:DATA? 1,132"] * 2500)
    first = page.send(scpi=long)
    second = page.send(scpi="REG:VAL 31,42")
    page.send(cancel=True)
    one, two = page.answer(first), page.answer(second)
    assert one.get("cancelled") and two.get("cancelled"), (one, two)
    assert len(one["reply"].split(";")) < 2500
    assert raw.query("REG:VAL? 31") != "42", "the cancelled write never ran"
    head, lines = journal_lines(raw)
    assert all(l[3] != "REG:VAL 31,42" for l in lines)
    assert page.query("*OPC?") == "1", "the page goes on after a cancel"
    page.close()
    raw.close()


def test_a_page_that_goes_away_takes_its_queued_units_with_it(server):
    page, raw = server.socket(), Raw(server.port, timeout=20)
    page.send(scpi=";".join(["MEM:SMEM:DATA? 1,132"] * 2500))
    page.send(scpi="REG:VAL 31,43")
    page.ws.close()
    deadline = time.monotonic() + 20
    while "cancelled" not in server.text():
        assert time.monotonic() < deadline, server.text()
        time.sleep(0.05)
    assert raw.query("*OPC?") == "1"
    assert raw.query("REG:VAL? 31") != "43"
    raw.close()


def test_a_bounded_stream_of_malformed_frames_gets_clear_errors_and_no_crash(server):
    page = server.socket()
    rng = random.Random(4183)
    pieces = ['{', '}', '"id"', ':', '1', '-1', '1e400', '"x"', ',', 'null', 'true', '[', ']',
              '"csrf"', '"scpi"', '"cancel"', '"%s"' % page.csrf, '"*IDN?"', '\\u0000', '"\\n"', ' ']
    frames = [
        "", "[]", "null", "3", '"text"', "{}", '{"id":1}', '{"id":"1","csrf":"%s","scpi":"*OPC?"}' % page.csrf,
        '{"id":1.5,"csrf":"%s","scpi":"*OPC?"}' % page.csrf, '{"id":1e300,"csrf":"%s","scpi":"*OPC?"}' % page.csrf,
        '{"id":1,"scpi":"*OPC?"}', '{"id":1,"csrf":5,"scpi":"*OPC?"}', '{"id":1,"csrf":"%s"}' % page.csrf,
        '{"id":1,"csrf":"%s","scpi":5}' % page.csrf, '{"id":1,"csrf":"%s","cancel":1}' % page.csrf,
        '{"id":1,"csrf":"%s","scpi":"*OPC?","cancel":true}' % page.csrf,
        '{"id":1,"csrf":"%s","scpi":"*OPC?","extra":1}' % page.csrf,
        '{"id":1,"csrf":"%s","scpi":"*OPC?\\n*OPC?"}' % page.csrf,
        '{"id":1,"csrf":"%s","scpi":"MEM:SMEM:LOAD? \\"f\\",#9999999999"}' % page.csrf,
    ]
    frames += ["".join(rng.choice(pieces) for _ in range(rng.randint(1, 12))) for _ in range(300)]
    errors = 0
    for text in frames:
        page.ws.send(text)
        f = page.frame()
        while "event" in f or "progress" in f:
            f = page.frame()
        if "error" in f:
            errors += 1
            assert f["error"] and ("id" in f), f
        else:
            assert "reply" in f, (text, f)
    assert errors >= len(frames) - 40
    page.ws.send_binary(b"\x00\x01")
    assert "text frames only" in page.frame()["error"]
    assert page.query("*OPC?") == "1"
    assert server.process.poll() is None
    page.close()


def test_limits_on_frames_requests_and_connections(server):
    other, page = server.socket(), server.socket()
    # A frame beyond a file's megabyte closes the socket (1009); nothing of it ran. The server
    # may close while the frame still goes out: a broken or reset send is that refusal seen
    # early, and then the close frame may be lost with the connection.
    sent = True
    try:
        page.ws.send(json.dumps({"id": 1, "csrf": page.csrf, "scpi": "SYST:ERR? " + "x" * (1100 * 1024)}))
    except (BrokenPipeError, ConnectionResetError):
        sent = False
    code = page.close_code()
    assert code == 1009 or (code is None and not sent), (code, sent)
    assert all(f.get("id") != 1 for f in page.events)
    # The other page on the board goes on, and a new one is let in.
    assert other.query("*OPC?") == "1"
    new = server.socket()
    assert new.query("SYST:ERR?").startswith("0,")
    other.close()
    new.close()
    # A request with headers or a body beyond the limits is answered so, before it is read.
    for request, status in [
        (b"GET /panel/login.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + b"y" * 20000 + b"\r\n\r\n", b"431"),
        (b"POST /panel/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20000\r\n"
         b"Content-Type: application/x-www-form-urlencoded\r\n\r\nsecret=", b"413"),
        (b"POST /panel/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999999999999999\r\n\r\n", b"413"),
        (b"POST /panel/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n", b"400"),
        (b"POST /panel/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nContent-Length: 30\r\n\r\nabc",
         b"400"),
        (b"GET /panel/login.html HTTP/1.1\r\n\r\n", b"400"),
        (b"GET /panel/login.html HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: localhost\r\n\r\n", b"400"),
        (b"POST /panel/login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n8\r\nsecret=x\r\n0\r\n\r\n",
         b"411"),
    ]:
        c = socket.create_connection(("127.0.0.1", server.http_port), timeout=20)
        c.sendall(request)
        assert c.recv(12) == b"HTTP/1.1 " + status, request[:60]
        c.close()
    # More connections than the door takes: the next ones are closed at once. One address has
    # half of them at most; four addresses of the loopback net fill the rest.
    held = []

    def hold(source):
        c = socket.create_connection(("127.0.0.1", server.http_port), timeout=10, source_address=(source, 0))
        held.append(c)
        try:
            c.sendall(b"GET /panel/login.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            return c.recv(12) == b"HTTP/1.1 200"
        except (BrokenPipeError, ConnectionResetError):
            return False  # closed at once, before or while the request went out

    taken = {}
    for source in ["127.0.0.1", "127.0.0.2", "127.0.0.3"]:
        taken[source] = 0
        while taken[source] < 40 and hold(source):
            taken[source] += 1
    assert taken == {"127.0.0.1": 32, "127.0.0.2": 32, "127.0.0.3": 0}, taken
    assert "refused a connection from 127.0.0.1: 32 are open from it already" in server.text()
    assert "refused a connection: 64 are open already" in server.text()
    for s in held:
        s.close()
    # Room again once they have gone (the server sees them go in its own time).
    for attempt in range(200):
        try:
            if requests.get(server.origin + "/panel/login.html", timeout=20).status_code == 200:
                break
        except requests.exceptions.ConnectionError:
            time.sleep(0.05)
    else:
        pytest.fail("no room after the connections closed")


def upgrade_request(server, path="/panel/ws", origin=None, key=True, host=None, version="13"):
    return ("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: %s\r\nOrigin: %s\r\n%s\r\n"
            % (path, host or "127.0.0.1:%d" % server.http_port, version, origin or server.origin,
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" if key else "")).encode()


def exchange(server, request, then=b""):
    """Sends `request` (and `then` once an answer came) on a connection of its own and reads what
    comes until the server closes it, or 10 s pass: (bytes, whether the server closed)."""
    c = socket.create_connection(("127.0.0.1", server.http_port), timeout=10)
    c.sendall(request)
    got, closed = b"", False
    try:
        while True:
            chunk = c.recv(65536)
            if not chunk:
                closed = True
                break
            got += chunk
            if then and b"hello" in got:
                c.sendall(then)
                then = b""
    except (socket.timeout, ConnectionResetError):
        pass
    c.close()
    return got, closed


def test_every_way_a_connection_ends_frees_its_place(server):
    # Beyond the 64 the door takes, one at a time, ending in each way; the door must still serve.
    bad_frame = bytes([0x81 | 0x70, 0x80, 0, 0, 0, 0])  # reserved bits set: a protocol error
    ends = ["close frame", "FIN", "RST", "protocol error", "no Sec-WebSocket-Key"]
    for end in ends:
        for _ in range(70):
            if end == "no Sec-WebSocket-Key":
                got, closed = exchange(server, upgrade_request(server, key=False))
                assert got.startswith(b"HTTP/1.1 400 ") and got.count(b"HTTP/1.1") == 1 and closed, got
                continue
            page = server.socket()
            if end == "close frame":
                page.ws.close()
            elif end == "FIN":
                page.ws.sock.shutdown(socket.SHUT_RDWR)
                page.ws.sock.close()
            elif end == "RST":
                page.ws.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                page.ws.sock.close()
            else:
                page.ws.sock.sendall(bad_frame)
                assert page.close_code() == 1002, end
                page.ws.sock.close()
        r = requests.get(server.origin + "/panel/login.html", timeout=20)
        assert r.status_code == 200, end
    assert "open already" not in server.text()


def test_only_hosts_that_name_this_server_are_served(tmp_path):
    s = Server(tmp_path, "--http-host", "bench-pc.lab.example")
    try:
        port = s.http_port
        for host, status in [("127.0.0.1:%d" % port, 200), ("localhost:%d" % port, 200), ("LOCALHOST", 200),
                             ("127.0.0.1", 200), (socket.gethostname(), 200),
                             ("bench-pc.lab.example:%d" % port, 200),
                             ("evil.example:%d" % port, 421), ("evil.example", 421),
                             ("127.0.0.1:%d" % (port + 1 if port < 65535 else 1), 421),
                             ("bench-pc.lab.example.evil.example", 421), ("[::1]:%d" % port, 200)]:
            got, _ = exchange(s, b"GET /panel/login.html HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n"
                              % host.encode())
            assert got.startswith(b"HTTP/1.1 %d " % status), (host, got[:100])
        assert 'refused a request for Host "evil.example"' in s.text()
        # What a page of a site whose name now points here sends: no socket, nothing runs.
        got, closed = exchange(s, upgrade_request(s, host="evil.example:%d" % port,
                                                  origin="http://evil.example:%d" % port))
        assert got.startswith(b"HTTP/1.1 421 ") and got.count(b"HTTP/1.1") == 1 and closed, got
        # A name of this server, but a page of another one of its names: its Origin is not the Host.
        got, closed = exchange(s, upgrade_request(s, host="localhost:%d" % port, origin=s.origin))
        assert got.startswith(b"HTTP/1.1 403 ") and got.count(b"HTTP/1.1") == 1 and closed, got
        page = Server.socket(s, origin="http://localhost:%d" % port, host="localhost:%d" % port)
        assert page.query("*OPC?") == "1"
        page.close()
    finally:
        assert "stopped" in s.stop()


def test_the_socket_handshake_and_its_frames_follow_the_websocket_rules(server):
    # A refused upgrade gets one answer, nothing after it.
    for request, status in [(upgrade_request(server, origin="http://evil.example"), b"403"),
                            (upgrade_request(server, path="/"), b"400"),
                            (upgrade_request(server, key=False), b"400"),
                            (upgrade_request(server, version="8"), b"400")]:
        got, closed = exchange(server, request)
        assert got.startswith(b"HTTP/1.1 " + status) and got.count(b"HTTP/1.1") == 1 and closed, got
        assert b"101 Switching" not in got
    assert b"\r\nSec-WebSocket-Version: 13\r\n" in got  # the version it speaks
    # A peer's text in a refusal (its Origin, with a bare LF in it) stays in the text: no header of
    # its own reaches the answer's head.
    got, closed = exchange(server, upgrade_request(server, origin="http://evil.example\nSet-Cookie: x=1"))
    assert got.startswith(b"HTTP/1.1 403 ") and closed, got
    head, _, body = got.partition(b"\r\n\r\n")
    assert b"set-cookie" not in head.lower(), got
    assert b"evil.example\\x0ASet-Cookie" in body, got
    # An accepted one names the server's version and gives no CORS grant.
    got, _ = exchange(server, upgrade_request(server), b"\x88\x80\0\0\0\0")
    head = got[:got.index(b"\r\n\r\n")].decode()
    version = subprocess.run([SERVER, "--version"], capture_output=True, text=True).stdout.split()[-1]
    assert head.startswith("HTTP/1.1 101 ") and "\r\nServer: qv4183-server/%s\r\n" % version in head, head
    assert "access-control-" not in head.lower(), head
    # A client's frame that is not masked ends the connection with 1002 before it runs.
    other = server.socket()
    other.query("REG:VAL 29,7")
    frame = json.dumps({"id": 1, "csrf": "?", "scpi": "REG:VAL 29,123"}).encode()
    c = socket.create_connection(("127.0.0.1", server.http_port), timeout=10)
    c.sendall(upgrade_request(server))
    got = b""
    while b"hello" not in got:
        got += c.recv(65536)
    csrf = json.loads(got[got.index(b"{"):].decode())["hello"]["csrf"]
    frame = json.dumps({"id": 1, "csrf": csrf, "scpi": "REG:VAL 29,123"}).encode()
    c.sendall(bytes([0x81, len(frame)]) + frame)
    rest = b""
    while True:
        chunk = c.recv(65536)
        if not chunk:
            break
        rest += chunk
    c.close()
    assert rest[:4] == b"\x88" + bytes([len(rest) - 2]) + b"\x03\xea", rest  # close, 1002
    assert other.query("REG:VAL? 29") == "7"
    other.close()
    assert "device not open" not in server.text()


def answers(got):
    """The answers in `got`, one after another by their Content-Length: [(status, {name: [values]})]."""
    found = []
    while got:
        head, end, rest = got.partition(b"\r\n\r\n")
        assert end, "an answer's head without its end: %r" % got[:200]
        lines = head.decode("latin-1").split("\r\n")
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields.setdefault(name.strip().lower(), []).append(value.strip())
        found.append((int(lines[0].split()[1]), fields))
        got = rest[int(fields.get("content-length", ["0"])[0]):]
    return found


def test_http_11_framing_pipelining_and_connection_close(server):
    css = b"GET /panel/login.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    # Each time the server closes after an answer, that answer says so (Connection: close) and
    # is the last: a request sent behind it is not served. Pipelined requests end the connection
    # after the first answer.
    for what, request in [("two pipelined", css * 2), ("three pipelined", css * 3),
                          ("Connection: close", css.replace(b"\r\n\r\n", b"\r\nConnection: close\r\n\r\n")),
                          ("HTTP/1.0", b"GET /panel/login.css HTTP/1.0\r\n\r\n"),
                          ("a login behind a page", css + b"POST /panel/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 8\r\n\r\n"
                           b"secret=x")]:
        got, closed = exchange(server, request)
        assert closed, what
        found = answers(got)
        assert [status for status, _ in found] == [200], (what, found)
        assert found[0][1].get("connection") == ["close"], (what, found)
    # Keep-alive still keeps: two requests one after the other on one connection, neither
    # answer announcing a close.
    c = socket.create_connection(("127.0.0.1", server.http_port), timeout=10)
    for _ in range(2):
        c.sendall(css)
        got = b""
        while not answers_or_none(got):
            chunk = c.recv(65536)
            assert chunk, "a kept-alive connection closed"
            got += chunk
        (status, fields), = answers(got)
        assert status == 200 and "connection" not in fields, fields
    c.close()


def answers_or_none(got):
    """The whole answers in `got` so far ([] while the first is still coming)."""
    head, end, rest = got.partition(b"\r\n\r\n")
    if not end:
        return []
    length = [int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
              if line.lower().startswith(b"content-length:")]
    return answers(got) if length and len(rest) >= length[0] else []


def test_only_the_files_compiled_in_are_served_with_their_type_and_policy(server):
    r = requests.get(server.origin + "/panel/login.html", timeout=20)
    assert r.status_code == 200 and r.headers["Content-Type"] == "text/html; charset=utf-8"
    assert r.headers["X-Content-Type-Options"] == "nosniff"
    assert "script-src 'self'" in r.headers["Content-Security-Policy"]
    assert requests.get(server.origin + "/panel/login.css", timeout=20).headers["Content-Type"].startswith("text/css")
    for path in ["/panel/../../etc/passwd", "/panel/%2e%2e/%2e%2e/etc/passwd", "/panel/nothing.js",
                 "/panel/login.html/", "/panel//login.html", "/etc/passwd", "/panel/web/login.html"]:
        conn = http.client.HTTPConnection("127.0.0.1", server.http_port, timeout=20)
        conn.request("GET", path)
        response = conn.getresponse()
        assert response.status == 404, path
        assert b"root:" not in response.read()
        conn.close()
    assert requests.post(server.origin + "/panel/login.html", timeout=20).status_code == 405
    r = requests.get(server.origin + "/panel/ws", timeout=20)
    assert r.status_code == 400


def test_a_page_from_another_origin_or_another_path_gets_no_socket(server):
    for origin, path in [("http://evil.example", "/panel/ws"), ("null", "/panel/ws"),
                         ("http://127.0.0.1:1", "/panel/ws"), (server.origin, "/panel/login.html"),
                         (server.origin, "/")]:
        with pytest.raises(websocket.WebSocketException):
            ws = websocket.create_connection("ws://127.0.0.1:%d%s" % (server.http_port, path), timeout=10,
                                             origin=origin)
            ws.recv()
    assert server.socket().query("*OPC?") == "1"


def login(s, secret, source="127.0.0.1"):
    conn = http.client.HTTPConnection("127.0.0.1", s.http_port, timeout=20, source_address=(source, 0))
    conn.request("POST", "/panel/login", body="secret=" + requests.utils.quote(secret),
                 headers={"Content-Type": "application/x-www-form-urlencoded", "Origin": s.origin,
                          "Host": "127.0.0.1:%d" % s.http_port})
    r = conn.getresponse()
    body = r.read().decode()
    conn.close()
    return r, body


def test_a_login_with_the_secret_gives_a_session_whose_token_every_frame_carries(tmp_path, secret_file):
    # The address's wait outlasts the test: the requests below need not come within half a second.
    # Its end is http_door_test's, on a clock of its own.
    s = Server(tmp_path, "--secret-file", str(secret_file), "--secret-wait", "3600")
    try:
        r = requests.get(s.origin + "/panel/", allow_redirects=False, timeout=20)
        assert r.status_code == 303 and r.headers["Location"] == "/panel/login.html"
        with pytest.raises(websocket.WebSocketBadStatusException):
            s.socket()
        # A wrong secret: refused, and its address waits (other addresses do not).
        r, body = login(s, "wrong")
        assert r.status == 403 and "The secret is wrong. This address may try again in 3600 s." in body
        r, body = login(s, SECRET)
        assert r.status == 429 and 1 <= int(r.getheader("Retry-After")) <= 3600
        assert "A wrong secret came from this address: try again in" in body
        # The wait is the address's on every door: its raw-socket connections are refused meanwhile.
        raw = socket.create_connection(("127.0.0.1", s.port), timeout=20)
        assert raw.recv(10) == b""
        raw.close()
        r, body = login(s, SECRET, source="127.0.0.2")
        assert r.status == 303
        cookie = r.getheader("Set-Cookie")
        flags = [f.strip() for f in cookie.split(";")]
        assert re.fullmatch(r"qv_session=[0-9a-f]{32}", flags[0]), cookie
        assert {"HttpOnly", "SameSite=Strict", "Path=/panel"} <= set(flags) and "Secure" not in flags
        token = flags[0]
        page = s.socket(cookie=token)
        assert page.hello["login"] is True
        assert page.query("REG:VAL 31,3;VAL? 31") == "3"
        # Every frame carries the session's token; a wrong or missing one runs nothing.
        for csrf in ["", "0" * 32, None]:
            frame = {"id": 9, "scpi": "REG:VAL 31,4"}
            if csrf is not None:
                frame["csrf"] = csrf
            page.ws.send(json.dumps(frame))
            assert "csrf" in page.answer(9)["error"]
        assert page.query("REG:VAL? 31") == "3"
        # The session's page loads; a form from another origin cannot log out.
        assert requests.get(s.origin + "/panel/login.html", cookies={"qv_session": token[11:]}, timeout=20).ok
        r = requests.post(s.origin + "/panel/logout", data={"csrf": page.csrf}, timeout=20, allow_redirects=False,
                          headers={"Origin": "http://evil.example", "Cookie": token})
        assert r.status_code == 403
        r = requests.post(s.origin + "/panel/logout", data={"csrf": page.csrf}, timeout=20, allow_redirects=False,
                          headers={"Origin": s.origin, "Cookie": token})
        assert r.status_code == 303
        assert page.closed(), "the session's pages close with it"
        with pytest.raises(websocket.WebSocketBadStatusException):
            s.socket(cookie=token)
    finally:
        log = s.stop()
    assert SECRET not in log
    assert "wrong secret at the login: 127.0.0.1 waits 3600 s" in log


def test_tls_with_a_certificate_made_here(tmp_path, secret_file):
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                    str(cert), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    key.chmod(0o600)
    s = Server(tmp_path, "--secret-file", str(secret_file), "--http-cert", str(cert), "--http-key", str(key))
    try:
        assert s.scheme == "https"
        r = requests.get(s.origin + "/panel/login.html", verify=str(cert), timeout=20)
        assert r.status_code == 200
        r = requests.post(s.origin + "/panel/login", data={"secret": SECRET}, verify=str(cert), timeout=20,
                          allow_redirects=False, headers={"Origin": s.origin})
        assert r.status_code == 303
        cookie = r.headers["Set-Cookie"]
        assert "Secure" in [f.strip() for f in cookie.split(";")]
        page = s.socket(cookie=cookie.split(";")[0], sslopt={"ca_certs": str(cert)})
        assert page.hello["secured"] is True
        assert page.query("*OPC?") == "1"
        page.close()
        with pytest.raises(requests.exceptions.SSLError):
            requests.get(s.origin + "/panel/login.html", timeout=20)
    finally:
        s.stop()
    # A file that is no certificate or key is refused at start, saying which.
    (tmp_path / "junk.pem").write_text("not a certificate\n")
    other = tmp_path / "other.pem"
    subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                    str(other)], check=True, capture_output=True)
    for options, said in [(["--http-cert", str(tmp_path / "junk.pem"), "--http-key", str(key)], "not a PEM certificate"),
                          (["--http-cert", str(cert), "--http-key", str(tmp_path / "junk.pem")], "not an unencrypted PEM private key"),
                          (["--http-cert", str(cert), "--http-key", str(tmp_path / "none.pem")], "cannot read it"),
                          (["--http-cert", str(cert), "--http-key", str(other)], "not the private key of --http-cert"),
                          (["--http-cert", str(cert)], "go together")]:
        done = subprocess.run([SERVER, "--simulate", "--listen", "127.0.0.1:0", "--http", "0", *options],
                              capture_output=True, text=True, timeout=30)
        assert done.returncode != 0 and said in done.stderr, (options, done.stderr)


def test_sessions_are_limited_and_each_login_is_a_session_of_its_own(tmp_path, secret_file):
    s = Server(tmp_path, "--secret-file", str(secret_file))
    try:
        tokens = set()
        for _ in range(32):
            r, _ = login(s, SECRET)
            assert r.status == 303
            tokens.add(r.getheader("Set-Cookie").split(";")[0])
        assert len(tokens) == 32
        r, body = login(s, SECRET)
        assert r.status == 503 and "32 sessions are open already" in body
        # Each session opens a page; one logged out makes room for a new login.
        token = sorted(tokens)[0]
        page = s.socket(cookie=token)
        r = requests.post(s.origin + "/panel/logout", data={"csrf": page.csrf}, timeout=20, allow_redirects=False,
                          headers={"Origin": s.origin, "Cookie": token})
        assert r.status_code == 303 and "Max-Age=0" in r.headers["Set-Cookie"]
        r, _ = login(s, SECRET)
        assert r.status == 303
    finally:
        s.stop()


@pytest.mark.parametrize("options, said", [
    (["--http", "0.0.0.0:0"], "is not a loopback address: give --secret-file"),
    (["--http", "nowhere:0"], "not a numeric address"),
    (["--http", "127.0.0.1:99999"], "must be [ADDR:]PORT"),
    (["--http", "80x"], "must be [ADDR:]PORT"),
    (["--http-key", "k.pem", "--http-cert", "c.pem"], "go with --http"),
])
def test_web_options_that_cannot_serve_stop_the_start_saying_why(options, said):
    done = subprocess.run([SERVER, "--simulate", "--listen", "127.0.0.1:0", *options],
                          capture_output=True, text=True, timeout=30)
    assert done.returncode != 0 and said in done.stderr, done.stderr


def test_the_welcome_page_links_the_panel(server):
    page = requests.get(server.origin + "/", timeout=60).text
    assert '<a id="panel" href="/panel/">panel</a>' in page


# ---- Files uploaded by a page: read by the server with the row's own reader ----

def trace_ops(path):
    path = pathlib.Path(path)
    return [l for l in path.read_text().splitlines() if l and not l.startswith("#")] if path.exists() else []


def ctl_refusal(row, path):
    """What qv4183ctl says of the file at `path` for `row` (it sends nothing)."""
    run = subprocess.run([CTL, "--simulate", row, str(path)], capture_output=True, text=True, timeout=60)
    assert run.returncode == 2, run
    prefix = "qv4183ctl: %s: " % row
    line = run.stderr.splitlines()[0]
    assert line.startswith(prefix), run.stderr
    return line[len(prefix):]


def ctl_trace(tmp_path, lines, delay="1"):
    script = tmp_path / "script.txt"
    script.write_text("".join(line + "\n" for line in lines))
    trace = tmp_path / ("ctl-trace-%d.txt" % time.monotonic_ns())
    run = subprocess.run([CTL, "--simulate", "--delay", delay, "--trace", str(trace), "-f", str(script)],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode in (0, 1), run.stderr
    return trace_ops(trace)


# The commands that read a file, by the command line's names for them.
HEADERS = {"smem-load": "MEMory:SMEM:LOAD?", "smem-verify": "MEMory:SMEM:VERify?",
           "regs-load": "CONFig:LOAD?", "regs-verify": "CONFig:VERify?"}


def upload(page, row, path, parse_only=False):
    """Sends the file at `path` for qv4183ctl's `row` as a page does, named by its path."""
    file = {"header": HEADERS[row], "name": str(path), "text": path.read_bytes().decode()}
    return page.send(**{"parse" if parse_only else "upload": file})


def write(tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content.encode())
    return path


@pytest.fixture
def traced(tmp_path):
    s = Server(tmp_path, trace=True)
    yield s
    assert "stopped" in s.stop()


BAD_FILES = [
    ("smem-load", "number.txt", " 1 \r\n abc \r\n 3 \r\n"),
    ("smem-load", "long.txt", " 1 \r\n" + "9" * 70 + "\r\n"),
    ("smem-load", "range.txt", " 1 \r\n 40000 \r\n"),
    ("smem-load", "empty.txt", ""),
    ("smem-verify", "late.txt", " 1 \r\n" * 131 + " x \r\n"),
    ("regs-load", "twice.qvregs", "1e 44\n0x1E 45\n"),
    ("regs-load", "address.qvregs", "# header\n20 01\n"),
    ("regs-load", "lonely.qvregs", "1e\n"),
    ("regs-load", "skipped.qvregs", "# only what a configuration never writes\n0f 01\n15 00\n"),
    ("regs-verify", "value.qvregs", "1e 100\n"),
]


def test_a_bad_upload_gets_the_command_lines_message_and_nothing_is_sent(tmp_path, traced):
    page, raw = traced.socket(), Raw(traced.port)
    for row, name, content in BAD_FILES:
        path = write(tmp_path, name, content)
        for parse_only in (False, True):
            f = page.answer(upload(page, row, path, parse_only))
            assert f == {"id": f["id"], "error": ctl_refusal(row, path)}, (name, f)
    # Frames that name no command reading a file or carry a name no message can hold.
    for file, said in [
        ({"header": "REG:VAL", "name": "a", "text": "1e 44\n"}, "not a command that reads a file (MEMory:SMEM:LOAD?, "
         "MEMory:SMEM:VERify?, CONFig:LOAD?, CONFig:VERify?)"),
        ({"header": "MEM:SMEM:LOAD?", "name": "a\nMEM:SMEM:VAL 1,1", "text": " 1 \r\n"}, "the file's name holds a control character"),
        ({"header": "MEM:SMEM:LOAD?", "name": "a" * 256, "text": " 1 \r\n"}, "the file's name is longer than 255 bytes"),
        ({"header": "MEM:SMEM:LOAD?", "name": "a", "text": " 1 \r\n", "path": "/etc/passwd"}, 'unknown key "path" in "upload"'),
        ({"header": "MEM:SMEM:LOAD?", "name": "a"}, '"upload"\'s "text" must be a string'),
        ("smem.txt", '"upload" is an object'),
    ]:
        f = page.answer(page.send(upload=file))
        assert said in f["error"] and "reply" not in f, f
    assert page.query("*OPC?") == "1"
    head, lines = journal_lines(raw)
    assert lines == [] and trace_ops(traced.trace) == [], (lines, "nothing reached the board")
    page.close()
    raw.close()


def test_an_upload_drives_the_port_as_qv4183ctl_does_with_the_file_and_answers_what_it_read(tmp_path, traced):
    # Values beyond a byte are stored saturated, as the command line's load stores them.
    values = [(37 * k) % 300 - 5 for k in range(132)]
    smem = write(tmp_path, "smem.txt", "".join(" %d \r\n" % v for v in values))
    config = write(tmp_path, "config.qvregs", "# a configuration\n1e 44\n0x1F 0x55\n0f 03  # never written\n")
    page, other = traced.socket(), traced.socket()
    parsed = page.answer(upload(page, "smem-verify", smem, parse_only=True))
    assert parsed == {"id": parsed["id"], "file": {"values": values}}
    assert trace_ops(traced.trace) == [], "reading a file alone sends nothing"

    load = upload(page, "smem-load", smem)
    f = page.answer(load)
    assert f == {"id": load, "reply": "", "file": {"values": values}}, f
    progress = [e["progress"] for e in page.events if e.get("id") == load and "progress" in e]
    assert progress == [[k, 132] for k in range(1, 133)]
    f = page.answer(upload(page, "regs-load", config))
    assert f["reply"] == "2,0,0" and f["file"]["settings"] == [[0x1E, 0x44], [0x1F, 0x55]], f
    assert f["file"]["skipped"] == ['"%s", line 4: RegMemCtrl (0x0F) skipped: every write of it starts a memory '
                                    "or calibration command" % config], f
    f = page.answer(upload(page, "regs-verify", config))
    assert f["reply"] == "0", f
    assert page.query("MEM:SMEM:VAL? 2") == str(max(0, min(255, values[1])))

    assert trace_ops(traced.trace) == ctl_trace(tmp_path, [
        "smem-load %s" % smem, "regs-load %s" % config, "regs-verify %s" % config, "smem-read 2"])
    # Another page sees the load location by location, as it sees any client's writes.
    other.wait_event(lambda e: e.get("event") == "journal" and any(x["unit"].startswith("CONFig:VERify?") for x in e["entries"]))
    seen = [e["unit"] for e in other.journal() if e["unit"].startswith("MEMory:SMEM:VALue ")]
    assert seen == ["MEMory:SMEM:VALue %d,%d" % (k + 1, max(0, min(255, v))) for k, v in enumerate(values)]
    page.close()
    other.close()


def test_a_load_cancelled_halfway_says_how_much_was_written_and_stops_there(tmp_path):
    s = Server(tmp_path, delay="32767", trace=True)  # the usual delay: a load takes a while
    smem = write(tmp_path, "smem.txt", "".join(" %d \r\n" % (k % 200) for k in range(132)))
    page = s.socket()
    load = upload(page, "smem-load", smem)
    page.wait_event(lambda e: e.get("id") == load and e.get("progress", [0])[0] >= 3)
    page.send(cancel=True)
    f = page.answer(load)
    done = [e["progress"][0] for e in page.events if e.get("id") == load and "progress" in e][-1]
    assert f["cancelled"] and 3 <= done < 132, (f, done)
    assert f["message"] == "SMEM locations 1..%d were written, %d..132 were not." % (done, done + 1)
    raw = Raw(s.port)
    head, lines = journal_lines(raw)
    assert [l[3] for l in lines] == ["MEMory:SMEM:VALue %d,%d" % (k, (k - 1) % 200) for k in range(1, done + 1)]
    assert page.query("*OPC?") == "1", "the page goes on after the cancel"
    raw.close()
    page.close()
    assert "stopped" in s.stop()
    assert trace_ops(s.trace) == ctl_trace(
        tmp_path, ["smem-write %d %d" % (k, (k - 1) % 200) for k in range(1, done + 1)], delay="32767")


def test_another_clients_units_run_between_the_loads_locations_and_its_lock_stops_the_load(tmp_path):
    s = Server(tmp_path, delay="32767", trace=True)
    smem = write(tmp_path, "smem.txt", "".join(" %d \r\n" % (200 - k) for k in range(132)))
    page, raw = s.socket(), Raw(s.port)
    load = upload(page, "smem-load", smem)
    page.wait_event(lambda e: e.get("id") == load and e.get("progress", [0])[0] >= 2)
    # Answered while the load goes on, with what the load wrote there.
    assert raw.query("MEM:SMEM:VAL? 1") == "200"
    assert raw.query("SYST:LOCK:REQ?") == "1"
    f = page.answer(load)
    done = [e["progress"][0] for e in page.events if e.get("id") == load and "progress" in e][-1]
    assert "cancelled" not in f and 2 <= done < 132, (f, done)
    assert f["message"] == "SMEM locations 1..%d were written, %d..132 were not." % (done, done + 1)
    assert page.query("SYST:ERR?").startswith('-203,"Command protected; the board is locked by')
    head, lines = journal_lines(raw)
    units = [(l[2].startswith("web"), l[3], l[4]) for l in lines]
    read_at = units.index((False, "MEM:SMEM:VAL? 1", "200"))
    writes = [u for u in units if u[1].startswith("MEMory:SMEM:VALue")]
    assert [u[1] for u in writes] == ["MEMory:SMEM:VALue %d,%d" % (k, 201 - k) for k in range(1, done + 2)]
    assert writes[-1][2].startswith("-203,") and all(u[2] == "" for u in writes[:-1])
    assert 0 < read_at < units.index(writes[-1]), "the query ran between two of the load's locations"
    raw.query("SYST:LOCK:REL;*OPC?")
    raw.close()
    page.close()
    assert "stopped" in s.stop()
    before = sum(1 for u in units[:read_at] if u[1].startswith("MEMory:SMEM:VALue"))
    assert trace_ops(s.trace) == ctl_trace(tmp_path, ["smem-write %d %d" % (k, 201 - k) for k in range(1, before + 1)] +
                                         ["smem-read 1"] +
                                         ["smem-write %d %d" % (k, 201 - k) for k in range(before + 1, done + 1)],
                                         delay="32767")
