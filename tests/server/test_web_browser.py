"""The web panel in a real browser against qv4183-server --simulate --http:
headless Chromium (Debian's chromium and chromium-driver through
python3-selenium), or with QV_BROWSER=firefox headless Firefox (Debian's
firefox-esr through puppeteer-core over WebDriver BiDi). Every panel, the
register map and the memory view clicked through, with the server's port
trace of the clicks equal, op for op, to the same actions run by qv4183ctl
--simulate -f, and no error on the page's console; two pages (one of each
browser in the Firefox run) and a qv4183ctl --remote client on one board; a
bad SMEM upload refused with nothing sent; the login; keyboard reach and
accessible names; screenshots at 100 % and 200 % in the build tree. Servers
listen on 127.0.0.1 at ports the system chose."""

import json
import os
import pathlib
import re
import socket
import subprocess
import sys

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "support"))
from firefox_page import Firefox, PageGone, available as firefox_missing  # noqa: E402
from web_server import WebServer  # noqa: E402

CTL = os.environ.get("QV4183CTL", "qv4183ctl")
OUTPUT = pathlib.Path(os.environ.get("QV_TEST_OUTPUT", "."))
BROWSER = os.environ.get("QV_BROWSER", "chromium")
WAIT = 60  # seconds a step may take before the test gives up on it


def trace_ops(path):
    return [line for line in pathlib.Path(path).read_text().splitlines() if line and not line.startswith("#")]


def Server(tmp_path, *options, delay="1"):
    return WebServer(tmp_path, *options, delay=delay, trace=True)


@pytest.fixture
def server(tmp_path):
    s = Server(tmp_path)
    yield s
    s.stop()


# Zoom as the browser's own: the page lays out in 1/zoom of the CSS pixels,
# each drawn zoom times as large; the height is what a 768 px screen leaves
# below the browser's own bars.
def zoomed(size, zoom):
    return int(size[0] / zoom), int((size[1] - 90) / zoom)


class Page:
    """One browser on the panel; each step waits for the page to say its
    action is done. The browser's own parts are the methods below `script`."""

    def start(self, url, connect):
        self.goto(url)
        if connect:
            self.until(lambda: self.data("connected") == "yes", "the page to connect")

    def until(self, test, what):
        WebDriverWait(None, WAIT, poll_frequency=0.01, ignored_exceptions=[PageGone]).until(
            lambda _: test(), "waiting for " + what)

    def data(self, key):
        # (No body while a page is being left for another.)
        return self.script("return (document.body && document.body.dataset[arguments[0]]) || ''", key)

    def value(self, id):
        return self.script("return document.getElementById(arguments[0]).value", id)

    def selected(self, id):
        return self.script("return document.getElementById(arguments[0]).checked", id)

    def has_class(self, selector, name):
        return self.script("return document.querySelector(arguments[0]).classList.contains(arguments[1])",
                           selector, name)

    def shown(self, selector):
        return self.script("const e = document.querySelector(arguments[0]);"
                           "return e.checkVisibility({visibilityProperty: true})", selector)

    def lit(self, id):
        return self.has_class("#" + id, "lit")

    def set_choice(self, id, value):
        """A <select>'s value, with the change the page hears."""
        self.script("const s = document.getElementById(arguments[0]); s.value = arguments[1];"
                    "s.dispatchEvent(new Event('change'))", id, value)

    def has_focus(self):
        return self.script("return document.hasFocus()")

    def active_id(self):
        """The focused control's id; '' when the focus is not in the page."""
        return self.script("return document.hasFocus() && document.activeElement ? document.activeElement.id : ''")

    def leave_focus(self):
        """The focus on no control, Tab's next stop the first one."""
        self.click_on("#top h1")
        self.script("if (document.activeElement) document.activeElement.blur()")

    def no_sideways_scroll(self):
        return self.script("return document.documentElement.scrollWidth <= document.documentElement.clientWidth")

    def click(self, id, wait=True):
        done = int(self.data("done") or 0)
        self.click_on("#" + id)
        if wait:
            self.until(lambda: int(self.data("done") or 0) > done and self.data("busy") != "yes", id + " to be done")

    def check(self, id, on=True):
        if self.selected(id) != on:
            self.click_on("#" + id)

    def upload(self, input_id, path, wait=True):
        done = int(self.data("done") or 0)
        self.choose_file("#" + input_id, path)
        if wait:
            self.until(lambda: int(self.data("done") or 0) > done and self.data("busy") != "yes", "the upload")

    def downloaded(self, name):
        path = self.downloads / name
        # Both browsers write beside the file until it is whole.
        self.until(lambda: path.exists() and path.stat().st_size > 0 and
                   not path.with_name(name + ".crdownload").exists() and
                   not path.with_name(name + ".part").exists(), name)
        return path.read_bytes()

    def select_register(self, address):
        self.click_on('#regTable tr[data-address="%d"]' % address)

    def register_row(self, address):
        return self.script("return [...document.querySelectorAll("
                           "'#regTable tr[data-address=\"' + arguments[0] + '\"] td')].map(c => c.innerText.trim())",
                           address)


