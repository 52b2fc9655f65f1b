#pragma once
// A window on a recording backend (or the simulated board), with its
// dialogs replaced: messages are collected, the file dialogs answer from lists.

#include <QApplication>
#include <deque>
#include <memory>
#include <optional>

#include "panel/form4183spi.h"
#include "session/port_session.h"
#include "support/transactions.h"

namespace qv::test {

// Answers the SMEM file dialog of the main window from `answers`, every
// other file dialog from `others`; a null QString (or none left) is a cancel.
class ScriptedChooser : public panel::FileChooser {
 public:
  struct Asked {
    QWidget* parent;
    panel::FileRequest request;
  };
  ScriptedChooser(QStringList* answers, QStringList* presets, QStringList* others,
                  std::vector<Asked>* asked)
      : answers_(answers), presets_(presets), others_(others), asked_(asked) {}
  std::optional<QString> Choose(QWidget* parent, const panel::FileRequest& request) override {
    asked_->push_back({parent, request});
    const bool smem_dialog = request.mode == panel::FileRequest::Mode::OpenOrNew;
    if (smem_dialog) presets_->append(request.preset);
    QStringList* list = smem_dialog ? answers_ : others_;
    if (list->isEmpty()) return std::nullopt;
    const QString answer = list->takeFirst();
    if (answer.isNull()) return std::nullopt;
    return answer;
  }

 private:
  QStringList* answers_;
  QStringList* presets_;
  QStringList* others_;
  std::vector<Asked>* asked_;
};

// Options for a test whose result does not depend on the delay count: 1
// spares the busy waits of the default's.
inline SessionOptions QuickSession() {
  SessionOptions options;
  options.delay = 1;
  return options;
}

class PanelTest : public ::testing::Test {
 protected:
  enum class Board { Recording, Simulated, Real };

  void SetUp() override { Open(Board::Recording); }
  void TearDown() override {
    window.reset();
    session.reset();
  }

  void Open(Board board, SessionOptions options = {}, panel::PanelStart start = {}) {
    window.reset();
    session.reset();
    port.Clear();
    if (board == Board::Recording) options.backend = &port;
    if (board == Board::Simulated) options.backend_name = std::string(kSimulatedBackend);
    session = std::make_unique<PortSession>(options);
    panel::PanelPrompts prompts;
    prompts.warn = [this](QWidget* over, const QString&, const QString& text) {
      messages.append(text);
      warned_over.push_back(over);
    };
    prompts.tell = [this](QWidget*, const QString&, const QString& text) { told.append(text); };
    prompts.offer = [this](QWidget*, const QString& text, const QString& answer,
                           std::function<void()> accepted) {
      offered.append(answer);
      offer_text = text;
      take_offer = std::move(accepted);
    };
    prompts.offer_simulation = [this](QWidget*, const QString& text) {
      offers.append(text);
      return accept_simulation;
    };
    prompts.unsaved = [this](QWidget*, const QString& text) {
      unsaved_asked.append(text);
      if (unsaved_answers.empty()) return panel::UnsavedAnswer::Cancel;
      const auto answer = unsaved_answers.front();
      unsaved_answers.pop_front();
      return answer;
    };
    prompts.chooser =
        std::make_unique<ScriptedChooser>(&answers, &presets, &config_answers, &asked);
    prompts.register_map.confirm = [this](QWidget*, const QString& text) {
      confirmations.append(text);
      return confirm_answer;
    };
    window = std::make_unique<panel::Form4183SPI>(*session, std::move(prompts), start);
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
  std::vector<QWidget*> warned_over;          // the window each message was shown over
  std::vector<ScriptedChooser::Asked> asked;  // every file dialog opened
  QStringList answers;
  bool accept_simulation = false;
  QStringList confirmations,
      config_answers;         // the register map's questions; files of the other windows
  QStringList told, offered;  // information shown, follow-ups offered
  QString offer_text;
  std::function<void()> take_offer;  // takes the last follow-up offered
  bool confirm_answer = false;
  // Answers to "save the recording?", first first; none left: Cancel.
  std::deque<panel::UnsavedAnswer> unsaved_answers;
  QStringList unsaved_asked;
};

}  // namespace qv::test
