/*
 * Builds the main window and takes its actions through a BoardRunner to the board and back to the
 * display. Perform, PerformAll, PerformSteps and PerformLong send catalogue rows through RunRows,
 * while Act and ActLong run a plain function through RunNow; a run that raises no RunnerError ends
 * in AfterRun, which updates the log and the status line. acting_ counts the runs under way and
 * long_action_ names the one with a progress bar, and together they decide which clicks are
 * refused. Side windows are made on first use and kept. The constructor needs all controls in
 * place before Form_Load selects the port.
 */
#include "panel/form4183spi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <tuple>

#include "device/register_config.h"
#include "device/reset_action.h"
#include "device/smem_file.h"
#include "panel/controls.h"
#include "panel/fonts.h"
#include "panel/twips.h"
#include "session/board_check.h"

namespace qv::panel {

// The prompts as real message boxes. warn, tell and offer_simulation hold the caller until they
// are answered; offer returns at once and calls back later.
PanelPrompts DialogPrompts() {
  PanelPrompts prompts;
  prompts.warn = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
  };
  prompts.tell = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
  };
  prompts.offer = [](QWidget* parent, const QString& text, const QString& answer,
                     std::function<void()> accepted) {
    // On the heap because show() does not wait: the box outlives this call and WA_DeleteOnClose
    // frees it. The box is also the context of the connection, so the two go together, and
    // `accepted` is copied into the lambda because the parameter is gone when the button is
    // clicked.
    auto* box =
        new QMessageBox(QMessageBox::Question, "QV4183 SPI", text, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    auto* yes = box->addButton(answer, QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Close);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [yes, accepted](QAbstractButton* clicked) {
                       if (clicked == yes) accepted();
                     });
    box->show();
  };
  prompts.offer_simulation = [](QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, "QV4183 SPI", text, QMessageBox::NoButton, parent);
    auto* simulate = box.addButton("Continue on the simulated chip", QMessageBox::AcceptRole);
    box.addButton("Continue without a port", QMessageBox::RejectRole);
    box.exec();
    // Closing the box in another way than with the simulate button counts as no.
    return box.clickedButton() == simulate;
  };
  prompts.unsaved = AskUnsavedDialog;
  return prompts;
}

// Borrows the runner, so own_runner_ stays empty and the runner has to outlive the window.
Form4183SPI::Form4183SPI(BoardRunner& runner, PanelPrompts prompts, PanelStart start)
    : Form4183SPI(nullptr, &runner, std::move(prompts), start) {}

Form4183SPI::Form4183SPI(PortSession& session, PanelPrompts prompts, PanelStart start)
    : Form4183SPI(std::make_unique<LocalRunner>(session), nullptr, std::move(prompts), start) {}

