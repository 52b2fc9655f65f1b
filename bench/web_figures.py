"""The panel door's cost to the board: an SMEM save (MEMory:SMEM:DATA? 1,132
at the usual delay count, from a raw-socket client) with 8 panel pages open
on the same board, each receiving every event (the journal, the port
operations), against the same save with no page open, in turns within one
run; and a page's Load File into SMEM (the file uploaded, read by the
server and written a location a unit) against the raw socket's one-unit
MEMory:SMEM:LOAD? of the same values, in turns. Prints min/median/max of
each, the noise floor (the yardstick timed twice a round), the target and
met or missed; exits 1 on a miss."""

import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import websocket

SERVER = os.environ.get("QV4183_SERVER", "build-bench/bin/qv4183-server")
PAGES = 8
RUNS = 7


class Served:
    def __init__(self):
        self.log = tempfile.NamedTemporaryFile("w+", prefix="qv-web-bench-", suffix=".log")
        self.process = subprocess.Popen([SERVER, "--simulate", "--listen", "127.0.0.1:0", "--http", "0"],
                                        stderr=self.log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            text = open(self.log.name).read()
            if "serving" in text:
                break
            if self.process.poll() is not None or time.monotonic() > deadline:
                sys.exit("web figures: the server did not start:\n" + text)
            time.sleep(0.05)
        self.port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", text).group(1))
        self.http = int(re.search(r"web pages on http://127\.0\.0\.1:(\d+)/", text).group(1))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=60)


class Pages:
    """PAGES sockets, each read to the end by a thread of its own."""

    def __init__(self, http):
        self.sockets = [websocket.create_connection("ws://127.0.0.1:%d/panel/ws" % http,
                                                    origin="http://127.0.0.1:%d" % http, timeout=60)
                        for _ in range(PAGES)]
        self.counts = [0] * PAGES
        for s in self.sockets:
            assert "hello" in json.loads(s.recv())
        self.threads = [threading.Thread(target=self.read, args=(i,), daemon=True) for i in range(PAGES)]
        for t in self.threads:
            t.start()

    def read(self, i):
        try:
            while True:
                frame = self.sockets[i].recv()
                if not frame:
                    return
                self.counts[i] += len(frame)
        except (websocket.WebSocketException, OSError):
            return

    def close(self):
        for s in self.sockets:
            s.close()
        for t in self.threads:
            t.join(timeout=30)


class Raw:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.file = self.sock.makefile("rb")

    def save(self):
        start = time.monotonic()
        self.sock.sendall(b"MEMory:SMEM:DATA? 1,132\n")
        answer = self.file.readline()
        took = time.monotonic() - start
        assert answer.count(b",") == 131, answer[:80]
        return took


LOAD_VALUES = [(k * 7) % 256 for k in range(132)]


def raw_load(raw):
    start = time.monotonic()
    raw.sock.sendall(("MEMory:SMEM:LOAD? \"bench.txt\"," + ",".join(map(str, LOAD_VALUES)) + "\n").encode())
    answer = raw.file.readline()
    took = time.monotonic() - start
    assert answer == b"132\n", answer
    return took


def page_load(page, number):
    text = "".join(" %d \r\n" % v for v in LOAD_VALUES)
    start = time.monotonic()
    page.send(json.dumps({"id": number, "csrf": page.csrf, "upload": {
        "header": "MEMory:SMEM:LOAD?", "name": "bench.txt", "text": text}}))
    while True:
        frame = json.loads(page.recv())
        if frame.get("id") == number and "reply" in frame:
            break
    took = time.monotonic() - start
    assert frame["file"]["values"] == LOAD_VALUES and "message" not in frame, frame
    return took


def load_figure(served):
    """The page's load in units against the raw socket's one unit."""
    raw = Raw(served.port)
    page = websocket.create_connection("ws://127.0.0.1:%d/panel/ws" % served.http,
                                       origin="http://127.0.0.1:%d" % served.http, timeout=120)
    page.csrf = json.loads(page.recv())["hello"]["csrf"]
    raw_load(raw)
    page_load(page, 0)
    yard, web, noise, ratio = [], [], [], []
    for run in range(RUNS):
        a = raw_load(raw)
        b = page_load(page, run + 1)
        c = raw_load(raw)
        yardstick = (a + c) / 2
        yard.append(yardstick)
        web.append(b)
        noise.append(abs(a - c) / yardstick)
        ratio.append(b / yardstick)
    page.close()
    print("SMEM load, raw socket's MEMory:SMEM:LOAD? (one unit): min %.3f / median %.3f / max %.3f s" % spread(yard))
    print("SMEM load, a page's upload (132 units): min %.3f / median %.3f / max %.3f s" % spread(web))
    print("noise floor (the raw load timed twice a round, |difference| / mean): "
          "min %.4f / median %.4f / max %.4f" % spread(noise))
    median = statistics.median(ratio)
    met = median <= 1.02
    print("a page's SMEM load a location a unit against the one-unit load (median ratio): %.4fx "
          "(target <= 1.02x: %s)" % (median, "met" if met else "missed"))
    return met


def spread(values):
    return min(values), statistics.median(values), max(values)


def main():
    served = Served()
    try:
        raw = Raw(served.port)
        raw.save()
        alone, again, with_pages, noise, ratio, received = [], [], [], [], [], []
        for _ in range(RUNS):
            a = raw.save()
            pages = Pages(served.http)
            b = raw.save()
            # The last events of the save reach every page before they close.
            time.sleep(0.3)
            received.append(min(pages.counts))
            pages.close()
            c = raw.save()
            yardstick = (a + c) / 2
            alone.append(yardstick)
            with_pages.append(b)
            noise.append(abs(a - c) / yardstick)
            ratio.append(b / yardstick)
        print("web figures (%d cores, %d pages)" % (os.cpu_count(), PAGES))
        print("SMEM save, no page open: min %.3f / median %.3f / max %.3f s" % spread(alone))
        print("SMEM save, %d pages open: min %.3f / median %.3f / max %.3f s" % ((PAGES,) + spread(with_pages)))
        print("noise floor (the save with no page timed twice a round, |difference| / mean): "
              "min %.4f / median %.4f / max %.4f" % spread(noise))
        print("bytes each page received during a save: min %d / median %d / max %d" % spread(received))
        print("ratio: min %.4f / median %.4f / max %.4f over %d runs" % (spread(ratio) + (RUNS,)))
        median = statistics.median(ratio)
        met = median < 1.05 and min(received) > 0
        print("SMEM save with %d panel pages open against none (median ratio): %.4fx (target < 1.05x: %s)"
              % (PAGES, median, "met" if met else "missed"))
        loaded = load_figure(served)
        if not met:
            print("web figures: missed: the pages' cost to a save")
        if not loaded:
            print("web figures: missed: a page's load in units")
        if not (met and loaded):
            return 1
        print("web figures: every target met")
        return 0
    finally:
        served.stop()


if __name__ == "__main__":
    sys.exit(main())
