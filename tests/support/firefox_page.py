"""One headless Firefox (Debian's firefox-esr) for a Python test, through
puppeteer-core over WebDriver BiDi (firefox_bridge.cjs beside this file;
puppeteer-core where NODE_PATH says, as tools/setup.sh installs it)."""

import json
import os
import pathlib
import select
import subprocess

BRIDGE = pathlib.Path(__file__).with_name("firefox_bridge.cjs")
STEP = 90  # seconds one request may take before the test gives up on it


class FirefoxError(Exception):
    pass


class PageGone(FirefoxError):
    """A script met the page being left for another; asking again may work."""


class Firefox:
    def __init__(self, downloads, size=(1366, 768), zoom=1):
        options = {"downloads": str(downloads), "width": size[0], "height": size[1], "zoom": zoom}
        self.process = subprocess.Popen(["node", str(BRIDGE), json.dumps(options)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self._answer("starting Firefox")

    def _answer(self, what):
        ready, _, _ = select.select([self.process.stdout], [], [], STEP)
        if not ready:
            self.process.kill()
            raise FirefoxError("no answer from Firefox in %d s to %s" % (STEP, what))
        line = self.process.stdout.readline()
        if not line:
            raise FirefoxError("Firefox's bridge ended (exit %s) at %s" % (self.process.wait(), what))
        answer = json.loads(line)
        if "error" in answer:
            raise (PageGone if answer.get("navigating") else FirefoxError)("%s: %s" % (what, answer["error"]))
        return answer["ok"]

    def call(self, op, **fields):
        self.process.stdin.write(json.dumps(dict(fields, op=op)) + "\n")
        self.process.stdin.flush()
        return self._answer("%s %s" % (op, fields))

    def script(self, body, *args):
        """Runs `body` as a function's body with `args` as its arguments; its return value."""
        return self.call("script", body=body, args=list(args))

    def close(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write(json.dumps({"op": "close"}) + "\n")
                self.process.stdin.close()
                self.process.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def available():
    """Why Firefox cannot be driven here, or None when it can."""
    if not os.access(os.environ.get("QV_FIREFOX", "/usr/bin/firefox-esr"), os.X_OK):
        return "no firefox-esr (tools/setup.sh installs it)"
    found = subprocess.run(["node", "-e", "require.resolve('puppeteer-core')"], capture_output=True)
    if found.returncode != 0:
        return "no puppeteer-core on NODE_PATH (tools/setup.sh installs it)"
    return None