class ChromiumPage(Page):
    def __init__(self, url, downloads, size=(1366, 768), zoom=1, connect=True):
        options = webdriver.ChromeOptions()
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                         "--window-size=%d,%d" % size,
                         "--disable-dev-shm-usage"]:
            options.add_argument(argument)
        options.binary_location = "/usr/bin/chromium"
        downloads.mkdir(parents=True, exist_ok=True)
        self.downloads = downloads
        options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                                  "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"browser": "SEVERE"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                                       options=options)
        if zoom != 1:
            width, height = zoomed(size, zoom)
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": zoom, "mobile": False})
        self.start(url, connect)

    def close(self):
        self.driver.quit()

    def script(self, body, *args):
        return self.driver.execute_script(body, *args)

    def goto(self, url):
        self.driver.get(url)

    def url(self):
        return self.driver.current_url

    def text(self, id):
        return self.driver.find_element(By.ID, id).text

    def click_on(self, selector):
        element = self.driver.find_element(By.CSS_SELECTOR, selector)
        self.script("arguments[0].scrollIntoView({block: 'center'})", element)
        element.click()

    def type(self, id, text):
        box = self.driver.find_element(By.ID, id)
        self.script("arguments[0].scrollIntoView({block: 'center'})", box)
        # Selected and typed over, as a user does (clearing first would be
        # an edit of its own).
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(text.replace("\t", Keys.TAB) if text else Keys.DELETE)

    def choose_file(self, selector, path):
        self.driver.find_element(By.CSS_SELECTOR, selector).send_keys(str(path))

    def press(self, key):
        self.driver.switch_to.active_element.send_keys({"Tab": Keys.TAB, "Enter": Keys.ENTER}[key])

    def screenshot(self, path):
        self.driver.save_screenshot(str(path))

    def console_errors(self):
        return [entry["message"] for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]

    def controls(self):
        """(id, type, whether Tab should reach it, accessible name) of each shown control."""
        found = []
        for c in self.driver.find_elements(By.CSS_SELECTOR, "button, input, select"):
            if c.is_displayed():
                found.append((c.get_attribute("id"), c.get_attribute("type"),
                              c.is_enabled() and c.get_attribute("tabindex") != "-1", c.accessible_name.strip()))
        return found


