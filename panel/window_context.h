#pragma once
// The panel's context as a window beside the main one sees it: everything
// is the main window's, and each action the window runs is said to come
// from it, so the script recorder can name the window and the control.

#include <QString>
#include <utility>

#include "panel/panel_context.h"

namespace qv::panel {

class WindowContext : public PanelContext {
 public:
  // `source` is the main window's "where the running action comes from".
  WindowContext(PanelContext& inner, QString& source, QString name)
      : inner_(inner), source_(source), name_(std::move(name)) {}

  std::int16_t PortAddr() const override { return inner_.PortAddr(); }
  std::int16_t Delay() const override { return inner_.Delay(); }
  bool Act(const QString& caption, const std::function<void()>& action) override {
    const From from(*this);
    return inner_.Act(caption, action);
  }
  std::optional<ActionValues> Perform(const QString& caption,
                                      const Invocation& invocation) override {
    const From from(*this);
    return inner_.Perform(caption, invocation);
  }
  std::optional<std::vector<ActionValues>> PerformAll(
      const QString& caption, const std::vector<Invocation>& invocations) override {
    const From from(*this);
    return inner_.PerformAll(caption, invocations);
  }
  std::optional<ActionValues> PerformLong(const QString& caption, const Invocation& invocation,
                                          int steps, const std::function<QString(int step)>& where,
                                          const std::function<void(int done)>& on_step = {},
                                          bool cancellable = true) override {
    const From from(*this);
    return inner_.PerformLong(caption, invocation, steps, where, on_step, cancellable);
  }
  std::optional<std::vector<ActionValues>> PerformSteps(
      const QString& caption, const std::vector<Invocation>& invocations,
      const std::function<QString(int i)>& where) override {
    const From from(*this);
    return inner_.PerformSteps(caption, invocations, where);
  }
  bool ActLong(const QString& caption, int steps,
               const std::function<void(const Step& step)>& action,
               bool cancellable = true) override {
    const From from(*this);
    return inner_.ActLong(caption, steps, action, cancellable);
  }
  void Refuse(const QString& box, const QString& text, const std::string& problem) override {
    inner_.Refuse(box, text, problem);
  }
  void Warn(const QString& title, const QString& text, QWidget* over = nullptr) override {
    inner_.Warn(title, text, over);
  }
  void Tell(const QString& title, const QString& text, QWidget* over = nullptr) override {
    inner_.Tell(title, text, over);
  }
  void Offer(const QString& text, const QString& answer, std::function<void()> accepted) override {
    inner_.Offer(text, answer, std::move(accepted));
  }
  bool Busy() const override { return inner_.Busy(); }
  std::string PortDescription() const override { return inner_.PortDescription(); }

 private:
  // Names this window as the source for one call, then restores the one
  // before (a call may come while another window's long action paints).
  class From {
   public:
    explicit From(WindowContext& c) : c_(c), before_(c.source_) { c_.source_ = c_.name_; }
    ~From() { c_.source_ = before_; }
    From(const From&) = delete;
    From& operator=(const From&) = delete;

   private:
    WindowContext& c_;
    QString before_;
  };

  PanelContext& inner_;
  QString& source_;
  QString name_;
};

}  // namespace qv::panel
