"""qv4183-server --http: the LXI identification document checked field by
field against *IDN?, the welcome page as headless Chromium shows it (with a
screenshot in the build tree), beside a raw-socket client that holds the
lock, and a bounded stream of malformed HTTP requests. Servers listen on
127.0.0.1 at ports the system chose."""

import os
import pathlib
import random
import re
import socket
import subprocess
import sys
import urllib.error
import urllib.request
import xml.etree.ElementTree as ElementTree

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "support"))
from web_server import WebServer  # noqa: E402

OUTPUT = pathlib.Path(os.environ.get("QV_TEST_OUTPUT", "."))
LXI = "{http://www.lxistandard.org/InstrumentIdentification/1.0}"


class Server(WebServer):
    def get(self, path, headers=None):
        request = urllib.request.Request(self.web + path.lstrip("/"), headers=headers or {})
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.status, response.headers.get("Content-Type"), response.read().decode()


@pytest.fixture
def server(tmp_path):
    s = Server(tmp_path)
    yield s
    assert "stopped" in s.stop()


class Raw:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.file = self.sock.makefile("rb")

    def query(self, message):
        self.sock.sendall(message.encode() + b"\n")
        return self.file.readline().decode().rstrip("\n")

    def close(self):
        self.file.close()
        self.sock.close()


def test_the_identification_document_says_what_idn_says(server):
    raw = Raw(server.port)
    manufacturer, model, serial, firmware = raw.query("*IDN?").split(",")
    raw.close()
    status, kind, text = server.get("/lxi/identification")
    assert status == 200 and kind.startswith("text/xml")
    root = ElementTree.fromstring(text)
    assert root.tag == LXI + "LXIDevice"
    fields = {name: root.findtext(LXI + name) for name in ("Manufacturer", "Model", "SerialNumber", "FirmwareRevision")}
    assert fields == {"Manufacturer": manufacturer, "Model": model, "SerialNumber": serial,
                      "FirmwareRevision": firmware}
    interface = root.find(LXI + "Interface")
    assert interface.findtext(LXI + "Hostname") == socket.gethostname()
    addresses = [a.text for a in interface.findall(LXI + "InstrumentAddressString")]
    assert addresses == ["TCPIP::127.0.0.1::%d::SOCKET" % server.port]  # no VXI-11 asked for
    assert root.findtext(LXI + "IdentificationURL") == server.web + "lxi/identification"


@pytest.mark.parametrize("path, method, status", [
    ("/nothing", "GET", 404),
    ("/lxi/identification/", "GET", 404),
    ("/", "POST", 404),
    ("/lxi/identification", "DELETE", 404),
])
def test_other_paths_and_methods_are_refused(server, path, method, status):
    request = urllib.request.Request(server.web + path.lstrip("/"), method=method, data=b"" if method == "POST" else None)
    with pytest.raises(urllib.error.HTTPError) as e:
        urllib.request.urlopen(request, timeout=30)
    assert e.value.code == status


def chromium(url, *arguments):
    return subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                           "--user-data-dir=/tmp/qv4183-chromium-%d" % os.getpid(), *arguments, url],
                          capture_output=True, text=True, timeout=120)


def test_chromium_shows_the_welcome_page_with_the_check_the_lock_and_the_addresses(server):
    page = chromium(server.web, "--dump-dom").stdout
    assert '<td id="idn">' + "QV4183,qv4183-server,0," in page
    assert '<td id="check">a board answers</td>' in page
    assert '<td id="lock">nobody holds it</td>' in page
    assert "TCPIP::127.0.0.1::%d::SOCKET" % server.port in page
    assert "qv4183ctl --remote 127.0.0.1:%d" % server.port in page
    OUTPUT.mkdir(parents=True, exist_ok=True)
    shot = OUTPUT / "welcome-page.png"
    shot.unlink(missing_ok=True)
    chromium(server.web, "--screenshot=%s" % shot, "--window-size=1000,700")
    assert shot.stat().st_size > 1000
    # A raw client holds the lock: the page names it, and the check (which writes) does not run.
    raw = Raw(server.port)
    assert raw.query("SYST:LOCK:REQ?") == "1"
    owner = raw.query("SYST:LOCK:OWN?").strip('"')
    page = chromium(server.web, "--dump-dom").stdout
    assert '<td id="lock">held by %s</td>' % owner in page
    assert re.search(r'<td id="check">not run: -203,[^<]*locked by', page), page
    raw.close()


def test_with_a_secret_the_page_runs_no_check_and_a_host_header_cannot_inject(tmp_path):
    secret = tmp_path / "secret"
    secret.write_text("a long enough secret\n")
    secret.chmod(0o600)
    s = Server(tmp_path, "--secret-file", str(secret), "--http-host", "bench-pc")
    try:
        # A Host that names no name of this server is refused, and not echoed.
        with pytest.raises(urllib.error.HTTPError) as refused:
            s.get("/", {"Host": "<script>alert(1)</script>"})
        assert refused.value.code == 421 and b"<script>" not in refused.value.read()
        assert 'refused a request for Host "<script>alert(1)</script>"' in s.text()
        status, kind, page = s.get("/")
        assert status == 200 and kind.startswith("text/html")
        assert "TCPIP::127.0.0.1::" in page
        assert "not run here: the board check is for clients that sent the secret" in page
        assert "--secret-file FILE" in page
        _, _, page = s.get("/", {"Host": "bench-pc"})
        assert "TCPIP::bench-pc::%d::SOCKET" % s.port in page
    finally:
        s.stop()


def test_a_bounded_stream_of_malformed_requests_leaves_the_pages_served(server):
    rng = random.Random(4183)
    port = int(server.web.rsplit(":", 1)[1].strip("/"))
    samples = [
        b"GET / HTTP/1.1\r\nHost: " + b"a" * 100000 + b"\r\n\r\n",
        b"GET /" + b"x" * 100000 + b" HTTP/1.1\r\n\r\n",
        b"\x00\x01\x02\xff\r\n\r\n",
        b"GET / HTTP/9.9\r\n\r\n",
        b"POST /lxi/identification HTTP/1.1\r\nContent-Length: 99999999\r\n\r\nabc",
        b"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        b"GET /%00%ff/../lxi/identification HTTP/1.1\r\n\r\n",
    ]
    for round_ in range(150):
        data = samples[round_ % len(samples)] if round_ < len(samples) else bytes(
            rng.randrange(256) for _ in range(rng.randrange(1, 300)))
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        try:
            sock.sendall(data)
            sock.shutdown(socket.SHUT_WR)
            sock.settimeout(5)
            while sock.recv(65536):
                pass
        except OSError:
            pass  # closed on us: fine
        finally:
            sock.close()
    status, _, text = server.get("/lxi/identification")
    assert status == 200 and "<Manufacturer>QV4183</Manufacturer>" in text
    raw = Raw(server.port)
    assert raw.query("*IDN?").startswith("QV4183,")
    raw.close()