// The two public constructors each fill exactly one of `owned` and `runner`. runner_ is bound
// through own_runner_, and session_ comes from runner_, so the members have to be declared in that
// order: C++ initialises them in declaration order, whatever the order of this list.
Form4183SPI::Form4183SPI(std::unique_ptr<BoardRunner> owned, BoardRunner* runner,
                         PanelPrompts prompts, PanelStart start)
    : own_runner_(std::move(owned)),
      runner_(runner ? *runner : *own_runner_),
      session_(runner_.Session()),
      prompts_(std::move(prompts)),
      start_(start) {
  // Set before smemFile is built below, which is handed *chooser; the side windows get the same
  // one.
  chooser = prompts_.chooser ? std::move(prompts_.chooser)
                             : std::make_unique<DialogFileChooser>(start_.settings);
  RegisterPanelFonts();
  setWindowTitle("QV4183 SPI");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);

  // Frames carry their caption in the border line, as the design shows them.
  setStyleSheet(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 0; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
      " left: 6px; padding: 0 1px; }");

  client_ = new QWidget;
  client_->setFixedSize(Twips(kClientWidth), Twips(kClientHeight));
  // The client area as designed; it scrolls only on a screen too small for it.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setWidget(client_);
  setCentralWidget(scroll_);
  // Moving the focus with Tab to a control outside the visible part scrolls it into view. `now` is
  // null when no widget has the focus, and widgets outside the client area, such as those of a
  // side window, are passed over.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && client_->isAncestorOf(now)) scroll_->ensureWidgetVisible(now);
  });
  QWidget* w = client_;

  cmdRefresh = MakeButton(w, "Refresh Screen", 120, 6000, 1455, 375);
  cmdRefresh->setEnabled(false);
  cmdHWReset = MakeButton(w, "HW Reset", 120, 6960, 1455, 375);
  cmdSWReset = MakeButton(w, "SW Reset", 120, 6480, 1455, 375);
  Explain(cmdRefresh, "", "Not in use: the window repaints by itself.");
  Explain(cmdHWReset, "", RowHelp("hw-reset"));
  Explain(cmdSWReset, "", RowHelp("sw-reset"));
  frmCal = MakeFrame(w, "", 3600, 120, 1935, 7215);
  // The calibration panel fills Frame2 inside frmCal and makes Frame3 beside
  // it on the window; Frame3 is raised over frmCal once everything exists.
  calibration = std::make_unique<CalibrationPanel>(w, frmCal, *this);
  memory = std::make_unique<MemoryPanel>(frmCal, *this);
  anyRegister = std::make_unique<AnyRegisterPanel>(w, *this);
  setup = std::make_unique<ConfigPanel>(w, *this);
  sync = std::make_unique<SyncPanel>(w, *this);
  smemFile = std::make_unique<SmemFileButtons>(w, *anyRegister, *this, *chooser);
  smemFile->onFileUsed = [this](const QString& path) { UsedFile(path); };
  Line2 = new QFrame(w);
  Line2->setFrameShape(QFrame::HLine);
  Line2->setFrameShadow(QFrame::Sunken);
  Line2->setGeometry(Twips(120), 0, Twips(7680) - Twips(120), 2);
  calibration->Frame3->raise();
  // After all the panels are made, because it finds the controls by searching the children of
  // client_.
  OrderTabs();

  BuildMenus();
  setWindowIcon(QIcon(":/qv4183-panel.svg"));

  // A long note never widens the window: the text takes the room there is.
  status_ = new StatusLine(this);
  // The window's own face: a note about two captions stays whole on one line.
  status_->setFont(PanelFont());
  statusBar()->addWidget(status_, 1);
  progress = new QProgressBar(this);
  // The count alone, on one line; what is being done goes in the status text.
  progress->setFixedWidth(80);
  progress->setFormat("%v/%m");
  progress->setTextVisible(true);
  progress->setFont(PanelFont());
  progress->hide();
  cmdCancel = new QPushButton("Cancel", this);
  cmdCancel->setFont(PanelFont());
  cmdCancel->hide();
  recordingNote = new QLabel(this);
  recordingNote->setFont(PanelFont());
  recordingNote->hide();
  statusBar()->addPermanentWidget(recordingNote);
  statusBar()->addPermanentWidget(progress);
  statusBar()->addPermanentWidget(cmdCancel);
  // The click just sets a flag. The step function made by BeginLong returns false once it is set,
  // so the action learns of it at a step and not in the middle of a transfer.
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cancel_requested_ = true; });
  statusBar()->setSizeGripEnabled(false);

  connect(cmdHWReset, &QPushButton::clicked, this, [this] { cmdHWReset_Click(); });
  connect(cmdRefresh, &QPushButton::clicked, this, [this] { Noted(cmdRefresh->text()); });
  connect(cmdSWReset, &QPushButton::clicked, this, [this] { cmdSWReset_Click(); });

  // Logged from the first transaction on, whether or not the log is open.
  spi_log_observer_.on_row = [this] {
    if (spiLogWindow) spiLogWindow->Refresh();
  };
  session_.AddObserver(&spi_log_observer_);

  // Form_Load may ask about a missing port, writes to the board and sets the status text, so the
  // status line, the menus and the log observer have to exist before it.
  Form_Load();
  StartFollowing();
  FitToScreen();
  // Keeps the window at its size hint, so a new fixed size given to scroll_ by FitToScreen resizes
  // the window as well.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Gives the scroll area the client's full size, or as much of it as the screen leaves, and turns
// the scroll bars off when everything fits. Without a screen the full size is taken.
void Form4183SPI::FitToScreen() {
  const QSize client = client_->size();
  QSize room = client;
  if (QScreen* on = screen()) {
    // What the screen leaves for the client area once the frame, the menu
    // bar and the status line have theirs.
    const QRect frame = frameGeometry(), inner = geometry();
    // A window that is not yet visible has no frame to measure, so it counts as 0; showEvent calls
    // this again.
    const int frame_w = isVisible() ? frame.width() - inner.width() : 0;
    const int frame_h = isVisible() ? frame.height() - inner.height() : 0;
    room =
        on->availableGeometry().size() -
        QSize(frame_w, frame_h + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  }
  // Example with bars of 16 pixels, a client of 500 x 600 and room for 800 x 400: the height is
  // cut to 400, so the width grows to min(516, 800) = 516 and the vertical bar covers no control.
  // The width is then not below 500, so the height stays at 400.
  QSize shown = client.boundedTo(room);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // A bar for one direction takes room from the other.
  if (shown.height() < client.height())
    shown.rwidth() = std::min(client.width() + bar, room.width());
  if (shown.width() < client.width())
    shown.rheight() = std::min(client.height() + bar, room.height());
  // Room for a bar is added only when the other direction was cut, so a difference in either
  // direction means that the client does not fit.
  const bool scrolls = shown != client;
  scroll_->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  scroll_->setFixedSize(shown);
}

void Form4183SPI::showEvent(QShowEvent* event) {
  // The native window does not exist yet in the constructor, so its screen is watched from here.
  // The flag keeps a later show from connecting a second time.
  if (!screen_watched_ && windowHandle()) {
    screen_watched_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { FitToScreen(); });
  }
  FitToScreen();
  // A window as tall as the screen goes where all of it shows.
  if (QScreen* on = screen()) {
    // Brings the window to the size FitToScreen has just set, so the frame measured next is the
    // one to be kept on the screen.
    adjustSize();
    const QRect frame(frameGeometry().topLeft(), frameGeometry().size());
    const QRect kept = SideWindow::KeepWithin(frame, on->availableGeometry());
    if (kept.topLeft() != frame.topLeft()) move(kept.topLeft());
  }
  QMainWindow::showEvent(event);
}

Form4183SPI::~Form4183SPI() {
  poller_.reset();  // waits for a question under way, which uses the runner
  // The observer is a member of the window: left registered, the session would go on calling it
  // after the window is gone.
  session_.RemoveObserver(&spi_log_observer_);
}