class FirefoxPage(Page):
    def __init__(self, url, downloads, size=(1366, 768), zoom=1, connect=True):
        missing = firefox_missing()
        assert missing is None, missing
        downloads.mkdir(parents=True, exist_ok=True)
        self.downloads = downloads
        self.browser = Firefox(downloads, zoomed(size, zoom) if zoom != 1 else size, zoom)
        self.start(url, connect)

    def close(self):
        self.browser.close()

    def script(self, body, *args):
        return self.browser.script(body, *args)

    def goto(self, url):
        self.browser.call("goto", url=url)

    def url(self):
        return self.browser.call("url")

    def text(self, id):
        # What a user sees of it, as WebDriver's element text gives it.
        return self.script("const e = document.getElementById(arguments[0]);"
                           "return e.checkVisibility({visibilityProperty: true}) ? e.innerText.trim() : ''", id)

    def click_on(self, selector):
        self.browser.call("click", selector=selector)

    def type(self, id, text):
        self.browser.call("type", selector="#" + id, text=text)

    def choose_file(self, selector, path):
        self.browser.call("upload", selector=selector, path=str(path))

    def press(self, key):
        self.browser.call("press", key=key)

    def screenshot(self, path):
        self.browser.call("screenshot", path=str(path))

    def console_errors(self):
        return self.browser.call("errors")

    def controls(self):
        # Firefox's automation gives no accessible names: those are checked
        # in Chromium (None here).
        return [tuple(c) + (None,) for c in self.script(
            "return [...document.querySelectorAll('button, input, select')]"
            ".filter(c => c.checkVisibility({visibilityProperty: true, opacityProperty: true}))"
            ".map(c => [c.id, c.type, !c.disabled && c.getAttribute('tabindex') !== '-1'])")]


PAGES = {"chromium": ChromiumPage, "firefox": FirefoxPage}
OTHER = {"chromium": "chromium", "firefox": "chromium"}  # the second browser of the two-page test


def open_page(url, downloads, browser=BROWSER, **options):
    return PAGES[browser](url, downloads, **options)


def ctl(*arguments):
    return subprocess.run([CTL, *arguments], capture_output=True, text=True, timeout=120)


def ctl_script(tmp_path, lines, delay="1"):
    """The lines run by qv4183ctl --simulate -f: its trace and its JSON."""
    script = tmp_path / "script.txt"
    script.write_text("".join(line + "\n" for line in lines))
    trace = tmp_path / "ctl-trace.txt"
    run = ctl("--simulate", "--delay", delay, "--json", "--trace", str(trace), "-f", str(script))
    assert run.returncode == 0, run.stderr
    return trace, [json.loads(line) for line in run.stdout.splitlines()]


