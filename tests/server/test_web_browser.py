"""The web panel in headless Chromium (Debian's chromium and chromium-driver
through python3-selenium) against qv4183-server --simulate --http: every
panel, the register map and the memory view clicked through, with the
server's port trace of the clicks equal, op for op, to the same actions run
by qv4183ctl --simulate -f; two pages and a qv4183ctl --remote client on one
board; a bad SMEM upload refused with nothing sent; keyboard reach and
accessible names; screenshots at 100 % and 200 % in the build tree. Servers
listen on 127.0.0.1 at ports the system chose."""

import json
import os
import pathlib
import re
import signal
import socket
import subprocess
import time

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SERVER = os.environ.get("QV4183_SERVER", "qv4183-server")
CTL = os.environ.get("QV4183CTL", "qv4183ctl")
OUTPUT = pathlib.Path(os.environ.get("QV_TEST_OUTPUT", "."))
WAIT = 60  # seconds a step may take before the test gives up on it


def trace_ops(path):
    return [line for line in pathlib.Path(path).read_text().splitlines() if line and not line.startswith("#")]


class Server:
    def __init__(self, tmp_path, *options, delay="1"):
        self.trace = tmp_path / ("server-trace-%d.txt" % time.monotonic_ns())
        self.log_path = tmp_path / ("server-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([SERVER, "--simulate", "--delay", delay, "--listen", "127.0.0.1:0",
                                         "--http", "0", "--trace", str(self.trace), *options],
                                        stderr=self.log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while "serving" not in self.log_path.read_text():
            assert self.process.poll() is None, self.log_path.read_text()
            assert time.monotonic() < deadline, self.log_path.read_text()
            time.sleep(0.01)
        text = self.log_path.read_text()
        self.port = int(re.search(r"listening on 127\.0\.0\.1:(\d+)", text).group(1))
        self.panel = re.search(r"web pages on (http://127\.0\.0\.1:\d+/)", text).group(1) + "panel/"

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            assert self.process.wait(timeout=30) == 0, self.log_path.read_text()
        self.log.close()
        return self.log_path.read_text()


@pytest.fixture
def server(tmp_path):
    s = Server(tmp_path)
    yield s
    s.stop()