void Form4183SPI::BuildMenus() {
  mnuPortAddr = menuBar()->addMenu("PortAddr");
  // A single '&' in a Qt caption marks an access key, so "&&" shows one '&'.
  mnuLPT1 = mnuPortAddr->addAction("LPT1 = &&H378");
  mnuLPT2 = mnuPortAddr->addAction("LPT2 = &&H278");
  mnuLPT1->setCheckable(true);
  mnuLPT2->setCheckable(true);
  mnuLPT1->setChecked(true);
  connect(mnuLPT1, &QAction::triggered, this, [this] { mnuLPT1_Click(); });
  connect(mnuLPT2, &QAction::triggered, this, [this] { mnuLPT2_Click(); });
  // The one port menu: the two bases, then the check of the board on it.
  mnuPortAddr->addSeparator();
  mnuCheckConnection = mnuPortAddr->addAction("&Check Connection...");
  connect(mnuCheckConnection, &QAction::triggered, this, [this] { mnuCheckConnection_Click(); });
  // The other menus and every item but the two ports have access keys (Alt+F
  // opens File, then Q quits); PortAddr and its ports keep their captions as
  // they always were.
  mnuFile = menuBar()->addMenu("&File");
  mnuOpen = mnuFile->addAction("&Open...");
  mnuOpen->setShortcut(QKeySequence::Open);
  connect(mnuOpen, &QAction::triggered, this, [this] { mnuOpen_Click(); });
  mnuRecentFiles = mnuFile->addMenu("&Recent Files");
  connect(mnuRecentFiles, &QMenu::aboutToShow, this, [this] { FillRecentFiles(); });
  // Owned by the window and not by the menu, because QMenu::clear() deletes the actions a menu
  // owns. FillRecentFiles clears the menu and then puts this same action back.
  mnuClearRecent = new QAction("&Clear Recent Files", this);
  connect(mnuClearRecent, &QAction::triggered, this, [this] {
    if (start_.settings) start_.settings->ClearRecentFiles();
    FillRecentFiles();
  });
  mnuFile->addSeparator();
  mnuRestoreDefaults = mnuFile->addAction("Restore &Default Settings");
  connect(mnuRestoreDefaults, &QAction::triggered, this, [this] { mnuRestoreDefaults_Click(); });
  mnuFile->addSeparator();
  mnuQuit = mnuFile->addAction("&Quit");
  mnuQuit->setShortcut(QuitShortcut());  // the platform's own (Ctrl+Q here)
  connect(mnuQuit, &QAction::triggered, this, [this] { close(); });
  FillRecentFiles();
  mnuView = menuBar()->addMenu("&View");
  mnuSpiLog = mnuView->addAction("SPI &Log...");
  connect(mnuSpiLog, &QAction::triggered, this, [this] { mnuSpiLog_Click(); });
  mnuRegisterMap = mnuView->addAction("&Register Map...");
  connect(mnuRegisterMap, &QAction::triggered, this, [this] { mnuRegisterMap_Click(); });
  mnuCalibrationMemory = mnuView->addAction("&Calibration Memory...");
  connect(mnuCalibrationMemory, &QAction::triggered, this,
          [this] { mnuCalibrationMemory_Click(); });
  mnuTools = menuBar()->addMenu("&Tools");
  mnuRecordScript = mnuTools->addAction("Record &Script");
  mnuRecordScript->setCheckable(true);
  connect(mnuRecordScript, &QAction::triggered, this, [this] { mnuRecordScript_Click(); });
  mnuRunScript = mnuTools->addAction("&Run Script...");
  connect(mnuRunScript, &QAction::triggered, this, [this] { mnuRunScript_Click(); });
  mnuHelp = menuBar()->addMenu("&Help");
  mnuManual = mnuHelp->addAction("&Manual");
  mnuManual->setShortcut(QKeySequence::HelpContents);  // F1
  connect(mnuManual, &QAction::triggered, this, [this] { mnuManual_Click(); });
  mnuAbout = mnuHelp->addAction("&About QV4183 Panel");
  connect(mnuAbout, &QAction::triggered, this, [this] { mnuAbout_Click(); });
  // Qt toggles a checkable action by itself when it is clicked; setting the mark from the recorder
  // makes it show whether a recording really runs, also when it was started or stopped elsewhere.
  recorder.on_change = [this] {
    mnuRecordScript->setChecked(recorder.Recording());
    recordingNote->setVisible(recorder.Recording());
    recordingNote->setText(
        QString("Recording script: %1 action(s)").arg(recorder.Actions().size()));
    if (scriptWindow) scriptWindow->Refresh();
  };
}

