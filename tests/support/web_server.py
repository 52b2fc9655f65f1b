"""qv4183-server --simulate with its web pages, for the web tests: started on
127.0.0.1 at ports the system chose, read back from its log, stopped with
SIGTERM and checked to exit cleanly."""

import contextlib
import os
import re
import signal
import subprocess
import time

from server_stop import stop

SERVER = os.environ.get("QV4183_SERVER", "qv4183-server")


class WebServer:
    """One server. `port` is its SCPI socket, `http_port` its web door;
    `origin` is what a page of it sends as Origin ("http://127.0.0.1:N"),
    `web` its welcome page and `panel` the panel. With trace=True the port
    operations go to the file `trace`."""

    def __init__(self, tmp_path, *options, delay="1", trace=False):
        stamp = time.monotonic_ns()
        self.log_path = tmp_path / ("server-%d.log" % stamp)
        self.trace = tmp_path / ("server-trace-%d.txt" % stamp) if trace else None
        traced = ["--trace", str(self.trace)] if trace else []
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([SERVER, "--simulate", "--delay", delay, "--listen", "127.0.0.1:0",
                                         "--http", "0", *traced, *options],
                                        stderr=self.log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while "serving" not in self.text():
            assert self.process.poll() is None, self.text()
            assert time.monotonic() < deadline, self.text()
            time.sleep(0.01)
        text = self.text()
        self.port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", text).group(1))
        match = re.search(r"web pages on (https?)://127\.0\.0\.1:(\d+)/", text)
        self.scheme, self.http_port = match.group(1), int(match.group(2))
        self.origin = "%s://127.0.0.1:%d" % (self.scheme, self.http_port)
        self.web = self.origin + "/"
        self.panel = self.web + "panel/"

    def text(self):
        """What the server has logged so far."""
        return self.log_path.read_text()

    @contextlib.contextmanager
    def held(self):
        """The server stopped (SIGSTOP) for the block and let go after it: what
        a page sends meanwhile waits in its socket, read once it runs on, so a
        test does not race the board."""
        self.process.send_signal(signal.SIGSTOP)
        try:
            yield
        finally:
            self.process.send_signal(signal.SIGCONT)

    def wait_for_unread_input(self, timeout=30):
        """While held: until bytes a client sent wait unread at the web door."""
        deadline = time.monotonic() + timeout
        while True:
            listing = subprocess.run(["ss", "-Htn", "state", "established", "( sport = :%d )" % self.http_port],
                                     capture_output=True, text=True, check=True).stdout
            if any(int(line.split()[0]) > 0 for line in listing.splitlines()):
                return
            assert time.monotonic() < deadline, "nothing came to the web door: " + listing
            time.sleep(0.01)

    def stop(self):
        """Stops the server (if it still runs) and returns its whole log."""
        if self.process.poll() is None:
            assert stop(self.process, self.text) == 0, self.text()
        if not self.log.closed:
            self.log.close()
        return self.text()