def test_every_panel_clicked_through_drives_the_port_as_qv4183ctl_does(tmp_path, server):
    files = tmp_path / "files"
    files.mkdir()
    good = files / "good.txt"
    good.write_bytes(b" 11 \r\n 22 \r\n 33 \r\n 44 \r\n 255 \r\n")
    config = files / "config.qvregs"
    config.write_text("# two registers\n1e 44\n0x1f 0x55  # RegSyncStatus is not in it\n")
    page = open_page(server.panel, tmp_path / "downloads")
    lines = []
    checks = []  # (index into lines, what the page showed) for the reads
    try:
        # Configuration panel.
        for box in ["optSDR", "optUnsigned", "chkInvDCLKIn", "chkDisIntRef"]:
            page.check(box)
        page.click("cmdSetRegisters")
        lines.append("config sdr,unsigned,inv-dclk-in,extref")
        page.click("cmdSWReset")
        page.click("cmdHWReset")
        lines += ["sw-reset", "hw-reset"]
        # Any register.
        page.type("txtRegisterAddr", "1f")
        page.type("txtRegisterData", "a5")
        page.click("cmdWriteAnyReg")
        page.type("txtRegisterData", "00")
        page.click("cmdReadAnyReg")
        lines += ["reg-write 1f a5", "reg-read 1f"]
        hexdata = page.value("txtRegisterData")
        checks.append((len(lines) - 1, lambda r: "%02X" % r["value"] == hexdata == "A5"))
        # Calibration panel.
        page.click("cmdReadCalMem")
        lines.append("calstat")
        shown = {name: page.lit(id) for name, id in [("Un-CAL", "shpUnCal"), ("Self-CAL", "shpSelfCal"),
                                                     ("Factory-CAL", "shpFactoryCal"), ("User-CAL", "shpUserCal")]}
        valid = page.lit("shpCalFlag")
        checks.append((len(lines) - 1, lambda r: shown == {k: k == r["status"] for k in shown} and
                       valid == r["valid"]))
        page.type("txtCalClk", "5")
        page.click("cmdSetCalClk")
        page.type("txtCalClk", "0")
        page.click("cmdGetCalClk")
        lines += ["calclk-set 5", "calclk-get"]
        calclk = page.value("txtCalClk")
        checks.append((len(lines) - 1, lambda r: str(r["value"]) == calclk == "5"))
        # Memory panel: each box chooses the access, the others clear.
        page.check("chkWriteSMEM")
        page.type("txtMemAddr", "40")
        page.type("txtMemData", "99")
        page.click("cmdRWMem")
        page.check("chkReadSMEM")
        assert not page.selected("chkWriteSMEM")
        page.type("txtMemData", "0")
        page.click("cmdRWMem")
        lines += ["smem-write 40 99", "smem-read 40"]
        smem40 = page.value("txtMemData")
        checks.append((len(lines) - 1, lambda r: str(r["value"]) == smem40 == "99"))
        page.check("chkReadFMEM")
        page.type("txtMemAddr", "3")
        page.click("cmdRWMem")
        lines.append("fmem-read 3")
        fmem3 = page.value("txtMemData")
        checks.append((len(lines) - 1, lambda r: str(r["value"]) == fmem3))
        page.check("chkUnCal")
        page.click("cmdRWMem")
        page.check("chkUnCal", False)
        page.click("cmdRWMem")
        lines += ["uncal on", "uncal off"]
        # Synchronization panel.
        page.check("chkSyncMan")
        page.click("cmdSyncSetMode")
        page.check("optSyncSetQuad10")
        page.check("chkSyncExt")
        page.click("cmdSyncSetQuad")
        page.check("optSyncSetQuad00")
        page.click("cmdSyncReadQuad")
        lines += ["sync-mode on off", "quad-set 10 on", "quad-get"]
        quadrant = next(q for q in ["00", "01", "10", "11"] if page.selected("optSyncSetQuad" + q))
        checks.append((len(lines) - 1, lambda r: r["value"] == quadrant))
        page.click("cmdSyncAlrmStat")
        lines.append("sync-alarm")
        alarm = page.value("txtSyncAlarm")
        checks.append((len(lines) - 1, lambda r: str(r["value"]) == alarm))
        page.click("cmdSyncUpd")
        page.click("cmdSelfCal")
        page.click("cmdFuseXfer")
        lines += ["sync-upd", "self-cal", "fuse-xfer"]
        # The SMEM file buttons: a download, an upload.
        page.click("cmdSMEM2FILE")
        saved = page.downloaded("smem.txt")
        lines.append("smem-save %s" % (tmp_path / "ctl-smem.txt"))
        page.upload("fileFILE2SMEM", good)
        lines.append("smem-load %s" % good)
        assert page.text("refusal") == ""

        # The register map.
        page.click("cmdReadAll")
        lines += ["reg-read %02x" % a for a in range(32) if a != 0x0F]
        rows = {a: page.register_row(a) for a in range(32)}
        for i, a in enumerate(a for a in range(32) if a != 0x0F):
            checks.append((len(lines) - 31 + i, lambda r, a=a: rows[a][2] == "%02X" % r["value"]))
        page.select_register(0x1E)
        page.type("regValue", "07\t")
        page.click("cmdRegWrite")
        lines.append("reg-write 1e 07")
        for address, value in [(0x1D, "11"), (0x1C, "22")]:
            page.select_register(address)
            page.type("regValue", value + "\t")
        assert page.has_class('#regTable tr[data-address="28"]', "modified")
        page.click("cmdWriteModified")
        lines += ["reg-write 1c 22", "reg-write 1d 11"]
        done = int(page.data("done"))
        page.script("document.getElementById('regWriteMode').value = 'now'")
        page.select_register(0x1B)
        page.type("regValue", "33\t")
        page.until(lambda: int(page.data("done")) > done and page.data("busy") != "yes", "the immediate write")
        lines.append("reg-write 1b 33")
        page.type("regFilter", "CalClk")
        shown_rows = [a for a in range(32) if page.shown('#regTable tr[data-address="%d"]' % a)]
        assert shown_rows == [0x0E]
        page.click("cmdReadAll")
        lines.append("reg-read 0e")
        page.type("regFilter", "")
        fields = page.register_row(0x0E)[4]
        page.click("cmdSaveConfig")
        configuration = page.downloaded("qv4183.qvregs").decode()
        lines.append("regs-save %s" % (tmp_path / "ctl-config.qvregs"))
        page.upload("fileLoadConfig", config)
        lines.append("regs-load %s" % config)
        assert page.text("refusal") == "" and "2 registers written" in page.text("status-text")
        page.upload("fileVerifyConfig", config)
        lines.append("regs-verify %s" % config)
        assert page.text("status-text") == "Verify Configuration: every register holds what the file says"
        assert page.register_row(0x1E)[2] == "44"

        # The calibration memory view.
        page.type("memTo", "4")
        page.type("memFrom", "1")
        page.click("cmdReadBoth")
        lines += ["smem-read %d" % loc for loc in range(1, 5)] + ["fmem-read %d" % loc for loc in range(1, 5)]
        page.click("cmdReadSmem")
        lines += ["smem-read %d" % loc for loc in range(1, 5)]
        page.click("cmdReadFmem")
        lines += ["fmem-read %d" % loc for loc in range(1, 5)]
        page.upload("fileCompare", good, wait=False)
        page.until(lambda: "good.txt" in page.text("status-text"), "the comparison")
        page.click("cmdExportCsv", wait=False)
        csv = page.downloaded("calibration-memory.csv").decode()
        page.click("cmdSavePlot", wait=False)
        plot = page.downloaded("calibration-memory.svg").decode()
        errors = page.console_errors()
    finally:
        page.close()
    server.stop()
    assert errors == []

    trace, results = ctl_script(tmp_path, lines)
    assert trace_ops(server.trace) == trace_ops(trace)
    for index, check in checks:
        assert check(results[index]), (lines[index], results[index])
    # What the pages offered as files is what qv4183ctl wrote and read.
    assert saved == (tmp_path / "ctl-smem.txt").read_bytes()
    ctl_config = (tmp_path / "ctl-config.qvregs").read_text()
    pairs = lambda text: re.findall(r"^(0x[0-9A-F]{2}) (0x[0-9A-F]{2})(?:  # (.*))?$", text, re.M)
    assert pairs(configuration) == pairs(ctl_config) and len(pairs(configuration)) == 30
    assert "RegCal " + fields in ctl_config  # the fields decoded as the programs decode them
    smem = [r["value"] for r in results[-8:-4]]
    fmem = [r["value"] for r in results[-4:]]
    assert csv.splitlines() == ["location,smem,fmem,file"] + [
        "%d,%d,%d,%s" % (loc, smem[loc - 1], fmem[loc - 1], [11, 22, 33, 44][loc - 1]) for loc in range(1, 5)]
    assert plot.startswith("<svg") and re.findall(r'data-series="([^"]*)"', plot) == [
        "SMEM", "FMEM", "File", "SMEM - FMEM"]


