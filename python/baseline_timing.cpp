#include "python/baseline_timing.h"

#include <chrono>

#include "device/any_register_action.h"
#include "session/backend_table.h"
#include "session/port_session.h"

namespace pb = pybind11;

namespace qv::py {

void BindBaselineTiming(pb::module_& module) {
  module.def(
      "_time_session_action",
      [](int calls) {
        // What Board(simulate=True, delay=1).reg_write(1, 0x5A) runs below
        // the module: one session action on the simulated chip.
        pb::gil_scoped_release release;
        SessionOptions options;
        options.backend_name = std::string(kSimulatedBackend);
        options.delay = 1;
        PortSession session(options);
        session.Select(kLPT1);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
          session.Run("reg-write", [] { WriteAnyRegister(kLPT1, 0x01, 0x5A, 1); });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      pb::arg("calls"),
      "Seconds that `calls` session actions (reg-write, simulated, delay count 1) take here: "
      "the yardstick of bench/python_figures.py.");
}

}  // namespace qv::py
