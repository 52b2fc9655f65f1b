"""The web panel's own cost, in headless Chromium against qv4183-server
--simulate --http (the usual delay count, so the actions take their real
waits on the simulated board):

- a button's round trip, click to result shown (HexData Get), above the same
  SCPI query sent by a raw socket client: target < 20 ms;
- Read All from the register map page (31 reads, one message) against the
  same message from a raw socket client: target at most 1.05 times it.

(8 pages open during an SMEM save: bench/web_figures.py.)

The page's action and its yardstick alternate in one process, round after
round; the yardstick is timed twice a round, and the spread between the two
is the noise floor printed beside each figure. The page times itself from
the click to the result on screen (performance.now in the page), so the
WebDriver's own round trips are not counted.

Usage: web_figures.py QV4183_SERVER     (exit 1 when a target is missed)
"""

import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ROUNDS = 15
TARGET_MS = 20.0
TARGET_RATIO = 1.05
READ_ALL = ";".join(":REGister:VALue? %d" % a for a in range(32) if a != 0x0F)

# Clicks `id` and resolves with the milliseconds until the page has shown
# the action's result (its done count moves on).
CLICK = """
const [id, done] = [arguments[0], arguments[arguments.length - 1]];
const body = document.body;
const before = Number(body.dataset.done || 0);
const start = performance.now();
const seen = new MutationObserver(() => {
  if (Number(body.dataset.done || 0) > before && body.dataset.busy !== "yes") {
    seen.disconnect();
    done(performance.now() - start);
  }
});
seen.observe(body, {attributes: true});
document.getElementById(id).click();
"""


class Raw:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.file = self.sock.makefile("rb")

    def ms(self, message):
        start = time.perf_counter()
        self.sock.sendall(message.encode() + b"\n")
        self.file.readline()
        return (time.perf_counter() - start) * 1e3


def spread(values, unit):
    return f"min {min(values):.2f} / median {statistics.median(values):.2f} / max {max(values):.2f} {unit}"


def main():
    server_binary = sys.argv[1] if len(sys.argv) > 1 else "qv4183-server"
    log = tempfile.NamedTemporaryFile("w+", suffix=".log")
    server = subprocess.Popen([server_binary, "--simulate", "--listen", "127.0.0.1:0", "--http", "0"],
                              stderr=log, stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while "serving" not in open(log.name).read():
        if server.poll() is not None or time.monotonic() > deadline:
            sys.exit("web page figures: the server did not start: " + open(log.name).read())
        time.sleep(0.01)
    text = open(log.name).read()
    port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", text).group(1))
    panel = re.search(r"web pages on (http://127\.0\.0\.1:\d+/)", text).group(1) + "panel/"
    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--window-size=1366,768"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(120)
    raw = Raw(port)
    try:
        driver.get(panel)
        deadline = time.monotonic() + 30
        while driver.execute_script("return document.body.dataset.connected") != "yes":
            if time.monotonic() > deadline:
                sys.exit("web page figures: the page did not connect")
            time.sleep(0.01)
        driver.execute_script("document.getElementById('txtRegisterAddr').value = '1F'")
        figures = []
        for caption, button, message, own in [
            ("HexData Get, click to the value shown", "cmdReadAnyReg", "REGister:VALue? 31", "difference"),
            ("Read All, click to the table filled", "cmdReadAll", READ_ALL, "ratio"),
        ]:
            driver.execute_async_script(CLICK, button)  # warm up both
            raw.ms(message)
            results, below, noise = [], [], []
            for _ in range(ROUNDS):
                first = raw.ms(message)
                page = driver.execute_async_script(CLICK, button)
                second = raw.ms(message)
                base = (first + second) / 2
                results.append(page - base if own == "difference" else page / base)
                below.append(base)
                noise.append(abs(first - second))
            figures.append((caption, own, results, below, noise))
    finally:
        driver.quit()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)

    missed = []
    print(f"web panel in headless Chromium (simulated board, the usual delay count), {ROUNDS} rounds, "
          f"alternating with the same message from a raw socket client")
    for caption, own, results, below, noise in figures:
        print(f"{caption}:")
        print(f"  raw socket client alone: {spread(below, 'ms')}")
        print(f"  noise floor (the raw client timed twice a round, difference): {spread(noise, 'ms')}")
        median = statistics.median(results)
        if own == "difference":
            met = median < TARGET_MS
            line = f"  the page's own cost above it: {spread(results, 'ms')} (target median < {TARGET_MS:g} ms: "
        else:
            met = median <= TARGET_RATIO
            line = f"  the page's time over it: {spread(results, 'x')} (target median <= {TARGET_RATIO:g}x: "
        line += ("met" if met else "missed") + ")"
        print(line)
        if not met:
            missed.append(caption + line)
    print("web page figures: every target met" if not missed else "web page figures: missed: " + "; ".join(missed))
    sys.exit(1 if missed else 0)


main()