def test_a_bad_smem_file_is_refused_whole_and_nothing_is_sent(tmp_path, server):
    bad = tmp_path / "bad.txt"
    bad.write_bytes(b" 1 \r\n 2 \r\n abc \r\n 4 \r\n")
    page = open_page(server.panel, tmp_path / "downloads")
    try:
        before = trace_ops(server.trace) if server.trace.exists() else []
        page.upload("fileFILE2SMEM", bad, wait=False)
        page.until(lambda: page.text("refusal") != "", "the refusal")
        assert page.text("refusal") == ('Load File into SMEM: "bad.txt", line 3: " abc " is not a whole decimal '
                                        'number. Nothing was written to SMEM.')
        # A file too long in one line, a value beyond 16 bits, a file larger than the server's
        # frames (refused by the page before it sends), a configuration naming a register twice.
        for box, content, problem in [
                ("fileFILE2SMEM", b" 1 \r\n" + b"9" * 70 + b"\r\n", "is longer than 64 characters"),
                ("fileFILE2SMEM", b" 40000 \r\n", "is outside -32768..32767"),
                ("fileFILE2SMEM", b" 1 \r\n" * 220000, "too large to send"),
                ("fileLoadConfig", b"1e 44\n0x1E 45\n",
                 'Load Configuration: "bad.txt", line 2: "0x1E 45" names 0x1E again (first on line 1). Nothing was sent.'),
        ]:
            bad.write_bytes(content)
            page.upload(box, bad, wait=False)
            page.until(lambda: problem in page.text("refusal"), problem)
        journal = page.text("journal")
        errors = page.console_errors()
    finally:
        page.close()
    server.stop()
    assert errors == []
    # Nothing of the refused files reached the board: no load, no location written.
    assert "SMEM" not in journal.upper() and "CONF" not in journal.upper()
    assert (trace_ops(server.trace) if server.trace.exists() else []) == before


