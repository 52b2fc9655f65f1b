#pragma once
// The control panel's one window: every panel as a frame, the port menu, the
// reset buttons, and a status line saying which port and backend are in use.

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "panel/any_register_panel.h"
#include "panel/calibration_memory_window.h"
#include "panel/calibration_panel.h"
#include "panel/config_panel.h"
#include "panel/file_chooser.h"
#include "panel/journal_poller.h"
#include "panel/manual_window.h"
#include "panel/memory_panel.h"
#include "panel/panel_context.h"
#include "panel/panel_settings.h"
#include "panel/progress_pace.h"
#include "panel/register_map_window.h"
#include "panel/script_window.h"
#include "panel/smem_file_buttons.h"
#include "panel/spi_log.h"
#include "panel/spi_log_window.h"
#include "panel/status_line.h"
#include "panel/sync_panel.h"
#include "panel/window_context.h"
#include "session/board_runner.h"
#include "session/port_session.h"
#include "session/script_recorder.h"
#include "session/script_text.h"

namespace qv::panel {

// How the window asks and tells; tests replace the modal dialogs.
struct PanelPrompts {
  std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
  // Something to read, not a problem (the connection check's findings).
  std::function<void(QWidget* parent, const QString& title, const QString& text)> tell;
  // A follow-up offered without waiting (non-modal); `accepted` runs when taken.
  std::function<void(QWidget* parent, const QString& text, const QString& answer,
                     std::function<void()> accepted)>
      offer;
  // The port cannot be used: true to go on with the simulated chip.
  std::function<bool(QWidget* parent, const QString& text)> offer_simulation;
  std::unique_ptr<FileChooser> chooser;  // every file dialog; null: the dialogs
  RegisterMapPrompts register_map;       // empty: the dialogs
  // Save, Discard or Cancel for a recording not saved (null: discarded).
  AskUnsaved unsaved;
};
PanelPrompts DialogPrompts();

// How the window starts besides its prompts.
struct PanelStart {
  // The port Form_Load selects: LPT1 as designed, LPT2 when asked for (--lpt2).
  std::int16_t port = kLPT1;
  // What is remembered between runs; null: nothing (tests).
  PanelSettings* settings = nullptr;
};

// The row's name, as the windows say what changed a value ("sw-reset").
QString RowName(const Invocation& invocation);

class Form4183SPI : public QMainWindow, public PanelContext {
 public:
  // Client area below the menu bar, in twips.
  static constexpr int kClientWidth = 7815, kClientHeight = 7455;

  // Runs Form_Load, so the start-up write is done before the window can be
  // shown (not on a board server's board, which is shared and set up
  // already). Every action runs through `runner`.
  explicit Form4183SPI(BoardRunner& runner, PanelPrompts prompts = DialogPrompts(),
                       PanelStart start = {});
  // On `session`'s own port.
  explicit Form4183SPI(PortSession& session, PanelPrompts prompts = DialogPrompts(),
                       PanelStart start = {});
  ~Form4183SPI() override;

  void Form_Load();
  void mnuLPT1_Click();
  void mnuLPT2_Click();
  void cmdHWReset_Click();
  void cmdSWReset_Click();
  void mnuSpiLog_Click();
  void mnuRegisterMap_Click();
  void mnuCalibrationMemory_Click();
  void mnuCheckConnection_Click();
  void mnuAbout_Click();
  void mnuManual_Click();
  void mnuOpen_Click();
  void mnuRestoreDefaults_Click();
  // Opens a file named from outside (the command line, Recent Files): an SMEM
  // file is compared in the calibration memory window, a configuration is
  // offered for loading in the register map. Nothing is sent unasked.
  void OpenFile(const QString& path);
  void mnuRecordScript_Click();
  void mnuRunScript_Click();
  // Runs a qv4183ctl -f script in the window, checked whole first.
  void RunScript(const QString& path);
  // Shows in the panels what a row read or set, as their clicks would, and
  // in the side windows what it left on the chip.
  void ShowRow(const Invocation& invocation, const ActionValues& values);
  void ShowInPanels(const Invocation& invocation, const ActionValues& values);
  // Shows in the side windows opened so far what a row left on the chip,
  // but in `except` (the window that ran it, which shows its own).
  void ShowInSideWindows(const Invocation& invocation, const ActionValues& values,
                         const QWidget* except = nullptr);
  void ShowEffect(const ChipEffect& effect, const QString& row, const QWidget* except = nullptr);
  // On a board server's board: asks the server's journal, off this
  // thread, for what other clients' actions read or set since the last
  // page, and shows it in every window when it comes (unless an action of
  // this window runs by then: then it is asked again). False when nothing
  // was asked: an action runs, the connection is gone, or a question is
  // under way. The window calls it when idle.
  bool FollowJournal();
  // A question to the journal is under way.
  bool FollowingJournal() const { return poller_ && poller_->Asking(); }
  // Told after each answer: the rows it showed, nullopt when none was taken.
  std::function<void(std::optional<int> shown)> onJournalFollowed;
  QTimer* journalTimer = nullptr;  // on a server's board only

