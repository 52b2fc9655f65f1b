"""The qv4183 module against the simulated chip and qv4183ctl."""

import fcntl
import errno
import faulthandler
import inspect
import os
import pathlib
import select
import signal
import subprocess
import threading
import warnings

import pytest

import qv4183

CTL = os.environ.get("QV4183CTL", "qv4183ctl")


def trace_ops(path):
    """The port operations of a trace file, comments left out."""
    return [line for line in pathlib.Path(path).read_text().splitlines() if line and not line.startswith("#")]


class PipeTrace:
    """A trace that the board writes into a pipe of one page, read by this
    side: a call runs ahead of the reader by that page (and stdio's buffer)
    at the most, so how far it gets is the reader's doing, not the clock's."""

    PAGE = 4096

    def __init__(self, path):
        self.path = str(path)
        os.mkfifo(self.path)
        self.fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(self.fd, fcntl.F_SETPIPE_SZ, self.PAGE)
        self.data = bytearray()
        self.ended = False

    def pump(self, timeout=None):
        """Waits for what the board writes next (at most `timeout` seconds)
        and takes it; False at its end."""
        select.select([self.fd], [], [], timeout)
        try:
            chunk = os.read(self.fd, 1 << 16)
        except BlockingIOError:
            return True
        self.data += chunk
        self.ended = not chunk
        return not self.ended

    def read_until(self, size):
        while len(self.data) < size and self.pump():
            pass

    def drain_in_background(self):
        thread = threading.Thread(target=lambda: self.read_until(float("inf")), daemon=True)
        thread.start()
        return thread

    def ops(self):
        return [line for line in self.data.decode().splitlines() if line and not line.startswith("#")]


def ctl(*args):
    return subprocess.run([CTL, *args], capture_output=True, text=True, check=False)


# A method call, the qv4183ctl command that must send the same, and what both give back.
SAME = [
    ("sw_reset", (), {}, ["sw-reset"], None, ""),
    ("hw_reset", (), {}, ["hw-reset"], None, ""),
    ("reg_write", (0x1F, 0xA5), {}, ["reg-write", "1f", "a5"], None, ""),
    ("reg_read", (0x0E,), {}, ["reg-read", "0e"], 0x20, "20\n"),
    ("config", (), dict(sdr=True, unsigned=False, inv_dclk_in=True, inv_dclk_out=False, dis_dclk_out=False,
                        sleep=False, pwrdwn=False, extref=True), ["config", "sdr,inv-dclk-in,extref"], None, ""),
    ("calstat", (), {}, ["calstat"], ("Factory-CAL", True), "Factory-CAL valid\n"),
    ("calclk_get", (), {}, ["calclk-get"], 0, "0\n"),
    ("calclk_set", (5,), {}, ["calclk-set", "5"], None, ""),
    ("self_cal", (), {}, ["self-cal"], None, ""),
    ("fuse_xfer", (), {}, ["fuse-xfer"], None, ""),
    ("smem_read", (7,), {}, ["smem-read", "7"], None, None),
    ("fmem_read", (7,), {}, ["fmem-read", "7"], None, None),
    ("smem_write", (12, 200), {}, ["smem-write", "12", "200"], None, ""),
    ("uncal", (True,), {}, ["uncal", "on"], None, ""),
    ("uncal", (False,), {}, ["uncal", "off"], None, ""),
    ("sync_upd", (), {}, ["sync-upd"], None, ""),
    ("sync_alarm", (), {}, ["sync-alarm"], 0, "0\n"),
    ("quad_get", (), {}, ["quad-get"], "00", "00\n"),
    ("quad_set", ("10", True), {}, ["quad-set", "10", "on"], None, ""),
    ("sync_mode", (), dict(manual=True, external=False), ["sync-mode", "on", "off"], None, ""),
    ("dump", (), {}, ["dump"], None, None),
]


