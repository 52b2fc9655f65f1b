"""qv4183.pymeasure's instrument with pymeasure itself (Debian's
python3-pymeasure, over pyvisa-py) against a local qv4183-server, beside a
qv4183.Board on the same server."""

import pytest

import qv4183

pymeasure = pytest.importorskip("pymeasure")
from qv4183.pymeasure import QV4183  # noqa: E402  (after the skip)
from test_lab_conventions import server  # noqa: E402,F401  (the fixture)


@pytest.fixture
def both(server):  # noqa: F811
    instrument = QV4183(f"TCPIP::127.0.0.1::{server.port}::SOCKET", timeout=10000)
    board = qv4183.Board(remote=f"127.0.0.1:{server.port}")
    yield instrument, board
    board.close()
    instrument.adapter.connection.close()


def fields(access):
    for row in qv4183.REGISTERS:
        if row["access"] == "command":
            continue
        for field in row["fields"]:
            if field["access"] == access and (field["msb"], field["lsb"]) != (7, 0):
                yield row, field


def field_name(row, field):
    import re
    return re.sub(r"(?<!^)(?=[A-Z])", "_", row["name"]).lower()[4:] + "_" + field["name"].lower()


def test_every_register_and_field_is_a_property_with_its_meaning_and_range():
    for row in qv4183.REGISTERS:
        import re
        register = getattr(QV4183, re.sub(r"(?<!^)(?=[A-Z])", "_", row["name"]).lower())
        assert row["meaning"] in register.__doc__
        assert (register.fset is None) == (row["access"] == "read-only"), row["name"]
        if row["access"] == "command":
            for value, caption in row["fields"][0]["values"]:
                assert f"{value} ({caption})" in register.__doc__
            with pytest.raises(LookupError):
                register.fget(None)  # a command is written, never read
        else:
            assert "0..255" in register.__doc__
    for access in ("read-write", "read-only"):
        for row, field in fields(access):
            prop = getattr(QV4183, field_name(row, field))
            assert field["meaning"] in prop.__doc__
            assert (prop.fset is None) == (access == "read-only")
            for _, caption in field["values"]:
                assert repr(caption) in prop.__doc__


def test_a_field_set_through_pymeasure_is_the_register_a_board_reads(both):
    instrument, board = both
    for row, field in fields("read-write"):
        width = field["msb"] - field["lsb"] + 1
        named = dict(field["values"])
        for value in range(1 << width) if width <= 3 else (0, 1, (1 << width) - 1):
            before = board.reg_read(row["address"])
            setattr(instrument, field_name(row, field), named.get(value, value))
            after = board.reg_read(row["address"])
            mask = ((1 << width) - 1) << field["lsb"]
            assert after & mask == value << field["lsb"], (row["name"], field["name"], value)
            assert after & ~mask == before & ~mask, "the register's other bits are kept"
            assert getattr(instrument, field_name(row, field)) == named.get(value, value)


def test_what_a_board_sets_pymeasure_reads(both):
    instrument, board = both
    board.config(sdr=True, unsigned=False, inv_dclk_in=False, inv_dclk_out=False, dis_dclk_out=False,
                 sleep=False, pwrdwn=False, extref=True)
    board.calclk_set(6)
    assert (instrument.data_sync_mode, instrument.data_sync_format, instrument.setup_extref) == ("SDR", "2's Comp", 1)
    assert instrument.cal_calclk == 6
    assert instrument.cal_calstat == board.calstat()[0]
    assert instrument.reg_data_sync == board.reg_read(0x02)
    assert instrument.id.startswith("QV4183,qv4183-server,")


@pytest.mark.parametrize("name,value", [
    ("reg_setup", 256), ("reg_cal", -1), ("cal_calclk", 8), ("data_sync_mode", "XDR"), ("sync_ctrl_quad", "12"),
    ("reg_mem_ctrl", 3),
])
def test_a_value_outside_the_table_is_refused_and_nothing_is_sent(both, name, value):
    instrument, board = both
    board.reg_write(0x0E, 0x21)
    before = {row["address"]: board.reg_read(row["address"]) for row in qv4183.REGISTERS}
    with pytest.raises(ValueError):
        setattr(instrument, name, value)
    assert {row["address"]: board.reg_read(row["address"]) for row in qv4183.REGISTERS} == before


def test_a_refusal_of_the_server_is_server_error(both):
    instrument, board = both
    assert board.query("SYSTem:LOCK:REQuest?") == "1"
    with pytest.raises(qv4183.ServerError) as caught:
        instrument.reg_setup = 0x10
    assert caught.value.errors[0][0] == -203
    with pytest.raises(qv4183.ServerError):
        instrument.setup_sleep = 1
    assert board.reg_read(0) == 0, "neither write ran"
    board.write("SYSTem:LOCK:RELease")
    instrument.setup_sleep = 1
    assert board.reg_read(0) == 0x10
