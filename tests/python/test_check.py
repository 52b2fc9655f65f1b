"""The board check from Python: the verdicts, exit meaning, findings and port
operations of qv4183ctl check, on a local port and on a server's board."""

import json

import pytest

import qv4183
from test_qv4183 import ctl, trace_ops
from test_server import Server

# Board keywords, the qv4183ctl options for the same port, and the verdict.
CASES = [
    (dict(simulate=True, delay=1), ["--simulate", "--delay", "1"], "answers", 0),
    (dict(simulate=True, delay=1, port="LPT2"), ["--simulate", "--delay", "1", "--lpt2"], "no-board", 3),
    (dict(device="/nonexistent/parport9"), ["--device", "/nonexistent/parport9"], "port-error", 1),
]


def ctl_check(tmp_path, options):
    trace = tmp_path / "ctl.trace"
    run = ctl(*options, "--json", "--trace", str(trace), "check")
    return run, json.loads(run.stdout), trace_ops(trace)


@pytest.mark.parametrize("keywords,options,verdict,status", CASES, ids=[c[2] for c in CASES])
def test_check_gives_the_verdict_findings_and_operations_of_qv4183ctl_check(tmp_path, keywords, options,
                                                                               verdict, status):
    run, expected, ctl_ops = ctl_check(tmp_path, options)
    assert run.returncode == status, run.stderr
    trace = tmp_path / "module.trace"
    result = qv4183.check(trace=str(trace), **keywords)
    assert isinstance(result, qv4183.BoardCheck)
    assert (result.verdict, result.status) == (verdict, status)
    assert result.verdict == expected["verdict"]
    assert result.findings == expected["findings"]
    assert result.port == expected["port"]
    assert trace_ops(trace) == ctl_ops
    if status != 1:
        assert ctl_ops, "the check read the registers"
        # An open board checks itself the same way.
        with qv4183.Board(**keywords) as board:
            assert board.check() == result


def test_a_port_that_cannot_open_is_a_finding_of_check_but_an_oserror_for_board():
    with pytest.raises(OSError):
        qv4183.Board(device="/nonexistent/parport9")
    result = qv4183.check(device="/nonexistent/parport9")
    assert result.verdict == "port-error" and result.status == 1
    assert any("/nonexistent/parport9" in finding for finding in result.findings), result.findings


def test_check_takes_boards_keywords_and_refuses_what_board_refuses():
    with pytest.raises(TypeError):
        qv4183.check(simulate="yes")
    with pytest.raises(ValueError):
        qv4183.check(simulate=True, delay=0)
    with pytest.raises(TypeError):
        qv4183.check(no_such_keyword=1)


def test_check_on_a_servers_board_is_the_servers_check_and_a_closed_board_refuses(tmp_path):
    server = Server(tmp_path)
    try:
        run, expected, ctl_ops = ctl_check(tmp_path, ["--remote", server.address])
        assert run.returncode == 0, run.stderr
        trace = tmp_path / "module.trace"
        with qv4183.Board(remote=server.address, trace=str(trace)) as board:
            result = board.check()
        assert (result.verdict, result.status) == ("answers", 0)
        assert result.findings == expected["findings"]
        assert result.port == expected["port"]
        assert trace_ops(trace) == ctl_ops, "the server's operations, replayed here"
        assert qv4183.check(remote=server.address) == result
        with pytest.raises(RuntimeError):
            board.check()
    finally:
        assert "stopped" in server.stop()
    with pytest.raises(qv4183.RemoteError):
        qv4183.check(remote=server.address)