@pytest.mark.parametrize("method,args,kwargs,command,value,printed", SAME, ids=[c[0] + "-" + "-".join(c[3][1:]) for c in SAME])
def test_every_method_sends_what_its_command_sends(tmp_path, method, args, kwargs, command, value, printed):
    from_module, from_ctl = tmp_path / "module.trace", tmp_path / "ctl.trace"
    with qv4183.Board(simulate=True, delay=1, trace=str(from_module)) as board:
        result = getattr(board, method)(*args, **kwargs)
    run = ctl("--simulate", "--delay", "1", "--trace", str(from_ctl), *command)
    assert run.returncode == 0, run.stderr
    assert trace_ops(from_module) == trace_ops(from_ctl)
    assert trace_ops(from_module), "something was sent"
    if value is not None:
        assert result == value
    if printed is not None:
        assert run.stdout == printed
    if method == "dump":
        assert result == {int(line[:2], 16): int(line[3:], 16) for line in run.stdout.splitlines()}


def sample(row, argument, position, tmp_path, side):
    """One accepted value of an argument, from its own type and range: the
    command line's word and the Python value."""
    kind = argument["kind"]
    if kind in ("hex", "decimal"):
        value = argument["low"] + (argument["high"] - argument["low"]) * 2 // 3
        return (format(value, "x") if kind == "hex" else str(value)), value
    if kind == "on-off":
        return ("on", True) if position % 2 == 0 else ("off", False)
    if kind == "choice":
        return argument["choices"][-1], argument["choices"][-1]
    if kind == "flags":
        chosen = argument["choices"][::2]
        return ",".join(chosen), {c.replace("-", "_"): c in chosen for c in argument["choices"]}
    if kind == "file-to-read":
        path = tmp_path / ("in-" + argument["file"])
        if argument["file"] == "smem":
            path.write_text(" 7 \r\n 250 \r\n 3 \r\n")
        else:
            path.write_text("0x00 0x01\n0x1F 0x5A\n")
        return str(path), str(path)
    assert kind == "file-to-write", kind
    path = tmp_path / (side + "-" + row["name"])
    return str(path), str(path)


def call_arguments(row, tmp_path, side):
    words, args, kwargs = [row["name"]], [], {}
    for position, argument in enumerate(row["arguments"]):
        word, value = sample(row, argument, position, tmp_path, side)
        words.append(word)
        if argument["kind"] == "flags":
            kwargs.update(value)
        elif argument["python"] == "keyword-kept":
            kwargs[argument["keyword"]] = value
        else:
            args.append(value)
    return words, args, kwargs


@pytest.mark.parametrize("row", qv4183.ACTIONS, ids=[row["name"] for row in qv4183.ACTIONS])
def test_every_row_is_a_method_that_sends_what_its_command_sends(tmp_path, row):
    method = getattr(qv4183.Board, row["method"], None)
    assert method is not None, row["name"] + " has no method"
    expected = []
    for argument in row["arguments"]:
        if argument["kind"] == "flags":
            expected += [c.replace("-", "_") for c in argument["choices"]]
        else:
            expected.append(argument["keyword"])
    assert list(inspect.signature(method).parameters)[1:] == expected
    doc = method.__doc__
    assert doc.startswith(row["method"] + "(") and "qv4183ctl " + row["name"] in doc
    for argument in row["arguments"]:
        assert (argument["keyword"] if argument["kind"] != "flags" else "flags") + ": " in doc, argument

    words, args, kwargs = call_arguments(row, tmp_path, "module")
    from_module, from_ctl = tmp_path / "module.trace", tmp_path / "ctl.trace"
    with qv4183.Board(simulate=True, delay=1, trace=str(from_module)) as board:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            getattr(board, row["method"])(*args, **kwargs)
    ctl_words, _, _ = call_arguments(row, tmp_path, "ctl")
    run = ctl("--simulate", "--delay", "1", "--trace", str(from_ctl), *ctl_words)
    assert run.returncode in (0, 1), run.stderr
    assert trace_ops(from_module), "something was sent"
    assert trace_ops(from_module) == trace_ops(from_ctl)


def test_the_methods_are_the_rows_and_no_more():
    rows = {row["method"] for row in qv4183.ACTIONS}
    assert {c[0] for c in SAME} | {"smem_save", "smem_load", "smem_verify", "regs_save", "regs_load", "regs_verify"} == rows
    public = {name for name in dir(qv4183.Board) if not name.startswith("_")}
    # query() and write(): raw SCPI on a server's board, no row's.
    assert public == rows | {"close", "closed", "check", "query", "write"}