def test_with_a_secret_the_page_opens_after_the_login_and_log_out_ends_it(tmp_path):
    secret = tmp_path / "secret"
    secret.write_text("a long enough secret for the panel\n")
    secret.chmod(0o600)
    s = Server(tmp_path, "--secret-file", str(secret))
    page = open_page(s.panel, tmp_path / "downloads", connect=False)
    try:
        page.until(lambda: page.url().endswith("/panel/login.html"), "the login page")
        page.type("secret", "a long enough secret for the panel")
        page.press("Enter")
        page.until(lambda: page.data("connected") == "yes", "the panel")
        assert page.shown("#cmdLogout")
        page.click("cmdReadCalMem")
        assert page.text("status-text") == "Get CALSTAT: done"
        assert page.console_errors() == []  # the login page's and the panel's
        page.click_on("#cmdLogout")
        page.until(lambda: page.url().endswith("/panel/login.html"), "the login page again")
        # The session is over: the panel asks for the secret again.
        page.goto(s.panel)
        page.until(lambda: page.url().endswith("/panel/login.html"), "no panel without a login")
    finally:
        page.close()
        s.stop()


class Raw:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.file = self.sock.makefile("rb")

    def query(self, message):
        self.sock.sendall(message.encode() + b"\n")
        return self.file.readline().decode().rstrip("\n")

    def close(self):
        self.file.close()
        self.sock.close()