  // PanelContext
  std::int16_t PortAddr() const override { return PortAddr_; }
  std::int16_t Delay() const override { return session_.Delay(); }
  bool Act(const QString& caption, const std::function<void()>& action) override;
  std::optional<ActionValues> Perform(const QString& caption,
                                      const Invocation& invocation) override;
  std::optional<std::vector<ActionValues>> PerformAll(
      const QString& caption, const std::vector<Invocation>& invocations) override;
  std::optional<ActionValues> PerformLong(const QString& caption, const Invocation& invocation,
                                          int steps, const std::function<QString(int step)>& where,
                                          const std::function<void(int done)>& on_step = {},
                                          bool cancellable = true) override;
  std::optional<std::vector<ActionValues>> PerformSteps(
      const QString& caption, const std::vector<Invocation>& invocations,
      const std::function<QString(int i)>& where) override;
  bool ActLong(const QString& caption, int steps,
               const std::function<void(const Step& step)>& action,
               bool cancellable = true) override;
  // The clock, in milliseconds, that long actions pace their bar by: the
  // steady clock, or a test's own.
  void UseClock(std::function<std::int64_t()> now_ms) { now_ms_ = std::move(now_ms); }
  void Refuse(const QString& box, const QString& text, const std::string& problem) override;
  void Warn(const QString& title, const QString& text, QWidget* over = nullptr) override;
  void Tell(const QString& title, const QString& text, QWidget* over = nullptr) override {
    if (prompts_.tell) prompts_.tell(over ? over : this, title, text);
  }
  void Offer(const QString& text, const QString& answer, std::function<void()> accepted) override {
    if (prompts_.offer) prompts_.offer(this, text, answer, std::move(accepted));
  }
  bool Busy() const override { return acting_ > 0; }
  std::string PortDescription() const override { return session_.Describe(); }

  QString StatusText() const { return status_->text(); }
  QWidget* StatusLabel() const { return status_; }
  QProgressBar* progress;  // shown while a long action runs
  QPushButton* cmdCancel;
  QLabel* recordingNote;  // in the status line while a script is recorded
  QWidget* Client() const { return client_; }
  // The client area's view: it scrolls only on a screen smaller than it.
  QScrollArea* scrollArea() const { return scroll_; }