def test_file_methods_send_what_their_commands_send(tmp_path):
    smem, regs = tmp_path / "cal.txt", tmp_path / "setup.qvregs"
    smem.write_text("".join(f" {i} \r\n" for i in range(1, 11)))
    regs.write_text("0x00 0x01\n0x1F 0x5A\n")
    for method, command in [("smem_load", "smem-load"), ("regs_load", "regs-load"), ("regs_verify", "regs-verify")]:
        path = smem if method == "smem_load" else regs
        with qv4183.Board(simulate=True, delay=1, trace=str(tmp_path / "m")) as board:
            getattr(board, method)(str(path))
        ctl("--simulate", "--delay", "1", "--trace", str(tmp_path / "c"), command, str(path))
        assert trace_ops(tmp_path / "m") == trace_ops(tmp_path / "c"), method


ALL_CLEAR = dict(sdr=False, unsigned=False, inv_dclk_in=False, inv_dclk_out=False, dis_dclk_out=False,
                 sleep=False, pwrdwn=False, extref=False)


@pytest.mark.parametrize("flags,command,setup_after", [
    # Every flag given: the whole setting, as the command line's, so 3-Wire
    # and LSB 1st (bits 7 and 6, which no flag names) are cleared.
    (ALL_CLEAR, ["config", "none"], 0x00),
    (dict(ALL_CLEAR, sdr=True), ["config", "sdr"], 0x00),
    # A flag left out keeps what the chip holds, the other bits too.
    (dict(sleep=True), ["reg-write", "00", "d0"], 0xD0),
])
def test_config_with_every_flag_is_the_whole_setting(tmp_path, flags, command, setup_after):
    from_module, from_ctl = tmp_path / "module.trace", tmp_path / "ctl.trace"
    with qv4183.Board(simulate=True, delay=1, trace=str(from_module)) as board:
        board.reg_write(0x00, 0xC0)
        board.config(**flags)
        assert board.reg_read(0x00) == setup_after
    run = ctl("--simulate", "--delay", "1", "--trace", str(from_ctl), "reg-write", "00", "c0", *command, "reg-read", "00")
    assert run.returncode == 0, run.stderr
    if command[0] == "config":
        assert trace_ops(from_module) == trace_ops(from_ctl)


def test_state_carries_across_calls_and_two_boards_are_independent(tmp_path):
    with qv4183.Board(simulate=True, delay=1) as a, qv4183.Board(simulate=True, delay=1) as b:
        a.reg_write(0x1F, 0x11)
        b.reg_write(0x1F, 0x22)
        assert a.reg_read(0x1F) == 0x11
        assert b.reg_read(0x1F) == 0x22
        a.smem_write(5, 77)
        assert a.smem_read(5) == 77
        assert a.calstat() == ("User-CAL", True)
        assert b.calstat() == ("Factory-CAL", True)
        a.self_cal()
        assert a.calstat() == ("Self-CAL", True)
        a.regs_save(str(tmp_path / "a.qvregs"))
        # the SMEM write left its location and byte in RegMemAddr and RegMemData
        assert b.regs_verify(str(tmp_path / "a.qvregs")) == [
            ("RegMemAddr", 5, 0), ("RegMemData", 77, 0), ("0x1F", 0x11, 0x22)]
    with qv4183.Board(simulate=True, delay=1, port="LPT2") as empty:
        assert empty.reg_read(0x1F) == 0xFF


BAD_ARGUMENTS = [
    ("reg_read", (0x20,)), ("reg_read", (-1,)), ("reg_write", (0x1F, 256)), ("reg_write", (0, -1)),
    ("calclk_set", (8,)), ("smem_read", (256,)), ("fmem_read", (-1,)), ("smem_write", (1, 300)),
    ("quad_set", ("12",)), ("reg_read", ("1f",)), ("uncal", ("maybe",)),
]


@pytest.mark.parametrize("method,args", BAD_ARGUMENTS)
def test_a_bad_argument_raises_value_error_and_sends_nothing(tmp_path, method, args):
    trace = tmp_path / "t"
    with qv4183.Board(simulate=True, delay=1, trace=str(trace)) as board:
        with pytest.raises((ValueError, TypeError)) as caught:
            getattr(board, method)(*args)
    if caught.type is TypeError:
        assert method in ("reg_read", "uncal"), "only a wrong type gives TypeError"
    assert trace_ops(trace) == []