// Tab runs down each column of the window, left column first: the setup
// column (with the reset buttons and the any-register frame below it), the
// calibration column, then the synchronization column.
void Form4183SPI::OrderTabs() {
  struct Stop {
    int column, y, x;
    QWidget* widget;
  };
  std::vector<Stop> stops;
  // The search goes through the whole tree, so controls nested in frames are found too; those that
  // Tab does not reach are left out.
  for (auto* w : client_->findChildren<QWidget*>()) {
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    // Climbs to the widget directly on client_. Its left edge gives the column, so all the
    // controls of one frame stay in one column however far right they sit inside it.
    QWidget* top = w;
    while (top->parentWidget() != client_) top = top->parentWidget();
    // At 96 dpi a pixel is 15 twips. A frame at x = 240 gives 3600, which is no longer below 3600,
    // so it falls in column 1; one at x = 376 gives 5640 and falls in column 2.
    const int left_twips = top->x() * 15;
    const int column = left_twips < 3600 ? 0 : left_twips < 5640 ? 1 : 2;
    const QPoint at = w->mapTo(client_, QPoint(0, 0));
    stops.push_back({column, at.y(), at.x(), w});
  }
  std::sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
    return std::tie(a.column, a.y, a.x) < std::tie(b.column, b.y, b.x);
  });
  // Links each control to the one before it. Starting at 1 makes this do nothing for an empty list
  // or a single control.
  for (std::size_t i = 1; i < stops.size(); ++i) setTabOrder(stops[i - 1].widget, stops[i].widget);
}

// SideWindows() does not list the manual, so closeEvent and mnuRestoreDefaults_Click pass it by.
void Form4183SPI::mnuManual_Click() {
  if (!manualWindow) manualWindow = new ManualWindow(this);
  manualWindow->ShowBeside();
}

void Form4183SPI::mnuSpiLog_Click() {
  if (!spiLogWindow) {
    spiLogWindow = new SpiLogWindow(spiLog, *chooser, this);
    spiLogWindow->SetSettings(start_.settings);
  }
  spiLogWindow->ShowBeside();
  Noted("View > " + Caption(mnuSpiLog->text()));
}

void Form4183SPI::mnuRegisterMap_Click() {
  if (!registerMapWindow) {
    RegisterMapPrompts prompts = prompts_.register_map;
    // The prompts are taken as a set: without `confirm` the whole set is replaced by the dialogs,
    // including members that were filled in.
    if (!prompts.confirm) prompts = DialogRegisterMapPrompts();
    // Made with source_ and kRegisterMapSource. ShowOwnRows later compares source_ with that
    // constant to tell whether this window ran a row.
    register_map_context_ = std::make_unique<WindowContext>(*this, source_, kRegisterMapSource);
    registerMapWindow =
        new RegisterMapWindow(*register_map_context_, std::move(prompts), *chooser, this);
    registerMapWindow->SetSettings(start_.settings);
    registerMapWindow->onFileUsed = [this](const QString& path) { UsedFile(path); };
  }
  registerMapWindow->ShowBeside();
  Noted("View > " + Caption(mnuRegisterMap->text()));
}

void Form4183SPI::mnuCalibrationMemory_Click() {
  if (!calibrationMemoryWindow) {
    calibration_memory_context_ =
        std::make_unique<WindowContext>(*this, source_, kCalibrationMemorySource);
    calibrationMemoryWindow =
        new CalibrationMemoryWindow(*calibration_memory_context_, *chooser, this);
    calibrationMemoryWindow->SetSettings(start_.settings);
    calibrationMemoryWindow->onFileUsed = [this](const QString& path) { UsedFile(path); };
  }
  calibrationMemoryWindow->ShowBeside();
  Noted("View > " + Caption(mnuCalibrationMemory->text()));
}

void Form4183SPI::ShowScriptWindow() {
  if (!scriptWindow) {
    // The header is handed over as a function, so the script window gets the port and options as
    // they are when it asks, not as they were when it was made.
    scriptWindow = new ScriptWindow(
        recorder, [this] { return Header(); }, *chooser,
        [this](const QString& title, const QString& text, QWidget* over) {
          Warn(title, text, over);
        },
        this, prompts_.unsaved);
    scriptWindow->SetSettings(start_.settings);
  }
  scriptWindow->ShowBeside();
}

void Form4183SPI::mnuRecordScript_Click() {
  // The menu item shows whether a recording runs; choosing it starts or
  // stops one, with the recorder in view either way.
  ShowScriptWindow();
  if (recorder.Recording()) {
    recorder.Stop();
    return;
  }
  recorder.Start();
}

ScriptHeader Form4183SPI::Header() const {
  ScriptHeader header;
  header.program = std::string("qv4183-panel ") + QV_VERSION;
  header.port = Where().toStdString();
  header.options = session_.PortOptions();
  header.base = PortAddr_;
  header.remote = runner_.Server();
  header.secret_file = runner_.SecretFilePath();
  return header;
}

// Names the control as the recorder lists it: where it sits, then " > ", then its caption.
std::string Form4183SPI::Source(const QString& control) const {
  return (source_ + " > " + control).toStdString();
}

// For a choice that sends nothing to the board but still belongs in the recording, such as opening
// a window or switching the port.
void Form4183SPI::Noted(const QString& control, const std::string& note) {
  recorder.WindowOnly(Source(control), note);
}

// Lists the windows made so far, since each pointer is null until its window is first opened. The
// initializer_list type is spelled out because a plain braced list of four different pointer types
// has no common type to deduce.
std::vector<SideWindow*> Form4183SPI::SideWindows() const {
  std::vector<SideWindow*> windows;
  for (SideWindow* w : std::initializer_list<SideWindow*>{spiLogWindow, registerMapWindow,
                                                          calibrationMemoryWindow, scriptWindow}) {
    if (w) windows.push_back(w);
  }
  return windows;
}

void Form4183SPI::mnuOpen_Click() {
  const auto path = chooser->Choose(
      this, {FileRequest::Mode::Open, "open", "Open",
             "Configurations and SMEM files (*.qvregs *.txt);;All files (*)", QString()});
  if (path) OpenFile(*path);
}

