#pragma once
// A window on a recording backend (or the simulated board), with its
// dialogs replaced: messages are collected, the file dialog answers from a list.

#include <QApplication>
#include <deque>
#include <memory>
#include <optional>

#include "panel/form4183spi.h"
#include "session/port_session.h"
#include "support/transactions.h"

namespace qv::test {

// Answers the SMEM file dialog from a list; a null QString (or none left) is a cancel.
class ScriptedChooser : public panel::FileChooser {
 public:
  explicit ScriptedChooser(QStringList* answers, QStringList* presets)
      : answers_(answers), presets_(presets) {}
  std::optional<QString> Choose(const QString& preset) override {
    presets_->append(preset);
    if (answers_->isEmpty()) return std::nullopt;
    const QString answer = answers_->takeFirst();
    if (answer.isNull()) return std::nullopt;
    return answer;
  }

 private:
  QStringList* answers_;
  QStringList* presets_;
};

class PanelTest : public ::testing::Test {
 protected:
  enum class Board { Recording, Simulated, Real };

  void SetUp() override { Open(Board::Recording); }
  void TearDown() override {
    window.reset();
    session.reset();
  }

  void Open(Board board, SessionOptions options = {}) {
    window.reset();
    session.reset();
    port.Clear();
    if (board == Board::Recording) options.backend = &port;
    if (board == Board::Simulated) options.backend_name = std::string(kSimulatedBackend);
    session = std::make_unique<PortSession>(options);
    panel::PanelPrompts prompts;
    prompts.warn = [this](QWidget*, const QString&, const QString& text) { messages.append(text); };
    prompts.calibration_memory.choose_file = [this](QWidget*, bool, const QString&) -> std::optional<QString> {
      if (config_answers.isEmpty()) return std::nullopt;
      return config_answers.takeFirst();
    };
    prompts.tell = [this](QWidget*, const QString&, const QString& text) { told.append(text); };
    prompts.offer = [this](QWidget*, const QString& text, const QString& answer, std::function<void()> accepted) {
      offered.append(answer);
      offer_text = text;
      take_offer = std::move(accepted);
    };
    prompts.offer_simulation = [this](QWidget*, const QString& text) {
      offers.append(text);
      return accept_simulation;
    };
    prompts.chooser = std::make_unique<ScriptedChooser>(&answers, &presets);
    prompts.script.choose_file = [this](QWidget*, bool, const QString&) -> std::optional<QString> {
      if (script_answers.isEmpty()) return std::nullopt;
      return script_answers.takeFirst();
    };
    prompts.register_map.confirm = [this](QWidget*, const QString& text) {
      confirmations.append(text);
      return confirm_answer;
    };
    prompts.register_map.choose_file = [this](QWidget*, bool) -> std::optional<QString> {
      if (config_answers.isEmpty()) return std::nullopt;
      return config_answers.takeFirst();
    };
    window = std::make_unique<panel::Form4183SPI>(*session, std::move(prompts));
    startup = port.Ops();
    port.Clear();
  }

  std::vector<Txn> Sent() const { return Transactions(port.Ops()); }
  sim::SimulatedQV4183& Chip() { return session->Simulation()->Chip(); }

  RecordingBackend port;
  std::vector<PortOp> startup;  // what the window sent while it was made
  std::unique_ptr<PortSession> session;
  std::unique_ptr<panel::Form4183SPI> window;
  QStringList messages, offers, presets;
  QStringList answers;
  bool accept_simulation = false;
  QStringList confirmations, config_answers;  // the register map's questions; files of the other windows
  QStringList script_answers;                 // scripts to save or run
  QStringList told, offered;                  // information shown, follow-ups offered
  QString offer_text;
  std::function<void()> take_offer;           // takes the last follow-up offered
  bool confirm_answer = false;
};

}  // namespace qv::test