def test_two_pages_and_a_command_line_client_see_one_board_and_respect_its_lock(tmp_path, server):
    a = open_page(server.panel, tmp_path / "a")
    b = open_page(server.panel, tmp_path / "b", browser=OTHER[BROWSER])
    remote = "127.0.0.1:%d" % server.port
    try:
        # Page A writes: page B shows it in its panel and its register map.
        a.type("txtRegisterAddr", "1E")
        a.type("txtRegisterData", "3C")
        a.click("cmdWriteAnyReg")
        b.until(lambda: b.value("txtRegisterData") == "3C" and b.value("txtRegisterAddr") == "1E", "B to follow A")
        b.until(lambda: b.register_row(0x1E)[2] == "3C", "B's register map to follow A")
        # Both SPI logs show the write's transaction as it happened.
        for page in (a, b):
            page.until(lambda page=page: re.search(r"^W 0x1E .*3C", page.text("spiLog"), re.M), "the SPI log")
        # The command line writes: both pages follow.
        run = ctl("--remote", remote, "reg-write", "1f", "5a")
        assert run.returncode == 0, run.stderr
        for page in (a, b):
            page.until(lambda page=page: page.register_row(0x1F)[2] == "5A", "the pages to follow qv4183ctl")
            page.until(lambda page=page: "reg" in page.text("journal").lower(), "the journal")
        # B's memory read shows on A.
        b.check("chkReadSMEM")
        b.type("txtMemAddr", "7")
        b.click("cmdRWMem")
        a.until(lambda: a.selected("chkReadSMEM") and a.value("txtMemAddr") == "7" and
                a.value("txtMemData") == b.value("txtMemData"), "A to follow B's read")
        # A raw client takes the lock: both pages name it; a click is refused
        # with the reason, and so is qv4183ctl; nothing reaches the port.
        raw = Raw(server.port)
        assert raw.query("SYST:LOCK:REQ?") == "1"
        owner = raw.query("SYST:LOCK:OWN?").strip('"')
        for page in (a, b):
            page.until(lambda page=page: owner in page.text("lock-holder"), "the lock holder")
        ops = len(trace_ops(server.trace))
        a.click("cmdSWReset")
        assert "locked" in a.text("refusal") and "-203" in a.text("refusal"), a.text("refusal")
        run = ctl("--remote", remote, "sw-reset")
        assert run.returncode != 0 and "lock" in run.stderr.lower(), run.stderr
        assert len(trace_ops(server.trace)) == ops
        raw.query("SYST:LOCK:REL;*OPC?")
        raw.close()
        for page in (a, b):
            page.until(lambda page=page: page.text("lock-holder") == "Lock: nobody holds it", "the lock to go")
        a.click("cmdSWReset")
        assert a.text("refusal") == ""
        # Auto Read on page B: the registers it shows read again and again
        # by themselves, and a change by A shows there.
        b.type("regFilter", "RegSync")
        b.set_choice("regAutoRead", "1000")
        polls = lambda: len(re.findall(r"^this page: :?REGister:VALue\? 22 ", b.text("journal"), re.M))
        start = polls()
        b.until(lambda: polls() >= start + 2, "two polls")
        b.set_choice("regAutoRead", "0")
    finally:
        a.close()
        b.close()


