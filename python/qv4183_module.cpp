// The qv4183 Python module: a QV4183 evaluation board (or the simulated
// chip) from lab scripts, on the same device functions as the panel and
// qv4183ctl.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/board.h"

namespace py = pybind11;

namespace {

using qv::py::Board;

// Every call that reaches the port lets other Python threads run meanwhile;
// the board's own lock makes a second thread's call wait.
template <typename R, typename... A>
auto Unlocked(R (Board::*method)(A...)) {
  return [method](Board& board, A... args) -> R {
    py::gil_scoped_release release;
    return (board.*method)(std::forward<A>(args)...);
  };
}

constexpr const char* kModuleDoc = R"(Drive a QV4183 DAC evaluation board from Python.

The board's SPI lines are bit-banged through a PC parallel port (Linux ppdev),
or a simulated QV4183 stands in for it. Each method does what the qv4183ctl
command of the same name does (with '-' written '_'), sends exactly the same
port operations, and shows in the trace and waveform files alike.

    import qv4183
    with qv4183.Board(simulate=True) as board:
        board.reg_write(0x1F, 0xA5)
        assert board.reg_read(0x1F) == 0xA5
        print(board.calstat())        # ('Factory-CAL', True)

Errors: ValueError for an argument out of range or of the wrong kind
(checked before anything is sent), OSError when the port cannot be used or a
file cannot be opened, qv4183.PortFault for a fault the port met while a call
ran, qv4183.FileContentError (a ValueError) for an SMEM or configuration file
that does not parse, naming the file and line; nothing is sent then.
)";

constexpr const char* kBoardDoc = R"(One evaluation board on one port, or the simulated chip.

Board(simulate=False, port="LPT1", device=None, trace=None, vcd=None, delay=32767,
      ftdi=None, ftdi_pins=None)

simulate: a simulated QV4183 on LPT1 (LPT2 is an empty port).
port:     "LPT1" (0x378) or "LPT2" (0x278).
device:   a ppdev device serving LPT1 instead of the /proc lookup.
trace:    a file for every port operation; vcd: a waveform file.
delay:    busy-wait passes after each port write, 1..32767.
ftdi:     an FT232H/FT2232H adapter instead of a parallel port: "" for the
          first one found, or a description as --ftdi takes it ("s:FT4XYZ",
          "i:0x0403:0x6014", ":B" or "s:FT4XYZ:B" for channel B of an FT2232H).
ftdi_pins: its pins, "sclk=0,mosi=1,miso=2,cs=3" unless given.

The port is opened as the programs open it, with the same messages; close()
or the end of a with-block lets it go. Two boards in one process each reach
only their own port or simulated chip.

One board serves one thread at a time: a second thread's call waits until
the first has returned. Other Python threads run while a call waits on the
port.
)";

}  // namespace