void Form4183SPI::OpenFile(const QString& path) {
  const std::string name = path.toStdString();
  // A configuration by its name, or by what it holds: an SMEM file is one
  // decimal value a line, a configuration two hex numbers a line.
  const bool named_config = path.endsWith(".qvregs", Qt::CaseInsensitive);
  // A name ending in .qvregs settles the kind, so the SMEM reader is skipped. The default
  // SmemParse must then have `ok` false, or the configuration branch would not be reached.
  const SmemParse smem = named_config ? SmemParse{} : ReadSmemFile(name);
  if (smem.ok) {
    // The menu handler makes the window if needed, so the pointer is set for the next line. It
    // also notes the opening in the recorder as if the menu had been used.
    mnuCalibrationMemory_Click();
    calibrationMemoryWindow->CompareWith(path);
    return;
  }
  const RegisterFile config = ReadRegisterFile(name);
  if (config.ok) {
    mnuRegisterMap_Click();
    registerMapWindow->OpenConfiguration(path);
    return;
  }
  // Gives the reason from each reader that was tried; for a .qvregs name that is the configuration
  // reader alone.
  Warn("Open",
       "\"" + path +
           "\" is neither an SMEM file nor a register configuration.\n\nAs a configuration: " +
           QString::fromStdString(config.message) +
           (named_config ? QString()
                         : "\nAs an SMEM file: " + QString::fromStdString(smem.message)));
}

// The SMEM buttons, the register map and the calibration memory call this through onFileUsed.
// OpenFile does not add the file itself.
void Form4183SPI::UsedFile(const QString& path) {
  if (!start_.settings) return;
  start_.settings->AddRecentFile(path);
  FillRecentFiles();
}

void Form4183SPI::FillRecentFiles() {
  mnuRecentFiles->clear();
  const QStringList files = start_.settings ? start_.settings->RecentFiles() : QStringList();
  for (int i = 0; i < files.size(); ++i) {
    // Copied because the lambda runs after `files` is gone. For a first file /a/R&D.txt the
    // caption becomes "&1 /a/R&&D.txt": 1 is the access key and the name shows its one ampersand.
    const QString path = files[i];
    // "&&" shows one ampersand, as in the port menu.
    QAction* item = mnuRecentFiles->addAction(
        QString("&%1 %2").arg(i + 1).arg(QString(path).replace("&", "&&")));
    item->setToolTip(path);
    connect(item, &QAction::triggered, this, [this, path] { OpenFile(path); });
  }
  if (files.isEmpty()) mnuRecentFiles->addAction("(none)")->setEnabled(false);
  mnuRecentFiles->addSeparator();
  mnuRecentFiles->addAction(mnuClearRecent);
  mnuClearRecent->setEnabled(!files.isEmpty());
}

void Form4183SPI::mnuRestoreDefaults_Click() {
  for (SideWindow* w : SideWindows()) {
    // Forgotten before the window is shown again, so ShowBeside has no old place to go back to.
    w->ForgetPlace();
    if (w->isVisible()) {
      w->hide();
      w->ShowBeside();
      w->ForgetPlace();  // placed anew, but not remembered until it moves again
    }
  }
  // After the loop, so whatever hiding and showing the windows may have stored goes too. The
  // recent files are part of the settings, hence the refill.
  if (start_.settings) start_.settings->Clear();
  FillRecentFiles();
  ShowStatus("settings back to their defaults");
}

// The script window is asked first because it can refuse; until it agrees, no place is stored and
// nothing is synced. Only visible side windows are remembered here. A failed Sync gives a warning
// but does not keep the window open.
void Form4183SPI::closeEvent(QCloseEvent* event) {
  if (scriptWindow && !scriptWindow->LetGo("quitting")) {
    event->ignore();
    return;
  }
  for (SideWindow* w : SideWindows()) {
    if (w->isVisible()) w->Remember();
  }
  if (start_.settings) {
    if (const QString error = start_.settings->Sync(); !error.isEmpty())
      Warn("QV4183 SPI", error + ".");
  }
  QMainWindow::closeEvent(event);
}

void Form4183SPI::mnuAbout_Click() {
  Tell("About QV4183 Panel",
       QString(
           "QV4183 Panel %1\n\nDrives a QV4183 DAC evaluation board whose SPI lines are bit-banged "
           "through a PC parallel port (Linux ppdev), or a simulated QV4183.\n\nPort in use: %2")
           .arg(QV_VERSION)
           .arg(Where()));
}

// Goes to the runner directly and not through RunRows or RunNow, so it does their bookkeeping
// itself: acting_ is raised around the check and lowered on both ways out, and the log and the
// status line are refreshed at the end.
void Form4183SPI::mnuCheckConnection_Click() {
  if (!long_action_.isEmpty()) {
    ShowRefusal("Check Connection");
    return;
  }
  CheckReport report;
  ++acting_;
  try {
    report = runner_.Check(PortAddr_);
  } catch (const RunnerError& e) {
    --acting_;
    ShowStatus(QString::fromStdString(e.what()));
    return;
  }
  --acting_;
  recorder.SentWithoutRow(Source("Port > " + Caption(mnuCheckConnection->text())),
                          "a test of the line; qv4183ctl check runs it alone", PortAddr_);
  if (spiLogWindow) spiLogWindow->Refresh(true);
  ShowStatus();
  QString text = Where();
  for (const auto& finding : report.findings) text += "\n\n" + QString::fromStdString(finding);
  Tell("Check Connection", text);
}

