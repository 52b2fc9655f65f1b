#pragma once
// What a panel needs from the window: the port in use, a gate that runs a
// device action only when that port can be used, and a way to tell the user.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/action_catalogue.h"

namespace qv::panel {

class PanelContext {
 public:
  virtual ~PanelContext() = default;
  virtual std::int16_t PortAddr() const = 0;
  // The delay count every transaction of an action passes (32767 unless the
  // program was started with --delay).
  virtual std::int16_t Delay() const = 0;
  // Runs `action` for the control captioned `caption`. Returns false, having
  // sent nothing, when the port cannot be used, or when the port failed (the
  // status line says how), after which what was read is not the chip's; the
  // caller then leaves its controls as they were.
  virtual bool Act(const QString& caption, const std::function<void()>& action) = 0;
  // Runs a row of the action catalogue as Act runs an action: nullopt,
  // having sent nothing, when the port cannot be used.
  virtual std::optional<ActionValues> Perform(const QString& caption,
                                              const Invocation& invocation) = 0;
  // Runs rows one after the other as one action ("Write Modified").
  virtual std::optional<std::vector<ActionValues>> PerformAll(
      const QString& caption, const std::vector<Invocation>& invocations) = 0;
  // Shows how far a long action got ("location 57"); false once Cancel was pressed.
  using Step = std::function<bool(int done, const QString& where)>;
  // Runs a row that goes through `steps` steps as a long action, as ActLong
  // does: the row tells ActionIo::step of each by its own number (an SMEM
  // location, a register), which `where` names for the status line;
  // `on_step` (may be empty) is told how many are done before each, for a
  // panel's own progress display. Without `cancellable` no Cancel is offered.
  virtual std::optional<ActionValues> PerformLong(const QString& caption,
                                                  const Invocation& invocation, int steps,
                                                  const std::function<QString(int step)>& where,
                                                  const std::function<void(int done)>& on_step = {},
                                                  bool cancellable = true) = 0;
  // Runs rows as one long action, one step each; `where` names step i in the
  // progress bar. The values of the rows that ran: fewer after a Cancel.
  virtual std::optional<std::vector<ActionValues>> PerformSteps(
      const QString& caption, const std::vector<Invocation>& invocations,
      const std::function<QString(int i)>& where) = 0;
  // As Act, for an action of `steps` steps: a progress bar and Cancel in the
  // status line, the windows keep painting, and other actions are held back
  // until it ends. The action calls `step` before each step. Without
  // `cancellable` no Cancel is offered (the action cannot stop part way).
  virtual bool ActLong(const QString& caption, int steps,
                       const std::function<void(const Step& step)>& action,
                       bool cancellable = true) = 0;
  // A box's text was refused: says which box, what it held and why.
  virtual void Refuse(const QString& box, const QString& text, const std::string& problem) = 0;
  // Shown over `over`, the window that raised it (the main window when null).
  virtual void Warn(const QString& title, const QString& text, QWidget* over = nullptr) = 0;
  // Something to read that is not a problem.
  virtual void Tell(const QString& title, const QString& text, QWidget* over = nullptr) = 0;
  // Offers a follow-up without waiting for it: `accepted` runs if the user
  // takes `answer`.
  virtual void Offer(const QString& text, const QString& answer,
                     std::function<void()> accepted) = 0;
  // True while an action runs (a long one lets the window paint meanwhile);
  // polling waits for it to end.
  virtual bool Busy() const = 0;
  // The port and backend in use ("LPT1 0x378, simulated QV4183").
  virtual std::string PortDescription() const = 0;
};

// The catalogue's row `name` with values a handler read from its controls.
// They are not range-checked: the link saturates them, as the window always did.
inline Invocation Row(std::string_view name, std::vector<ArgValue> args = {}) {
  return {&ActionNamed(name), std::move(args), {}};
}

}  // namespace qv::panel