class Page:
    """One browser on the panel; each step waits for the page to say its
    action is done."""

    def __init__(self, url, downloads, size=(1366, 768), zoom=1):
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
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                                       options=options)
        if zoom != 1:
            # Zoom as the browser's own: the page lays out in 1/zoom of the
            # CSS pixels, each drawn zoom times as large; the height is what a
            # 768 px screen leaves below the browser's own bars.
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": int(size[0] / zoom), "height": int((size[1] - 90) / zoom),
                "deviceScaleFactor": zoom, "mobile": False})
        self.driver.get(url)
        self.until(lambda: self.data("connected") == "yes", "the page to connect")

    def close(self):
        self.driver.quit()

    def until(self, test, what):
        WebDriverWait(self.driver, WAIT, poll_frequency=0.01).until(lambda _: test(), "waiting for " + what)

    def data(self, key):
        return self.driver.execute_script("return document.body.dataset[arguments[0]] || ''", key)

    def el(self, id):
        return self.driver.find_element(By.ID, id)

    def text(self, id):
        return self.el(id).text

    def value(self, id):
        return self.el(id).get_attribute("value")

    def click(self, id, wait=True):
        done = int(self.data("done") or 0)
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", self.el(id))
        self.el(id).click()
        if wait:
            self.until(lambda: int(self.data("done") or 0) > done and self.data("busy") != "yes", id + " to be done")

    def type(self, id, text):
        box = self.el(id)
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", box)
        # Selected and typed over, as a user does (clearing first would be
        # an edit of its own).
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(text if text else Keys.DELETE)

    def check(self, id, on=True):
        box = self.el(id)
        if box.is_selected() != on:
            self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", box)
            box.click()

    def upload(self, input_id, path, wait=True):
        done = int(self.data("done") or 0)
        self.el(input_id).send_keys(str(path))
        if wait:
            self.until(lambda: int(self.data("done") or 0) > done and self.data("busy") != "yes", "the upload")

    def downloaded(self, name):
        path = self.downloads / name
        self.until(lambda: path.exists() and not path.with_name(name + ".crdownload").exists(), name)
        return path.read_bytes()

    def select_register(self, address):
        self.driver.find_element(By.CSS_SELECTOR, '#regTable tr[data-address="%d"]' % address).click()

    def register_row(self, address):
        row = self.driver.find_element(By.CSS_SELECTOR, '#regTable tr[data-address="%d"]' % address)
        return [cell.text for cell in row.find_elements(By.TAG_NAME, "td")]

    def lit(self, id):
        return "lit" in self.el(id).get_attribute("class")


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
    page = Page(server.panel, tmp_path / "downloads")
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
        assert not page.el("chkWriteSMEM").is_selected()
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
        quadrant = next(q for q in ["00", "01", "10", "11"] if page.el("optSyncSetQuad" + q).is_selected())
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
        page.type("regValue", "07" + Keys.TAB)
        page.click("cmdRegWrite")
        lines.append("reg-write 1e 07")
        for address, value in [(0x1D, "11"), (0x1C, "22")]:
            page.select_register(address)
            page.type("regValue", value + Keys.TAB)
        assert "modified" in page.driver.find_element(By.CSS_SELECTOR, '#regTable tr[data-address="28"]').get_attribute("class")
        page.click("cmdWriteModified")
        lines += ["reg-write 1c 22", "reg-write 1d 11"]
        done = int(page.data("done"))
        page.driver.execute_script("document.getElementById('regWriteMode').value = 'now'")
        page.select_register(0x1B)
        page.type("regValue", "33" + Keys.TAB)
        page.until(lambda: int(page.data("done")) > done and page.data("busy") != "yes", "the immediate write")
        lines.append("reg-write 1b 33")
        page.type("regFilter", "CalClk")
        shown_rows = [a for a in range(32) if page.driver.find_element(
            By.CSS_SELECTOR, '#regTable tr[data-address="%d"]' % a).is_displayed()]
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
    finally:
        page.close()
    server.stop()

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
    page = Page(server.panel, tmp_path / "downloads")
    try:
        before = trace_ops(server.trace) if server.trace.exists() else []
        page.upload("fileFILE2SMEM", bad, wait=False)
        page.until(lambda: page.text("refusal") != "", "the refusal")
        assert page.text("refusal") == ('Load File into SMEM: "bad.txt", line 3: " abc " is not a whole decimal '
                                        'number. Nothing was written to SMEM.')
        # A file too long in one line, and a value beyond 16 bits: the same.
        for content, problem in [(b" 1 \r\n" + b"9" * 70 + b"\r\n", "is longer than 64 characters"),
                                 (b" 40000 \r\n", "is outside -32768..32767")]:
            bad.write_bytes(content)
            page.upload("fileFILE2SMEM", bad, wait=False)
            page.until(lambda: problem in page.text("refusal"), problem)
        journal = page.text("journal")
    finally:
        page.close()
    server.stop()
    # Nothing of the refused files reached the board: no load, no location written.
    assert "SMEM" not in journal.upper()
    assert (trace_ops(server.trace) if server.trace.exists() else []) == before