void Form4183SPI::Form_Load() {
  // A start port other than kLPT2 becomes LPT1. The check marks are then set from PortAddr_,
  // because BuildMenus ticks LPT1 whatever the start port is.
  SelectPort(start_.port == kLPT2 ? kLPT2 : kLPT1);
  mnuLPT1->setChecked(PortAddr_ == kLPT1);
  mnuLPT2->setChecked(PortAddr_ == kLPT2);
  // A server's board is shared and already set up: the window does not reset it.
  if (!runner_.Server().empty()) {
    mnuLPT1->setEnabled(false);  // the server's options choose its port
    mnuLPT2->setEnabled(false);
    return;
  }
  Act("start-up", [this] { StartupWrite(PortAddr_, Delay()); });
}

// PortAddr_ takes the new base even when the session cannot open it, so later actions are meant
// for the port the user sees ticked. Answering no to the simulation leaves the session without a
// port, and the question does not come back on the next failure.
void Form4183SPI::SelectPort(std::int16_t base) {
  PortAddr_ = base;
  if (!session_.Select(base) && !port_problem_shown_ && prompts_.offer_simulation) {
    // Said once; afterwards the status line carries it.
    port_problem_shown_ = true;
    const QString text = QString::fromStdString(session_.Error().message) +
                         "\n\nWithout the port nothing is sent. Continue on the simulated QV4183 "
                         "instead (start with --simulate to skip this question)?";
    if (prompts_.offer_simulation(this, text)) session_.UseSimulation();
  }
  ShowStatus();
}

void Form4183SPI::mnuLPT1_Click() {
  mnuLPT2->setChecked(false);
  // The two items work as a pair of options. The mark is forced on because clicking the item
  // already ticked would otherwise untick it.
  mnuLPT1->setChecked(true);
  SelectPort(kLPT1);
  Noted("PortAddr > " + mnuLPT1->text().replace("&&", "&"),
        "window only: the actions after it run on LPT1");
}

void Form4183SPI::mnuLPT2_Click() {
  mnuLPT1->setChecked(false);
  mnuLPT2->setChecked(true);
  SelectPort(kLPT2);
  Noted("PortAddr > " + mnuLPT2->text().replace("&&", "&"),
        "window only: the actions after it run on LPT2");
}

void Form4183SPI::cmdHWReset_Click() {
  Perform(cmdHWReset->text(), Row("hw-reset"));
}

void Form4183SPI::cmdSWReset_Click() {
  Perform(cmdSWReset->text(), Row("sw-reset"));
}

// `ran_it` is the side window the action came from, or null when it came from somewhere else.
// `values` may be shorter than `rows` when a run ended early, so the loop stops at the shorter of
// the two.
void Form4183SPI::ShowOwnRows(const std::vector<Invocation>& rows,
                              const std::vector<ActionValues>& values) {
  const QWidget* ran_it = nullptr;
  if (source_ == kRegisterMapSource) ran_it = registerMapWindow;
  if (source_ == kCalibrationMemorySource) ran_it = calibrationMemoryWindow;
  for (std::size_t i = 0; i < rows.size() && i < values.size(); ++i)
    ShowInSideWindows(rows[i], values[i], ran_it);
}

// Filled anew for each action, so a port chosen between two actions counts for the second. The
// step callback is left unset; PerformLong adds its own.
ActionIo Form4183SPI::Io() const {
  return {PortAddr_, Delay(), session_.Describe(), std::string("qv4183-panel ") + QV_VERSION};
}

std::optional<ActionValues> Form4183SPI::Perform(const QString& caption,
                                                 const Invocation& invocation) {
  auto values = PerformAll(caption, {invocation});
  if (!values) return std::nullopt;
  // front() relies on a successful PerformAll giving one set of values for the one invocation.
  return std::move(values->front());
}

// Gives nullopt when the click was refused, the runner failed, nothing was sent or the port
// failed. In the last case the rows sent before are still recorded and shown in the side windows,
// but the caller gets no values that it could take for the chip's.
std::optional<std::vector<ActionValues>> Form4183SPI::PerformAll(
    const QString& caption, const std::vector<Invocation>& invocations) {
  if (Held(caption)) return std::nullopt;
  auto ran = RunRows(caption, invocations, Io());
  if (!ran) return std::nullopt;
  if (ran->run.sent) {
    recorder.Ran(Source(caption), invocations, ran->values, PortAddr_);
    ShowOwnRows(invocations, ran->values);
  }
  if (!ran->run.sent || ran->run.port_failed) return std::nullopt;
  return std::move(ran->values);
}

