"""Writes the type stubs (__init__.pyi) of the built qv4183 module, from its
own rows (qv4183.ACTIONS), its named tuples and Board's signature.

    make_stub.py OUT.pyi      (with the built module on PYTHONPATH)
"""

import re
import sys

import qv4183

PATH = "_Path"
# Board()'s own keywords by name; the backend rows' come typed by their kind.
BACKEND_KINDS = {"switch": "bool", "text": "str | None", "path": PATH + " | None", "integer": "int | None"}
BOARD_TYPES = {
    "port": "str", "trace": PATH + " | None", "vcd": PATH + " | None", "delay": "int",
    "remote": "str | None", "secret_file": PATH + " | None", "timeout": "float | None",
    **{o["keyword"]: BACKEND_KINDS[o["kind"]] for o in qv4183.BACKEND_OPTIONS},
}


def parameter_type(argument):
    kind = argument["kind"]
    if kind in ("hex", "decimal"):
        return "int"
    if kind == "on-off":
        return "bool | None" if argument["python"] == "keyword-kept" else "bool"
    if kind == "choice":
        return "str"
    return PATH


def method(row):
    positional, keyword = [], []
    for argument in row["arguments"]:
        if argument["kind"] == "flags":
            keyword += [f"{choice.replace('-', '_')}: bool | None = None" for choice in argument["choices"]]
        elif argument["python"] == "keyword-kept":
            keyword.append(f"{argument['keyword']}: {parameter_type(argument)} = None")
        elif argument["python"] == "default-off":
            positional.append(f"{argument['keyword']}: {parameter_type(argument)} = False")
        else:
            positional.append(f"{argument['keyword']}: {parameter_type(argument)}")
    parameters = ["self"] + positional + (["*"] + keyword if keyword else [])
    doc = getattr(qv4183.Board, row["method"]).__doc__.replace('"""', "'").replace("\\", "\\\\").rstrip()
    doc = "\n".join(("        " + line if line else "") for line in doc.splitlines()).lstrip()
    return (f"    def {row['method']}({', '.join(parameters)}) -> {row['returns']}:\n"
            f"        \"\"\"{doc}\n        \"\"\"\n")


def board_keywords():
    # Board's docstring gives its keywords, the backends' among them, as
    # "Board(port="LPT1", trace=None, ...)".
    # The call may run over several lines, up to its closing parenthesis.
    doc = qv4183.Board.__doc__
    start = next(m.start() for m in re.finditer(r"^Board\(", doc, re.M))
    line = doc[start:doc.index(")", start) + 1]
    names = re.findall(r"(\w+)=", line)
    assert names, line
    return ", ".join(f"{name}: {BOARD_TYPES.get(name, 'Any')} = ..." for name in names)


def board_init():
    return f"    def __init__(self, *, {board_keywords()}) -> None: ...\n"


# Members an exception class adds, typed.
ERROR_MEMBERS = {
    "ServerError": ("    errors: tuple[tuple[int, str], ...]\n"
                    "    def __init__(self, message: str, errors: Iterable[tuple[int, str]] = ...) -> None: ...\n"),
}


def errors():
    # The module's exception classes with their bases, each after its bases.
    found = [value for name, value in vars(qv4183).items()
             if not name.startswith("_") and isinstance(value, type) and issubclass(value, BaseException)]
    text = ""
    for value in sorted(found, key=lambda c: (len(c.__mro__), c.__name__)):
        bases = ", ".join(b.__name__ for b in value.__bases__)
        text += f"\nclass {value.__name__}({bases}):\n    \"\"\"{value.__doc__}\"\"\"\n"
        text += ERROR_MEMBERS.get(value.__name__, "")
    return text


def named_tuples():
    text = ""
    for name in sorted(dir(qv4183)):
        value = getattr(qv4183, name)
        if isinstance(value, type) and issubclass(value, tuple) and hasattr(value, "_fields"):
            text += f"\nclass {name}(NamedTuple):\n"
            text += f"    \"\"\"{value.__doc__}\"\"\"\n"
            types = getattr(value, "__annotations__", {})
            for field in value._fields:
                if field in types:
                    kind = re.sub(r"\bList\b", "list", re.sub(r"typing\.", "",
                                  getattr(types[field], "__name__", None)
                                  if isinstance(types[field], type) else str(types[field])))
                else:
                    kind = 'str' if field == 'register' else 'int'
                text += f"    {field}: {kind}\n"
    return text


def stub():
    text = ('"""Type stubs of qv4183, written from the module\'s own rows at build time."""\n\n'
            "import os\nfrom typing import Any, Iterable, NamedTuple, Union\n\n"
            f"{PATH} = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]\n\n"
            "__version__: str\nACTIONS: tuple[dict[str, Any], ...]\nREGISTERS: tuple[dict[str, Any], ...]\nBACKEND_OPTIONS: tuple[dict[str, Any], ...]\n")
    text += errors()
    text += named_tuples()
    text += "\nclass Board:\n" + board_init()
    text += "    def __enter__(self) -> Board: ...\n"
    text += "    def __exit__(self, *args: object) -> None: ...\n"
    text += "    def close(self) -> None: ...\n"
    text += "    def query(self, message: str) -> str: ...\n"
    text += "    def write(self, message: str) -> None: ...\n"
    text += "    @property\n    def closed(self) -> bool: ...\n"
    text += "    def check(self) -> BoardCheck: ...\n"
    for row in qv4183.ACTIONS:
        text += method(row)
    text += f"\ndef check(*, {board_keywords()}) -> BoardCheck: ...\n"
    return text


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write(stub())