def test_with_a_secret_the_page_opens_after_the_login_and_log_out_ends_it(tmp_path):
    secret = tmp_path / "secret"
    secret.write_text("a long enough secret for the panel\n")
    secret.chmod(0o600)
    s = Server(tmp_path, "--secret-file", str(secret))
    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    wait = WebDriverWait(driver, WAIT, poll_frequency=0.01)
    try:
        driver.get(s.panel)
        wait.until(lambda d: d.current_url.endswith("/panel/login.html"), "the login page")
        driver.find_element(By.ID, "secret").send_keys("a long enough secret for the panel" + Keys.ENTER)
        wait.until(lambda d: d.execute_script("return document.body.dataset.connected") == "yes", "the panel")
        assert driver.find_element(By.ID, "cmdLogout").is_displayed()
        driver.find_element(By.ID, "cmdReadCalMem").click()
        wait.until(lambda d: d.find_element(By.ID, "status-text").text == "Get CALSTAT: done", "the click")
        driver.find_element(By.ID, "cmdLogout").click()
        wait.until(lambda d: d.current_url.endswith("/panel/login.html"), "the login page again")
        # The session is over: the panel asks for the secret again.
        driver.get(s.panel)
        wait.until(lambda d: d.current_url.endswith("/panel/login.html"), "no panel without a login")
    finally:
        driver.quit()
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
    a = Page(server.panel, tmp_path / "a")
    b = Page(server.panel, tmp_path / "b")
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
        a.until(lambda: a.el("chkReadSMEM").is_selected() and a.value("txtMemAddr") == "7" and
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
        b.driver.execute_script("const s = document.getElementById('regAutoRead');"
                                "s.value = '1000'; s.dispatchEvent(new Event('change'))")
        polls = lambda: len(re.findall(r"^this page: :?REGister:VALue\? 22 ", b.text("journal"), re.M))
        start = polls()
        b.until(lambda: polls() >= start + 2, "two polls")
        b.driver.execute_script("const s = document.getElementById('regAutoRead');"
                                "s.value = '0'; s.dispatchEvent(new Event('change'))")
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
    page = Page(s.panel, tmp_path / "downloads")
    try:
        page.type("memFrom", "0")
        page.type("memTo", "255")
        page.click("cmdReadBoth", wait=False)
        page.until(lambda: page.el("cmdCancel").is_displayed() and page.text("progress-count") != "", "the progress")
        assert page.text("progress-count").endswith("/512")
        page.click("cmdCancel", wait=False)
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
    page = Page(s.panel, tmp_path / "downloads")
    try:
        page.upload("fileFILE2SMEM", smem, wait=False)
        page.until(lambda: page.el("cmdCancel").is_displayed() and page.text("progress-count") != "", "the progress")
        assert page.text("progress-count").endswith("/132")
        page.click("cmdCancel", wait=False)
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
        page = Page(server.panel, tmp_path / ("d%d" % zoom), size=(1366, 768), zoom=zoom)
        try:
            shot = OUTPUT / ("web-panel-%d.png" % (100 * zoom))
            shot.unlink(missing_ok=True)
            page.driver.save_screenshot(str(shot))
            assert shot.stat().st_size > 10000
            # No sideways scrolling at 200 %: the groups wrap.
            assert page.driver.execute_script(
                "return document.documentElement.scrollWidth <= document.documentElement.clientWidth")
            controls = page.driver.find_elements(By.CSS_SELECTOR, "button, input, select")
            reachable = [c for c in controls if c.is_enabled() and c.is_displayed() and c.get_attribute("tabindex") != "-1"]
            # (Cancel shows, with its name, only while a long action runs.)
            unnamed = [c.get_attribute("id") for c in controls if c.is_displayed() and not c.accessible_name.strip()]
            assert unnamed == []
            # Tab reaches every enabled control.
            page.driver.find_element(By.TAG_NAME, "body").click()
            seen = set()
            for _ in range(len(reachable) + 60):
                page.driver.switch_to.active_element.send_keys(Keys.TAB)
                seen.add(page.driver.switch_to.active_element.get_attribute("id"))
            missing = [c.get_attribute("id") for c in reachable if c.get_attribute("id") not in seen and
                       c.get_attribute("type") != "radio"]
            assert missing == []
        finally:
            page.close()