PYBIND11_MODULE(qv4183, m) {
  m.doc() = kModuleDoc;
  py::register_exception<qv::py::PortFault>(m, "PortFault", PyExc_RuntimeError).doc() =
      "A fault the port met while a call ran (the device may have gone away).";
  py::register_exception<qv::py::ContentError>(m, "FileContentError", PyExc_ValueError).doc() =
      "An SMEM or configuration file that does not parse; nothing was sent.";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qv::py::SystemError& e) {
      py::object error = py::module_::import("builtins").attr("OSError");
      if (e.error_number) {
        PyErr_SetObject(error.ptr(), py::make_tuple(e.error_number, e.what()).ptr());
      } else {
        PyErr_SetString(error.ptr(), e.what());
      }
    }
  });

  py::class_<Board>(m, "Board", kBoardDoc)
      .def(py::init([](bool simulate, std::string port, std::optional<std::string> device,
                       std::optional<std::string> trace, std::optional<std::string> vcd, int delay,
                       std::optional<std::string> ftdi, std::optional<std::string> ftdi_pins) {
             qv::py::BoardOptions options{simulate, std::move(port), device, trace, vcd, delay, ftdi, ftdi_pins};
             py::gil_scoped_release release;
             return std::make_unique<Board>(options);
           }),
           py::kw_only(), py::arg("simulate") = false, py::arg("port") = "LPT1", py::arg("device") = py::none(),
           py::arg("trace") = py::none(), py::arg("vcd") = py::none(), py::arg("delay") = qv::SPIDelay,
           py::arg("ftdi") = py::none(), py::arg("ftdi_pins") = py::none())
      .def("__enter__", [](Board& b) -> Board& { return b; }, py::return_value_policy::reference)
      .def("__exit__", [](Board& b, py::args) { b.close(); })
      .def("close", Unlocked(&Board::close), "Lets go of the port (or the simulated chip); later calls raise.")
      .def_property_readonly("closed", &Board::closed, "True once close() was called.")
      .def("__repr__", [](const Board& b) { return "<qv4183.Board " + b.describe() + ">"; })
      .def("reg_read", Unlocked(&Board::reg_read), py::arg("address"),
           "reg_read(address) -> int: reads register 0x00..0x1F (qv4183ctl reg-read).")
      .def("reg_write", Unlocked(&Board::reg_write), py::arg("address"), py::arg("value"),
           "reg_write(address, value): writes 0x00..0xFF to register 0x00..0x1F (reg-write).")
      .def(
          "config",
          [](Board& b, std::optional<bool> sdr, std::optional<bool> unsigned_format, std::optional<bool> inv_dclk_in,
             std::optional<bool> inv_dclk_out, std::optional<bool> dis_dclk_out, std::optional<bool> sleep,
             std::optional<bool> pwrdwn, std::optional<bool> extref) {
            qv::ConfigSettings s;
            s.sdr = sdr;
            s.unsigned_format = unsigned_format;
            s.inv_dclk_in = inv_dclk_in;
            s.inv_dclk_out = inv_dclk_out;
            s.dis_dclk_out = dis_dclk_out;
            s.sleep = sleep;
            s.power_down = pwrdwn;
            s.ext_ref = extref;
            py::gil_scoped_release release;
            b.config(s);
          },
          py::kw_only(), py::arg("sdr") = py::none(), py::arg("unsigned") = py::none(),
          py::arg("inv_dclk_in") = py::none(), py::arg("inv_dclk_out") = py::none(),
          py::arg("dis_dclk_out") = py::none(), py::arg("sleep") = py::none(), py::arg("pwrdwn") = py::none(),
          py::arg("extref") = py::none(),
          "config(sdr=, unsigned=, inv_dclk_in=, inv_dclk_out=, dis_dclk_out=, sleep=, pwrdwn=, extref=):\n"
          "reads RegSetup and RegDataSync, sets (True) or clears (False) the bits named, keeps the\n"
          "bits not named, and writes a register back only if it changed (config).")
      .def("calstat", Unlocked(&Board::calstat),
           "calstat() -> (str, bool): the calibration status ('Un-CAL', 'Self-CAL', 'Factory-CAL',\n"
           "'User-CAL') and whether the calibration is valid (calstat).")
      .def("calclk_get", Unlocked(&Board::calclk_get), "calclk_get() -> int: CALCLK, 0..7 (calclk-get).")
      .def("calclk_set", Unlocked(&Board::calclk_set), py::arg("value"),
           "calclk_set(value): writes CALCLK 0..7 as the whole of RegCal (calclk-set).")
      .def("self_cal", Unlocked(&Board::self_cal), "self_cal(): starts a self-calibration (self-cal).")
      .def("fuse_xfer", Unlocked(&Board::fuse_xfer), "fuse_xfer(): copies FMEM into SMEM (fuse-xfer).")
      .def("smem_read", Unlocked(&Board::smem_read), py::arg("location"),
           "smem_read(location) -> int: SMEM location 0..255 (smem-read).")
      .def("fmem_read", Unlocked(&Board::fmem_read), py::arg("location"),
           "fmem_read(location) -> int: FMEM location 0..255 (fmem-read).")
      .def("smem_write", Unlocked(&Board::smem_write), py::arg("location"), py::arg("value"),
           "smem_write(location, value): stores 0..255 at SMEM location 0..255 (smem-write).")
      .def("uncal", Unlocked(&Board::uncal), py::arg("on"), "uncal(on): the UNCAL command, or no command (uncal).")
      .def("smem_save", Unlocked(&Board::smem_save), py::arg("path"),
           "smem_save(path) -> int: saves SMEM 1..132 to a file, replacing it whole (smem-save).")
      .def("smem_load", Unlocked(&Board::smem_load), py::arg("path"),
           "smem_load(path) -> int: checks the whole file, then writes its values to SMEM from\n"
           "location 1; returns how many were written (smem-load).")
      .def("sync_upd", Unlocked(&Board::sync_upd), "sync_upd(): pulses SYNCUPD (sync-upd).")
      .def("sync_alarm", Unlocked(&Board::sync_alarm), "sync_alarm() -> int: SYNCALRM, 0 or 1 (sync-alarm).")
      .def("quad_get", Unlocked(&Board::quad_get),
           "quad_get() -> str | None: the quadrant in use, '00'..'11' (quad-get).")
      .def("quad_set", Unlocked(&Board::quad_set), py::arg("quadrant"), py::arg("external") = false,
           "quad_set(quadrant, external=False): writes the quadrant ('00'..'11') and External Mode,\n"
           "then pulses SYNCUPD (quad-set).")
      .def("sync_mode", Unlocked(&Board::sync_mode), py::kw_only(), py::arg("manual") = py::none(),
           py::arg("external") = py::none(),
           "sync_mode(manual=, external=): sets or clears Manual and External Mode; a mode not\n"
           "given is kept (sync-mode).")
      .def("hw_reset", Unlocked(&Board::hw_reset), "hw_reset(): the reset pulse on the port's lines (hw-reset).")
      .def("sw_reset", Unlocked(&Board::sw_reset), "sw_reset(): the software reset (sw-reset).")
      .def("dump", Unlocked(&Board::dump), "dump() -> dict: every register 0x00..0x1F read, address to value (dump).")
      .def("regs_save", Unlocked(&Board::regs_save), py::arg("path"),
           "regs_save(path): reads the register configuration and saves it to a file (regs-save).")
      .def(
          "regs_load",
          [](Board& b, const std::string& path) {
            std::vector<std::string> skipped;
            std::vector<std::tuple<std::string, int, int>> differences;
            {
              py::gil_scoped_release release;
              differences = b.regs_load(path, skipped);
            }
            py::module_ warnings = py::module_::import("warnings");
            for (const auto& note : skipped) warnings.attr("warn")(note);
            return differences;
          },
          py::arg("path"),
          "regs_load(path) -> list: checks the whole file, writes its registers ascending, reads\n"
          "each back; returns (register, written, read) for those that differ. Lines for\n"
          "RegMemCtrl and RegSyncStatus are skipped with a warning (regs-load).")
      .def("regs_verify", Unlocked(&Board::regs_verify), py::arg("path"),
           "regs_verify(path) -> list: reads and compares without writing; (register, file, chip)\n"
           "for each register that differs (regs-verify).");
}
