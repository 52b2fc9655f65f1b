"""A QV4183 board on a qv4183-server as a pymeasure instrument.

    from qv4183.pymeasure import QV4183
    board = QV4183("TCPIP::bench-pc::5025::SOCKET")
    board.reg_data_sync = 0x40          # the whole register
    board.data_sync_mode = "SDR"        # one field: read, changed, written back
    print(board.cal_calstat, board.id)

Its properties are made from the module's register table (qv4183.REGISTERS),
one for each register (reg_setup, reg_cal, ...: 0..255) and one for each
field with a value (setup_spi, cal_calclk, ...), each with its meaning as
its doc and a validator of the table's range or its named values. A
register or field the chip reports is read-only; a command register is
write-only; strobes (SWRESET, SYNCUPD) have no property, the board's
methods (qv4183.Board) pulse them. A field is set by reading its register,
changing the field's bits and writing it back, like the window's panels.
The server's error queue is read after every command (check_errors).

The resource is any pyvisa resource of the server: its raw socket,
TCPIP::HOST::PORT::SOCKET, or its VXI-11 door (qv4183-server --vxi11),
TCPIP::HOST::INSTR; pyvisa's pure-Python backend (@py) unless visa_library
says otherwise, with newline termination.
"""

import re

from pymeasure.instruments import Instrument  # type: ignore[import]  # pymeasure ships no types
from pymeasure.instruments.validators import strict_discrete_set, strict_range  # type: ignore[import]

import qv4183


def _snake(name):
    """RegDataSync -> data_sync."""
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def _register_property(row):
    address, doc = row["address"], f"{row['name']} (0x{row['address']:02X}): {row['meaning']}; 0..255."
    if row["access"] == "read-only":
        return Instrument.measurement(f"REG:VAL? {address}", doc, cast=int)
    if row["access"] == "command":
        # Only the commands the table names: any other byte starts nothing known.
        commands = {caption: value for field in row["fields"] for value, caption in field["values"]}
        doc = (f"{row['name']} (0x{row['address']:02X}): {row['meaning']}; one of "
               + ", ".join(f"{value} ({caption})" for caption, value in commands.items()) + ".")
        return Instrument.setting(f"REG:VAL {address},%d", doc, validator=strict_discrete_set,
                                  values=list(commands.values()), check_set_errors=True)
    return Instrument.control(f"REG:VAL? {address}", f"REG:VAL {address},%d", doc, validator=strict_range,
                              values=(0, 255), cast=int, check_set_errors=True)


def _field_property(row, field):
    address, msb, lsb = row["address"], field["msb"], field["lsb"]
    mask = ((1 << (msb - lsb + 1)) - 1) << lsb
    captions = dict(field["values"])
    if captions:
        values = {caption: value for value, caption in field["values"]}
        choices = ", ".join(repr(c) for c in values)
        doc = f"{row['name']} {field['name']} (bits {msb}..{lsb}): {field['meaning']}; one of {choices}."
    else:
        values = None
        doc = f"{row['name']} {field['name']} (bits {msb}..{lsb}): {field['meaning']}; 0..{mask >> lsb}."

    def get(self):
        value = (int(self.ask(f"REG:VAL? {address}")) & mask) >> lsb
        return captions.get(value, value) if captions else value

    def set(self, value):
        if values is not None:
            value = values[strict_discrete_set(value, list(values))]
        else:
            value = strict_range(value, (0, mask >> lsb))
        # Read, change the field's bits, write back only when it changed.
        now = int(self.ask(f"REG:VAL? {address}"))
        wanted = (now & ~mask) | ((int(value) << lsb) & mask)
        if wanted != now:
            self.write(f"REG:VAL {address},{wanted}")
            self.check_errors()

    return property(get, None if field["access"] == "read-only" else set, None, doc)


def _properties():
    made = {}
    for row in qv4183.REGISTERS:
        register = _snake(row["name"])  # reg_setup
        made[register] = _register_property(row)
        if row["access"] == "command":
            continue
        for field in row["fields"]:
            if field["access"] in ("read-write", "read-only") and not (field["msb"] == 7 and field["lsb"] == 0):
                made[register[len("reg_"):] + "_" + field["name"].lower()] = _field_property(row, field)
    return made


class QV4183(Instrument):
    __doc__ = __doc__

    def __init__(self, adapter, name="QV4183 evaluation board", **kwargs):
        if isinstance(adapter, str):
            kwargs.setdefault("visa_library", "@py")
            kwargs.setdefault("read_termination", "\n")
            kwargs.setdefault("write_termination", "\n")
        super().__init__(adapter, name, includeSCPI=True, **kwargs)

    def check_errors(self):
        """Reads the server's error queue; raises qv4183.ServerError with
        every (code, text) in it when it holds any."""
        errors = []
        for _ in range(16):  # the server's queue holds at most 16
            code, text = self.ask("SYSTem:ERRor?").split(",", 1)
            if int(code) == 0:
                break
            errors.append((int(code), text.strip('"')))
        if errors:
            raise qv4183.ServerError(f"the board server answered {errors[0][0]},\"{errors[0][1]}\"", errors)
        return []


for _name, _property in _properties().items():
    setattr(QV4183, _name, _property)
del _name, _property