std::optional<ActionValues> Form4183SPI::PerformLong(const QString& caption,
                                                     const Invocation& invocation, int steps,
                                                     const std::function<QString(int step)>& where,
                                                     const std::function<void(int done)>& on_step,
                                                     bool cancellable) {
  // Refuses while any action runs, long or short, because the progress bar, the cancel flag and
  // pace_ serve one action at a time. Held gives its own message when the running one is long, so
  // the plain note is for a short one.
  if (acting_ > 0) {
    if (!Held(caption)) ShowStatus("\"" + caption + "\" not run: another action is running");
    return std::nullopt;
  }
  const Step step = BeginLong(caption, steps, cancellable);
  int done = 0;  // the steps before the one the row asks about
  bool stopped = false;
  ActionIo io = Io();
  // Called as a step is about to run, with `done` counting those before it. With three steps it
  // sees 0, 1 and 2; cancelled at the third call, `done` stays 2, and that is the count given to
  // recorder.Stopped. The captured locals live until RunRows returns.
  io.step = [&](int number) {
    if (on_step) on_step(done);
    stopped = !step(done, where ? where(number) : QString());
    if (!stopped) ++done;
    return !stopped;
  };
  // A server runs the row whole: its steps are not told here.
  auto ran = RunRows(caption, {invocation}, io);
  // Before the result is looked at, so the bar and the long action's name go whether or not the
  // run failed.
  EndLong();
  if (!ran) return std::nullopt;
  const ActionResult& result = ran->run;
  // A run can come back without values, for which an empty set stands in, so the calls below have
  // one set for the one row.
  ActionValues values = ran->values.empty() ? ActionValues{} : std::move(ran->values.front());
  if (result.sent && stopped) recorder.Stopped(Source(caption), invocation, done, PortAddr_);
  if (result.sent && !stopped) recorder.Ran(Source(caption), {invocation}, {values}, PortAddr_);
  if (result.sent) ShowOwnRows({invocation}, {values});
  // Being cancelled does not by itself make the result nullopt: the caller then gets the values
  // that came back.
  if (!result.sent || result.port_failed) return std::nullopt;
  return values;
}

// For a list of rows where each row is one step: the callback runs before a row, so Cancel takes
// effect between rows and leaves none half sent.
std::optional<std::vector<ActionValues>> Form4183SPI::PerformSteps(
    const QString& caption, const std::vector<Invocation>& invocations,
    const std::function<QString(int i)>& where) {
  if (acting_ > 0) {
    if (!Held(caption)) ShowStatus("\"" + caption + "\" not run: another action is running");
    return std::nullopt;
  }
  const Step step = BeginLong(caption, static_cast<int>(invocations.size()));
  auto ran = RunRows(caption, invocations, Io(), [&](std::size_t i) {
    return step(static_cast<int>(i), where ? where(static_cast<int>(i)) : QString());
  });
  EndLong();
  if (!ran) return std::nullopt;
  const ActionResult& result = ran->run;
  std::vector<ActionValues>& values = ran->values;
  if (result.sent) {
    // One set of values came back per row that ran, so their number cuts the list. Cancelled
    // before the third of five rows, two rows are recorded with the note "cancelled after 2 of 5
    // step(s)". This `ran` hides the outer one, which `values` still refers to.
    const std::vector<Invocation> ran(
        invocations.begin(), invocations.begin() + static_cast<std::ptrdiff_t>(values.size()));
    const std::string note = values.size() < invocations.size()
                                 ? "cancelled after " + std::to_string(values.size()) + " of " +
                                       std::to_string(invocations.size()) + " step(s)"
                                 : std::string();
    recorder.Ran(Source(caption), ran, values, PortAddr_, note);
    ShowOwnRows(ran, values);
  }
  if (!result.sent || result.port_failed) return std::nullopt;
  // `values` is a reference into the run and not a local object, so without std::move it would be
  // copied.
  return std::move(values);
}