  QMenu *mnuPortAddr, *mnuFile, *mnuRecentFiles, *mnuView, *mnuTools, *mnuHelp;
  QAction *mnuLPT1, *mnuLPT2, *mnuSpiLog, *mnuRegisterMap, *mnuCalibrationMemory,
      *mnuCheckConnection;
  QAction *mnuOpen, *mnuClearRecent, *mnuRestoreDefaults, *mnuAbout, *mnuManual, *mnuQuit,
      *mnuRecordScript, *mnuRunScript;
  QPushButton *cmdRefresh, *cmdHWReset, *cmdSWReset;
  QGroupBox* frmCal;
  QFrame* Line2;
  std::unique_ptr<ConfigPanel> setup;
  std::unique_ptr<CalibrationPanel> calibration;
  std::unique_ptr<MemoryPanel> memory;
  std::unique_ptr<SyncPanel> sync;
  std::unique_ptr<AnyRegisterPanel> anyRegister;
  std::unique_ptr<FileChooser> chooser;  // every file dialog of every window
  std::unique_ptr<SmemFileButtons> smemFile;
  SpiLogModel spiLog;
  SpiLogWindow* spiLogWindow = nullptr;                        // made on first use
  RegisterMapWindow* registerMapWindow = nullptr;              // made on first use
  CalibrationMemoryWindow* calibrationMemoryWindow = nullptr;  // made on first use
  ScriptRecorder recorder;                                     // what "Record Script" keeps
  ScriptWindow* scriptWindow = nullptr;                        // made on first use
  ManualWindow* manualWindow = nullptr;                        // made on first use
  // Who records and on which port, for the top of a script.
  ScriptHeader Header() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The client area whole, or scrolling within what the screen leaves.
  void FitToScreen();
  void OrderTabs();
  void BuildMenus();
  void FillRecentFiles();
  void UsedFile(const QString& path);
  std::vector<SideWindow*> SideWindows() const;
  void SelectPort(std::int16_t base);
  void ShowStatus(const QString& note = QString());
  void ShowRefusal(const QString& caption);
  // Refuses (with a note in the status line) while a long action runs.
  bool Held(const QString& caption);
  // Runs one action on the session now, with the status line and SPI log after it.
  // An action that is no row (the start-up write): a server's board refuses it.
  ActionResult RunNow(const QString& caption, const std::function<void()>& action);
  // The status line and SPI log after an action.
  void AfterRun(const QString& caption, const ActionResult& result);
  // The progress bar and Cancel of a long action: BeginLong's step lets
  // events through, shows and moves them at the pace of ProgressPace and
  // reports Cancel; EndLong takes them down.
  Step BeginLong(const QString& caption, int steps, bool cancellable = true);
  void ShowProgress();
  void EndLong();
  ActionIo Io() const;
  // "Register Map > Read", for the recorder.
  std::string Source(const QString& control) const;
  void Noted(const QString& control, const std::string& note = "window only");
  void ShowScriptWindow();
  // Runs rows through the runner as one action, with the status line and
  // SPI log after it; nullopt (said in the status line, and in `failed`
  // when given) when the board could not be reached.
  std::optional<RunnerRun> RunRows(const QString& caption, const std::vector<Invocation>& rows,
                                   const ActionIo& io,
                                   const std::function<bool(std::size_t)>& before = {},
                                   std::string* failed = nullptr);
  // The port's description, and the server's for a remote board.
  QString Where() const;

  Form4183SPI(std::unique_ptr<BoardRunner> owned, BoardRunner* runner, PanelPrompts prompts,
              PanelStart start);

  std::unique_ptr<BoardRunner> own_runner_;
  BoardRunner& runner_;
  PortSession& session_;
  SpiLogObserver spi_log_observer_{spiLog};
  PanelPrompts prompts_;
  PanelStart start_;
  std::int16_t PortAddr_ = kLPT1;
  bool port_problem_shown_ = false;
  void StartFollowing();
  // What other clients did, from the journal's answer.
  void ShowJournal(std::optional<JournalPage> page);
  std::uint64_t journal_next_ = 0;         // the journal's next entry; 0 not known yet
  std::unique_ptr<JournalPoller> poller_;  // before the runner goes: it asks the runner
  int acting_ = 0;                         // actions under way (one, or one nested in another)
  QString long_action_;                    // the long action running, if any
  bool refusal_shown_ = false;  // the status line says what a click meanwhile did not run
  bool cancel_requested_ = false;
  std::shared_ptr<ProgressPace> pace_;  // the long action's, while it runs
  std::function<std::int64_t()> now_ms_;
  bool long_cancellable_ = false;
  QWidget* client_;
  QScrollArea* scroll_;
  bool screen_watched_ = false;
  StatusLine* status_;
  // The window the running action comes from (WindowContext names its own).
  static constexpr const char* kMainWindow = "Main window";
  static constexpr const char* kRegisterMapSource = "Register Map";
  static constexpr const char* kCalibrationMemorySource = "Calibration Memory";
  // The window's own rows, shown in the side windows but the one that ran
  // them (it shows its own as it runs them).
  void ShowOwnRows(const std::vector<Invocation>& rows, const std::vector<ActionValues>& values);
  QString source_ = kMainWindow;
  std::unique_ptr<WindowContext> register_map_context_, calibration_memory_context_;
};

}  // namespace qv::panel
