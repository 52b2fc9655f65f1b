"""The module built with a row only a test build has (tests/support/added_row.cpp):
Board has its method, with the row's docstring, result and refusals, its stub is
written from the row, and the recorder's Python words call it."""

import os
import subprocess
import sys

import pytest
import qv4183


def test_the_board_has_the_rows_method():
    assert qv4183.ACTIONS[-1]["name"] == "reg-peek"
    with qv4183.Board(simulate=True, delay=1) as board:
        board.reg_write(0x1F, 0xA5)
        assert board.reg_peek(0x1F) == 0xA5
        assert board.reg_peek(address=0x1F) == 0xA5
        with pytest.raises(qv4183.ArgumentError, match="address 32 is outside 0..31"):
            board.reg_peek(0x20)
    doc = qv4183.Board.reg_peek.__doc__
    assert doc.startswith("reg_peek(address) -> int\n\nReads register address once, as only a test build can.")
    assert "address: the register to look at; 0x00..0x1F." in doc
    assert "The same as: qv4183ctl reg-peek ADDR" in doc


def test_the_stub_is_written_from_the_row(tmp_path):
    stub = tmp_path / "__init__.pyi"
    subprocess.run([sys.executable, os.environ["QV_MAKE_STUB"], str(stub)], check=True)
    assert "    def reg_peek(self, address: int) -> int:" in stub.read_text()