def journal_units(port):
    """The units every client ran, from the server's own journal."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    file = sock.makefile("rb")
    sock.sendall(b"SYSTem:JOURnal? 1\n")
    assert file.read(1) == b"#"
    digits = int(file.read(1))
    text = file.read(int(file.read(digits))).decode()
    sock.close()
    return [line.split("\t")[3] for line in text.splitlines()[1:] if line]


def test_a_long_read_shows_its_progress_and_cancel_stops_it_between_two_units(tmp_path):
    # The usual delay count: each location takes long enough to see progress.
    s = Server(tmp_path, delay="32767")
    page = open_page(s.panel, tmp_path / "downloads")
    try:
        page.type("memFrom", "0")
        page.type("memTo", "255")
        page.click("cmdReadBoth", wait=False)
        page.until(lambda: page.shown("#cmdCancel") and page.text("progress-count") != "", "the progress")
        assert page.text("progress-count").endswith("/512")
        with s.held():  # the cancel reaches the server before another unit runs
            page.click("cmdCancel", wait=False)
            s.wait_for_unread_input()
        page.until(lambda: page.data("busy") != "yes", "the cancel")
        assert page.text("status-text") == "Read Both: cancelled"
        units = journal_units(s.port)
    finally:
        page.close()
        s.stop()
    # What ran is a run of whole units from the first on, fewer than all,
    # and the port saw exactly those.
    reads = [re.fullmatch(r":?MEMory:SMEM:VALue\? (\d+)", u) for u in units]
    assert 0 < len(reads) < 512 and all(reads), units
    assert [int(r.group(1)) for r in reads] == list(range(len(reads)))
    trace, _ = ctl_script(tmp_path, ["smem-read %d" % int(r.group(1)) for r in reads], delay="32767")
    assert trace_ops(s.trace) == trace_ops(trace)


def test_load_file_into_smem_shows_its_progress_and_cancel_says_how_much_was_written(tmp_path):
    s = Server(tmp_path, delay="32767")
    smem = tmp_path / "smem.txt"
    smem.write_bytes(b"".join(b" %d \r\n" % (k % 250) for k in range(132)))
    page = open_page(s.panel, tmp_path / "downloads")
    try:
        page.upload("fileFILE2SMEM", smem, wait=False)
        page.until(lambda: page.shown("#cmdCancel") and page.text("progress-count") != "", "the progress")
        assert page.text("progress-count").endswith("/132")
        with s.held():
            page.click("cmdCancel", wait=False)
            s.wait_for_unread_input()
        page.until(lambda: page.data("busy") != "yes", "the cancel")
        status = page.text("status-text")
        units = journal_units(s.port)
    finally:
        page.close()
        s.stop()
    # The locations written are a run from the first, fewer than all, as the page says, and the port saw those.
    writes = [re.fullmatch(r"MEMory:SMEM:VALue (\d+),(\d+)", u) for u in units]
    assert 0 < len(writes) < 132 and all(writes), units
    assert [(int(w.group(1)), int(w.group(2))) for w in writes] == [(k, (k - 1) % 250) for k in range(1, len(writes) + 1)]
    assert status == "Load File into SMEM: cancelled: SMEM locations 1..%d were written, %d..132 were not." % (
        len(writes), len(writes) + 1)
    trace, _ = ctl_script(tmp_path, ["smem-write %d %d" % (k, (k - 1) % 250) for k in range(1, len(writes) + 1)],
                          delay="32767")
    assert trace_ops(s.trace) == trace_ops(trace)


def test_keyboard_reach_names_and_screenshots_at_100_and_200_percent(tmp_path, server):
    OUTPUT.mkdir(parents=True, exist_ok=True)
    for zoom in (1, 2):
        page = open_page(server.panel, tmp_path / ("d%d" % zoom), size=(1366, 768), zoom=zoom)
        try:
            name = "web-panel" if BROWSER == "chromium" else "web-panel-" + BROWSER
            shot = OUTPUT / ("%s-%d.png" % (name, 100 * zoom))
            shot.unlink(missing_ok=True)
            page.screenshot(shot)
            assert shot.stat().st_size > 10000
            # No sideways scrolling at 200 %: the groups wrap.
            assert page.no_sideways_scroll()
            controls = page.controls()
            reachable = [(id, kind) for id, kind, tab, _ in controls if tab]
            # (Cancel shows, with its name, only while a long action runs.)
            unnamed = [id for id, _, _, name in controls if name is not None and not name]
            assert unnamed == []
            # A button reached by Tab runs on Enter.
            page.leave_focus()
            for _ in range(len(reachable) + 60):
                page.press("Tab")
                if page.active_id() == "cmdReadCalMem":
                    break
            assert page.active_id() == "cmdReadCalMem"
            done = int(page.data("done") or 0)
            page.press("Enter")
            page.until(lambda: int(page.data("done") or 0) > done and page.data("busy") != "yes", "Enter's action")
            assert page.text("status-text") == "Get CALSTAT: done"
            # Tab reaches every enabled control (until it leaves the page
            # for the browser's own bars, where Firefox keeps it).
            page.leave_focus()
            seen = set()
            for _ in range(len(reachable) + 60):
                page.press("Tab")
                if not page.has_focus():
                    break
                seen.add(page.active_id())
            missing = [id for id, kind in reachable if id not in seen and kind != "radio"]
            assert missing == []
            assert page.console_errors() == []
        finally:
            page.close()