def test_board_options_are_checked():
    with pytest.raises(ValueError, match="LPT3"):
        qv4183.Board(simulate=True, delay=1, port="LPT3")
    with pytest.raises(ValueError, match="delay"):
        qv4183.Board(simulate=True, delay=0)
    with pytest.raises(ValueError, match="exclude"):
        qv4183.Board(simulate=True, delay=1, device="/dev/parport0")
    with pytest.raises(ValueError, match="own"):
        qv4183.Board(ftdi="", ftdi_pins="sclk=0,mosi=0")
    with pytest.raises(ValueError, match="i:0x0403.*none of"):
        qv4183.Board(ftdi="i:0x0403")
    with pytest.raises(ValueError, match="excludes"):
        qv4183.Board(simulate=True, delay=1, ftdi="")


def test_board_keywords_are_the_programs_options():
    for keyword in ("simulate", "device", "ftdi", "ftdi_pins", "port", "trace", "vcd", "delay"):
        assert keyword + "=" in qv4183.Board.__doc__, keyword
    with pytest.raises(TypeError, match="bogus"):
        qv4183.Board(simulate=True, delay=1, bogus=1)
    with pytest.raises(ValueError, match="goes with ftdi="):
        qv4183.Board(simulate=True, delay=1, ftdi_pins="sclk=4,mosi=5,miso=6,cs=7")
    with qv4183.Board(simulate=True, delay=1, device=None, ftdi=None, ftdi_pins=None) as board:
        assert "simulated QV4183" in repr(board), "None leaves an option out"


def test_an_ftdi_adapter_that_is_not_there_raises_os_error_with_the_fix():
    with pytest.raises(OSError, match="lsusb"):
        qv4183.Board(ftdi="i:0x0403:0x6014")


def test_a_port_that_does_not_exist_raises_os_error_with_cause_and_fix():
    with pytest.raises(OSError) as caught:
        qv4183.Board(device="/nonexistent/parport7")
    assert caught.value.errno == 2
    run = ctl("--device", "/nonexistent/parport7", "sw-reset")
    assert run.returncode == 1
    assert str(caught.value.strerror) in run.stderr
    assert "modprobe" in str(caught.value)


def test_a_board_whose_opening_failed_can_be_printed_as_a_traceback_does():
    # A traceback with its frames' arguments (pytest's long form) prints the
    # half-made Board of the __init__ that raised; it must not crash.
    with pytest.raises(OSError) as caught:
        qv4183.Board(device="/nonexistent/parport7")
    frames = [tb.tb_frame for tb in _traceback_entries(caught.tb)]
    selves = [f.f_locals["self"] for f in frames if isinstance(f.f_locals.get("self"), qv4183.Board)]
    assert selves, "the __init__ frame holds the Board"
    assert repr(selves[0]) == "<qv4183.Board, not opened>"


def _traceback_entries(tb):
    while tb is not None:
        yield tb
        tb = tb.tb_next