// Sets the state that a long action shares with the window and returns the function to call at
// each step, which gives false once Cancel was clicked. EndLong has to follow. The bar stays
// hidden until the pace or a refused click brings it up.
Form4183SPI::Step Form4183SPI::BeginLong(const QString& caption, int steps, bool cancellable) {
  long_action_ = caption;
  cancel_requested_ = false;
  refusal_shown_ = false;
  long_cancellable_ = cancellable;
  progress->setRange(0, steps);
  progress->setValue(0);
  pace_ = std::make_shared<ProgressPace>();
  // A clock already set is kept. The steady clock is used because it does not jump when the system
  // time is changed.
  if (!now_ms_) {
    now_ms_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  const std::int64_t start = now_ms_();
  // The pace is captured as a shared pointer, so the function keeps it alive even after EndLong
  // has reset pace_.
  return [this, caption, pace = pace_, start](int done, const QString& where) {
    // Steps may come faster than the window can paint, so the pace says which work is due at this
    // time: showing the bar, moving it or handling events. A click on Cancel is seen only once
    // events are handled, but the flag is read at each step.
    const ProgressPace::Turn turn = pace->At(now_ms_() - start);
    if (turn.show) ShowProgress();
    if (turn.move) {
      // QProgressBar repaints at once on a new value; held back, the bar
      // and the status line paint together in the turn below.
      progress->setUpdatesEnabled(false);
      progress->setValue(done);
      progress->setUpdatesEnabled(true);
      // After a refused click the refusal stays readable: the step text is held back until the
      // action ends.
      if (!refusal_shown_) status_->setText(where.isEmpty() ? caption : caption + ": " + where);
    }
    // Other actions are refused meanwhile.
    if (turn.events) QApplication::processEvents();
    return !cancel_requested_;
  };
}

void Form4183SPI::ShowProgress() {
  progress->show();
  cmdCancel->setVisible(long_cancellable_);
}

// With long_action_ empty, Held lets actions through again.
void Form4183SPI::EndLong() {
  progress->hide();
  cmdCancel->hide();
  long_action_.clear();
  pace_.reset();
}

// PerformLong's counterpart for work that is not a catalogue row. `action` gets the step function
// and has to stop by itself when that returns false. The recorder can only note that something was
// sent.
bool Form4183SPI::ActLong(const QString& caption, int steps,
                          const std::function<void(const Step& step)>& action, bool cancellable) {
  if (acting_ > 0) {
    if (!Held(caption)) ShowStatus("\"" + caption + "\" not run: another action is running");
    return false;
  }
  const Step step = BeginLong(caption, steps, cancellable);
  const ActionResult result = RunNow(caption, [&] { action(step); });
  EndLong();
  if (result.sent)
    recorder.SentWithoutRow(Source(caption), "sent without a command-line form", PortAddr_);
  return result.sent && !result.port_failed;
}

// Hands the rows to the runner with acting_ raised, so clicks handled during the run are
// recognised by Held. nullopt means that the runner threw; a run that sent nothing does come back,
// with `sent` false, and the callers test that themselves.
std::optional<RunnerRun> Form4183SPI::RunRows(const QString& caption,
                                              const std::vector<Invocation>& rows,
                                              const ActionIo& io,
                                              const std::function<bool(std::size_t)>& before,
                                              std::string* failed_out) {
  RunnerRun run;
  std::string failed;
  ++acting_;
  try {
    run = runner_.RunAll(caption.toStdString(), rows, io, before);
  } catch (const RunnerError& e) {
    failed = e.what();
  }
  --acting_;
  if (!failed.empty()) {
    if (failed_out) *failed_out = failed;
    // Nothing is sent again by itself; the next action connects anew.
    ShowStatus("\"" + caption + "\": " + QString::fromStdString(failed) +
               (runner_.Connected() ? "" : "; the next action connects again"));
    return std::nullopt;
  }
  AfterRun(caption, run.run);
  return run;
}

void Form4183SPI::ShowRefusal(const QString& caption) {
  // Said whole: a click during a long action is dropped, not queued.
  status_->setText("\"" + caption + "\" not run: \"" + long_action_ + "\" is running");
  status_->setToolTip(status_->text());
  refusal_shown_ = true;
  // The user now waits on that action: its bar and Cancel appear at once.
  if (pace_ && pace_->ShowNow()) ShowProgress();
}

bool Form4183SPI::Act(const QString& caption, const std::function<void()>& action) {
  if (Held(caption)) return false;
  const ActionResult result = RunNow(caption, action);
  if (result.sent)
    recorder.SentWithoutRow(Source(caption), "sent without a command-line form", PortAddr_);
  // What was read after the port failed is not the chip's: the controls keep what they showed.
  return result.sent && !result.port_failed;
}

// Refuses only when a long action is set and a run is under way. A short action does not count
// here, which is why the long forms test acting_ themselves.
bool Form4183SPI::Held(const QString& caption) {
  if (long_action_.isEmpty() || acting_ == 0) return false;
  ShowRefusal(caption);
  return true;
}

// After a RunnerError the untouched result is returned, and Act and ActLong rely on its `sent`
// being false. AfterRun is skipped then, so the error stays in the status line.
ActionResult Form4183SPI::RunNow(const QString& caption, const std::function<void()>& action) {
  ActionResult result;
  ++acting_;
  try {
    result = runner_.RunOwn(caption.toStdString(), action);
  } catch (const RunnerError& e) {
    --acting_;
    ShowStatus(QString::fromStdString(e.what()));
    return result;
  }
  --acting_;
  AfterRun(caption, result);
  return result;
}

void Form4183SPI::AfterRun(const QString& caption, const ActionResult& result) {
  if (!result.sent) {
    ShowStatus("\"" + caption + "\" sent nothing");
    return;
  }
  if (spiLogWindow) spiLogWindow->Refresh(true);
  // A fault goes before the all-ones note, so with both set just the fault is shown. With neither
  // the note is empty and the status line gives the port alone.
  ShowStatus(QString::fromStdString(result.fault.Failed() ? result.fault.message
                                    : result.all_ones     ? std::string(kAllOnesNote)
                                                          : std::string()));
}

// `problem` has to read on after the box's name and end without a full stop. With "is not a
// number" it becomes: The text "9x" in the box Gain is not a number. Nothing was sent.
void Form4183SPI::Refuse(const QString& box, const QString& text, const std::string& problem) {
  Warn("QV4183 SPI", "The text \"" + text + "\" in the box " + box + " " +
                         QString::fromStdString(problem) + ". Nothing was sent.");
}

// `over` is the window to put the message on, with null for this one. Without a warn prompt
// nothing is shown.
void Form4183SPI::Warn(const QString& title, const QString& text, QWidget* over) {
  if (prompts_.warn) prompts_.warn(over ? over : this, title, text);
}

QString Form4183SPI::Where() const {
  const QString port = QString::fromStdString(session_.Describe());
  const std::string server = runner_.Server();
  return server.empty() ? port : port + " on server " + QString::fromStdString(server);
}

// Starts with the port and adds the note after " - ", if there is one. While the session is not
// ready the tooltip carries its error message in place of the text.
void Form4183SPI::ShowStatus(const QString& note) {
  QString text = Where();
  if (!note.isEmpty()) text += " - " + note;
  status_->setText(text);
  status_->setToolTip(session_.Ready() ? text : QString::fromStdString(session_.Error().message));
}

}  // namespace qv::panel
