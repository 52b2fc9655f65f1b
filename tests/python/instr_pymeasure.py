"""qv4183.pymeasure's instrument on a server's VXI-11 door (VISA's
TCPIP::HOST::INSTR through pymeasure and pyvisa-py), beside a qv4183.Board
on the same server's raw socket. Run inside a network namespace of its own
(tests/support/in_netns.sh), where the server may take port 111."""

import pathlib
import sys

import pytest

import qv4183

pytest.importorskip("pymeasure")
sys.path.insert(0, str(pathlib.Path(__file__).parents[1] / "server"))
from qv4183.pymeasure import QV4183  # noqa: E402
from test_vxi11 import Server  # noqa: E402  (the server as its unit runs it)


def test_the_instrument_reaches_the_board_through_an_instr_resource(tmp_path):
    server = Server(tmp_path)
    try:
        assert server.core_port, server.text()
        instrument = QV4183("TCPIP::127.0.0.1::INSTR", timeout=10000)
        try:
            with qv4183.Board(remote=f"127.0.0.1:{server.port}") as board:
                assert instrument.id.startswith("QV4183,qv4183-server,")
                instrument.data_sync_mode = "SDR"
                instrument.cal_calclk = 3
                assert board.reg_read(0x02) & 0x40 and board.calclk_get() == 3
                board.calclk_set(5)
                assert instrument.cal_calclk == 5
                with pytest.raises(ValueError):
                    instrument.cal_calclk = 8
                assert board.calclk_get() == 5
        finally:
            instrument.adapter.connection.close()
    finally:
        server.stop()