def test_file_errors_name_the_file_and_line_and_send_nothing(tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text(" 1 \r\n 2 \r\n x \r\n")
    trace = tmp_path / "t"
    with qv4183.Board(simulate=True, delay=1, trace=str(trace)) as board:
        with pytest.raises(qv4183.FileContentError, match=r"bad.txt.*line 3"):
            board.smem_load(str(bad))
        bad.write_text("0x00 0x01\n0x40 0x00\n")
        with pytest.raises(ValueError, match="line 2"):
            board.regs_load(str(bad))
        with pytest.raises(OSError, match="absent"):
            board.smem_load(str(tmp_path / "absent"))
        with pytest.raises(OSError, match="absent"):
            board.regs_verify(str(tmp_path / "absent"))
    assert trace_ops(trace) == []


def test_guarded_lines_of_a_configuration_warn(tmp_path):
    dumped = tmp_path / "dump.txt"
    dumped.write_text(ctl("--simulate", "--delay", "1", "dump").stdout)
    with qv4183.Board(simulate=True, delay=1) as board:
        with pytest.warns(UserWarning, match="RegMemCtrl"):
            assert board.regs_load(str(dumped)) == []


def test_a_fault_met_while_running_raises_port_fault():
    with qv4183.Board(simulate=True, delay=1, trace="/dev/full") as board:
        with pytest.raises(qv4183.PortFault, match="trace"):
            board.sw_reset()


def test_lost_trace_output_is_raised_when_the_board_closes(tmp_path):
    board = qv4183.Board(simulate=True, delay=1, vcd="/dev/full")
    board.reg_write(1, 2)  # a short run: the waveform is still in the buffer
    with pytest.raises(qv4183.PortFault, match="/dev/full"):
        board.close()
    assert board.closed


def test_a_closed_board_refuses_calls():
    board = qv4183.Board(simulate=True, delay=1)
    board.close()
    assert board.closed
    with pytest.raises(RuntimeError, match="closed"):
        board.reg_read(0)


def test_calls_release_the_interpreter_and_one_board_serves_one_thread_at_a_time(tmp_path):
    # The worker's calls can end only while this thread reads their trace:
    # a call that kept the interpreter's lock would stop both (the guard then
    # ends the run with every thread's stack instead of hanging).
    trace = PipeTrace(tmp_path / "t")
    board = qv4183.Board(simulate=True, delay=1, trace=trace.path)
    done = threading.Event()

    def reader():
        for _ in range(3):
            board.dump()
        done.set()

    worker = threading.Thread(target=reader)
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        worker.start()
        while not done.is_set():
            trace.pump(timeout=0.1)  # the last call may have ended without writing more
        worker.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert len(trace.data) > 8 * PipeTrace.PAGE, "the calls wrote far more than the pipe holds"
    trace.drain_in_background()

    def writer(value):
        for _ in range(20):
            board.reg_write(0x1F, value)
            assert board.reg_read(0x1E) == 0

    threads = [threading.Thread(target=writer, args=(v,)) for v in (0x11, 0x22)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert board.reg_read(0x1F) in (0x11, 0x22)
    board.close()


def test_help_reads_well():
    text = qv4183.Board.__doc__
    assert "simulate" in text and "one thread at a time" in text
    for name in ("reg_read", "config", "smem_load", "regs_verify", "quad_set"):
        assert getattr(qv4183.Board, name).__doc__.strip(), name
    assert "ValueError" in qv4183.__doc__


# Calls refused before anything is sent, with the exception a Python
# programmer expects: a wrong type is a TypeError, a value out of range (any
# size of int) a ValueError or OverflowError, a path Python itself would not
# take a ValueError.
REFUSED_CALLS = [
    ("reg_read", (2**70,), {}, (ValueError, OverflowError)),
    ("reg_write", (0x1F, -2**64), {}, (ValueError, OverflowError)),
    ("smem_write", (2**31, 1), {}, (ValueError, OverflowError)),
    ("calclk_set", (2**63,), {}, (ValueError, OverflowError)),
    ("uncal", (None,), {}, TypeError),
    ("uncal", (2,), {}, TypeError),
    ("uncal", ("on",), {}, TypeError),
    ("config", (), dict(sdr=2), TypeError),
    ("config", (), dict(extref="yes"), TypeError),
    ("sync_mode", (), dict(manual=1), TypeError),
    ("reg_read", (1.0,), {}, TypeError),
    ("smem_load", ("cal\0.txt",), {}, ValueError),
    ("smem_save", ("cal\0.txt",), {}, ValueError),
    ("smem_save", ("",), {}, ValueError),
    ("regs_verify", ("",), {}, ValueError),
    ("smem_load", (3,), {}, TypeError),
]


@pytest.mark.parametrize("method,args,kwargs,expected", REFUSED_CALLS,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(REFUSED_CALLS)])
def test_a_refused_call_raises_what_python_would_and_sends_nothing(tmp_path, method, args, kwargs, expected):
    trace = tmp_path / "t"
    with qv4183.Board(simulate=True, delay=1, trace=str(trace)) as board:
        with pytest.raises(expected) as caught:
            getattr(board, method)(*args, **kwargs)
    if expected is not TypeError:
        assert not isinstance(caught.value, TypeError), caught.value
        assert isinstance(caught.value, qv4183.ArgumentError), type(caught.value).__mro__
    else:
        assert not isinstance(caught.value, qv4183.Error), "a wrong type is Python's own TypeError"
    assert trace_ops(trace) == []


def _folder(tmp_path):
    return tmp_path


def _read_only(tmp_path):
    path = tmp_path / "read-only.qvregs"
    path.write_text("0x00 0x01\n")
    path.chmod(0o444)
    return path


def _link_loop(tmp_path):
    path = tmp_path / "loop.txt"
    path.symlink_to(path.name)
    return path


def _use(what, path):
    """A call's file argument, or the board's own trace= or vcd=."""
    if what in ("trace", "vcd"):
        qv4183.Board(simulate=True, delay=1, **{what: path}).close()
        return
    with qv4183.Board(simulate=True, delay=1) as board:
        getattr(board, what)(path)


# A file that cannot be used raises the OSError subclass of its errno (plain
# OSError where Python has none, as for ELOOP); a trace or waveform that
# cannot be made refuses the board so.
FILE_ERRORS = [
    ("smem_load", lambda tmp: tmp / "absent.txt", FileNotFoundError, errno.ENOENT),
    ("smem_verify", lambda tmp: tmp / "absent.txt", FileNotFoundError, errno.ENOENT),
    ("regs_load", lambda tmp: tmp / "absent.qvregs", FileNotFoundError, errno.ENOENT),
    ("regs_verify", lambda tmp: tmp / "absent" / "x.qvregs", FileNotFoundError, errno.ENOENT),
    ("smem_save", lambda tmp: tmp / "absent" / "x.txt", FileNotFoundError, errno.ENOENT),
    ("regs_save", lambda tmp: tmp / "absent" / "x.qvregs", FileNotFoundError, errno.ENOENT),
    ("smem_load", _folder, IsADirectoryError, errno.EISDIR),
    ("smem_save", _folder, IsADirectoryError, errno.EISDIR),
    ("regs_save", _read_only, PermissionError, errno.EACCES),
    ("smem_save", _link_loop, OSError, errno.ELOOP),
    ("regs_save", _link_loop, OSError, errno.ELOOP),
    ("trace", lambda tmp: tmp / "absent" / "t", FileNotFoundError, errno.ENOENT),
    ("vcd", lambda tmp: tmp / "absent" / "w.vcd", FileNotFoundError, errno.ENOENT),
    ("trace", _folder, IsADirectoryError, errno.EISDIR),
    ("vcd", _folder, IsADirectoryError, errno.EISDIR),
]


@pytest.mark.parametrize("what,make,expected,number", FILE_ERRORS,
                         ids=[f"{c[0]}-{errno.errorcode[c[3]]}" for c in FILE_ERRORS])
def test_a_file_that_cannot_be_used_raises_the_os_error_of_its_errno(tmp_path, what, make, expected, number):
    path = make(tmp_path)
    with pytest.raises(expected) as caught:
        _use(what, path)
    assert isinstance(caught.value, qv4183.FileError)
    assert caught.value.errno == number, caught.value
    assert str(path.name) in str(caught.value)


def test_paths_may_be_path_objects_and_files_hold_nothing_to_compare(tmp_path):
    saved, trace = tmp_path / "cal.txt", tmp_path / "t"
    with qv4183.Board(simulate=True, delay=1, trace=trace) as board:
        assert board.smem_save(saved) == 132
        assert board.smem_load(saved) == 132
        assert board.smem_verify(saved) == []
        board.regs_save(tmp_path / "setup.qvregs")
        assert board.regs_verify(os.fspath(tmp_path / "setup.qvregs")) == []
        empty = tmp_path / "empty"
        empty.write_text("# nothing\n\n")
        for method in ("regs_load", "regs_verify"):
            with pytest.raises(qv4183.FileContentError, match="holds no register"):
                getattr(board, method)(empty)
        empty.write_text("")
        for method in ("smem_load", "smem_verify"):
            with pytest.raises(qv4183.FileContentError, match="holds no SMEM value"):
                getattr(board, method)(empty)
    assert trace_ops(trace)


def test_the_differences_of_a_verify_are_named_tuples(tmp_path):
    smem, regs = tmp_path / "cal.txt", tmp_path / "setup.qvregs"
    smem.write_text(" 1 \r\n 2 \r\n")
    with qv4183.Board(simulate=True, delay=1) as board:
        board.smem_load(smem)
        board.smem_write(2, 7)
        (difference,) = board.smem_verify(smem)
        assert (difference.location, difference.file, difference.chip) == (2, 2, 7)
        assert isinstance(difference, qv4183.SmemDifference)
        board.regs_save(regs)
        board.reg_write(0x10, 5)
        (register,) = board.regs_verify(regs)
        assert (register.register, register.file, register.chip) == ("RegMemAddr", 2, 5)  # the last SMEM location
        assert isinstance(register, qv4183.RegisterDifference)
    assert qv4183.ReadBackDifference._fields == ("register", "wrote", "read")


def test_two_boards_never_write_one_file(tmp_path):
    trace = tmp_path / "shared.trace"
    first = qv4183.Board(simulate=True, delay=1, trace=str(trace))
    first.reg_write(0x1F, 1)
    for options in (dict(trace=str(trace)), dict(vcd=trace), dict(trace=str(tmp_path / "." / "shared.trace"))):
        with pytest.raises(ValueError, match="in use by another board"):
            qv4183.Board(simulate=True, delay=1, **options)
    with pytest.raises(ValueError, match="in use by"):
        first.smem_save(trace)
    first.close()
    assert trace_ops(trace), "the first board's trace is whole"
    with qv4183.Board(simulate=True, delay=1, trace=str(trace)) as second:  # free again
        second.sw_reset()
    with pytest.raises(ValueError, match="NUL"):
        qv4183.Board(simulate=True, delay=1, trace=str(tmp_path / "t\0x"))


def test_version_type_stubs_and_marker_are_shipped():
    assert qv4183.__version__ == ctl("--version").stdout.split()[1]
    package = pathlib.Path(qv4183.__file__).parent
    assert (package / "py.typed").exists()
    stub = (package / "__init__.pyi").read_text()
    import ast
    tree = ast.parse(stub)
    board = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Board")
    methods = {node.name: node for node in board.body if isinstance(node, ast.FunctionDef)}
    for row in qv4183.ACTIONS:
        parameters = list(inspect.signature(getattr(qv4183.Board, row["method"])).parameters)
        stubbed = methods[row["method"]].args
        assert [a.arg for a in stubbed.args + stubbed.kwonlyargs] == parameters, row["method"]
        assert ast.unparse(methods[row["method"]].returns) == row["returns"], row["method"]
    names = {node.targets[0].id if isinstance(node, ast.Assign) else getattr(node, "name", None)
             for node in tree.body} | {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    for name in ("Board", "Error", "RemoteError", "PortFault", "FileContentError", "SmemDifference", "RegisterDifference",
                 "ReadBackDifference", "ACTIONS", "__version__"):
        assert name in names, name


def test_a_backend_option_is_typed_checked_and_goes_with_its_row():
    (row,) = [o for o in qv4183.BACKEND_OPTIONS if o["keyword"] == "ftdi_latency"]
    assert (row["backend"], row["flag"], row["kind"], row["range"], row["default"]) == (
        "ftdi", "--ftdi-latency", "integer", (1, 255), "1")
    assert "ftdi_latency=None" in qv4183.Board.__doc__ and "(--ftdi-latency)" in qv4183.Board.__doc__
    stub = (pathlib.Path(qv4183.__file__).parent / "__init__.pyi").read_text()
    assert "ftdi_latency: int | None = ..." in stub
    with pytest.raises(TypeError, match="ftdi_latency"):
        qv4183.Board(ftdi="", ftdi_latency="16")
    for bad in (0, 256, -1, 2**70):
        with pytest.raises(ValueError, match="ftdi_latency"):
            qv4183.Board(ftdi="", ftdi_latency=bad)
    with pytest.raises(ValueError, match="ftdi_latency= goes with ftdi="):
        qv4183.Board(simulate=True, ftdi_latency=5)
    # With its row it reaches the adapter's open, which finds no such adapter here.
    with pytest.raises(OSError, match="s:NO-SUCH-ADAPTER"):
        qv4183.Board(ftdi="s:NO-SUCH-ADAPTER", ftdi_latency=16)


MYPY_CASES = [
    ("other = qv4183.Board(ftdi='s:A1', ftdi_latency=16)\n", True),
    ("other = qv4183.Board(ftdi='s:A1', ftdi_latency='16')\n", False),
    ("board.reg_write(0x1F, board.reg_read(3))\nd = board.smem_verify(pathlib.Path('x'))\nprint(d[0].chip + 1)\n", True),
    ("other = qv4183.Board(remote='127.0.0.1:5025', secret_file=pathlib.Path('secret'))\n", True),
    ("board.reg_read('1f')\n", False),
    ("board.uncal(None)\n", False),
    ("board.smem_verify('x')[0].nosuch\n", False),
    # The documented handlers, under --strict.
    ("try:\n    board.reg_read(1)\nexcept qv4183.RemoteError as e:\n    print(e.errno)\n"
     "except qv4183.Error as e:\n    print(str(e))\n", True),
    ("try:\n    board.query('*IDN?')\nexcept qv4183.ServerError as e:\n    print(e.errors[0][0] + 1)\n", True),
    ("q = board.quad_get()\nif q is not None:\n    s: str = q\n", True),
    # What may be None is not a str until it is tested.
    ("s: str = board.quad_get()\n", False),
    ("board.calstat()[0] + 1\n", False),
    ("qv4183.Board(simulat=True)\n", False),
    ("qv4183.Board(remote=5025)\n", False),
]


@pytest.fixture(scope="module")
def mypy_verdicts(tmp_path_factory):
    """Each case's script in a file of its own, all checked by one mypy run:
    the lines it wrote about each file, by the case's index."""
    mypy = pytest.importorskip("mypy.api")
    folder = tmp_path_factory.mktemp("mypy")
    scripts = []
    for i, (body, _) in enumerate(MYPY_CASES):
        script = folder / ("use_%d.py" % i)
        script.write_text("import pathlib\nimport qv4183\nboard = qv4183.Board(simulate=True, delay=1)\n" + body)
        scripts.append(script)
    out, err, status = mypy.run(["--strict", "--no-incremental", "--cache-dir", str(folder / "cache"),
                                 *map(str, scripts)])
    assert status in (0, 1), out + err  # 2: mypy itself failed
    said = {i: [line for line in out.splitlines() if line.startswith(str(script) + ":") and ": error:" in line]
            for i, script in enumerate(scripts)}
    return said, out + err


@pytest.mark.parametrize("index", range(len(MYPY_CASES)), ids=[body for body, _ in MYPY_CASES])
def test_the_type_stubs_tell_a_type_checker_the_signatures(mypy_verdicts, index):
    said, everything = mypy_verdicts
    ok = MYPY_CASES[index][1]
    assert (not said[index]) == ok, "\n".join(said[index]) or everything


INTERRUPTED = [
    ("smem_save", "old.txt"),
    ("smem_load", "cal.txt"),
    ("smem_verify", "cal.txt"),
]


@pytest.mark.parametrize("method,name", INTERRUPTED)
def test_ctrl_c_stops_a_long_call_between_two_locations(tmp_path, method, name):
    (tmp_path / "old.txt").write_text("old\n")
    (tmp_path / "cal.txt").write_text("".join(f" {i} \r\n" for i in range(132)))
    trace = PipeTrace(tmp_path / "t")
    board = qv4183.Board(simulate=True, delay=1, trace=trace.path)
    sent_at_ctrl_c = []

    # Ctrl-C once the call has sent something; the call waits for the trace's
    # reader, so it cannot be far past that point when the signal comes. A
    # write into the full pipe goes on after the handler, as it would with
    # a terminal's Ctrl-C on a program that restarts its system calls.
    def interrupt():
        trace.read_until(20000)
        sent_at_ctrl_c.append(len(trace.data))
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
        trace.read_until(float("inf"))

    reading = threading.Thread(target=interrupt, daemon=True)
    signal.siginterrupt(signal.SIGINT, False)
    try:
        reading.start()
        with pytest.raises(KeyboardInterrupt):
            getattr(board, method)(tmp_path / name)
    finally:
        signal.signal(signal.SIGINT, signal.default_int_handler)
    board.close()
    reading.join()
    assert sent_at_ctrl_c
    assert (tmp_path / "old.txt").read_text() == "old\n", "the old file is as it was"
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".")] == [], "no temporary left"
    # Stopped between two locations, well before the end: a whole call
    # sends several times what this one sent.
    whole = tmp_path / "whole.trace"
    with qv4183.Board(simulate=True, delay=1, trace=str(whole)) as other:
        getattr(other, method)(tmp_path / name if method != "smem_save" else tmp_path / "other.txt")
    assert len(trace.ops()) * 2 < len(trace_ops(whole))
