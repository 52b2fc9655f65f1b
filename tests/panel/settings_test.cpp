// What the panel remembers between runs, and what it never takes from the
// settings: the port and the delay start as the options say.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <fstream>

#include "device/register_map.h"
#include "panel/file_chooser.h"
#include "panel/panel_settings.h"
#include "panel_fixture.h"
#include "support/temp_files.h"

namespace qv {
namespace {

using panel::PanelSettings;

// Checks what a panel window keeps in a settings file by running the panel repeatedly within one
// test. The runs share one configuration file in a temporary folder, so what a later window shows
// can only have come through that file. A test changes something, calls Quit to close the window
// and let its events run, then calls Run for a new window and compares. The file dialog test opens
// no panel window and uses the settings and the file chooser directly.
class PanelSettingsTest : public test::PanelTest {
 protected:
  QString Ini() const { return QString::fromStdString((dir / "qv4183-panel.conf").string()); }
  // A run of the panel with the settings file: a window made anew.
  void Run(Board board = Board::Simulated) {
    // The window holds a plain pointer to the settings, so it goes first; replacing the settings
    // under a living window would leave that pointer dangling.
    window.reset();
    settings = std::make_unique<PanelSettings>(Ini());
    Open(board, {}, {kLPT1, settings.get()});
  }
  void Quit() {
    window->close();
    QApplication::processEvents();
  }
  test::TempDir dir;
  std::unique_ptr<PanelSettings> settings;
};

TEST_F(PanelSettingsTest, PlacesRecentFilesAndFoldersAreRestoredInASecondRun) {
  Run();
  window->show();
  window->mnuRegisterMap->trigger();
  auto* map = window->registerMapWindow;
  const QRect available = window->screen()->availableGeometry();
  const QRect place(available.topLeft() + QPoint(30, 40), QSize(500, 300));
  map->setGeometry(place);
  QApplication::processEvents();
  // Read back after the events have run, since the window system may adjust the requested place;
  // the second run is compared with what the window really got.
  const QRect placed = map->geometry();
  const QString config = QString::fromStdString((dir / "a.qvregs").string());
  config_answers = {config};
  map->cmdSaveConfig->click();
  ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
  Quit();

  Run(Board::Recording);
  // Restoring the settings adds no traffic: the new window's start sends the one write of 0 to
  // RegSetup and nothing else.
  EXPECT_EQ(test::Transactions(startup), (std::vector<test::Txn>{test::W(reg::RegSetup, 0)}));
  window->show();
  window->mnuRegisterMap->trigger();
  QApplication::processEvents();
  EXPECT_EQ(window->registerMapWindow->geometry(), placed) << "where it was left";
  EXPECT_EQ(settings->RecentFiles(), QStringList{config});
  // Emitted by hand because the menu is never really opened here; the items are read only after
  // this signal.
  window->mnuRecentFiles->aboutToShow();
  const auto items = window->mnuRecentFiles->actions();
  ASSERT_GE(items.size(), 1);
  EXPECT_TRUE(items[0]->text().endsWith(config)) << items[0]->text().toStdString();
  confirm_answer = false;
  items[0]->trigger();  // opens it: the load is asked for, and declined
  ASSERT_EQ(confirmations.size(), 1);
  EXPECT_TRUE(confirmations[0].contains("a.qvregs")) << confirmations[0].toStdString();
  EXPECT_TRUE(port.Ops().empty()) << "declined: nothing sent";
}

// A side window moved and then closed by itself, the main window still
// open, comes back where it was left: in this run and in the next.
TEST_F(PanelSettingsTest, ASideWindowClosedOnItsOwnKeepsItsPlace) {
  using Form = panel::Form4183SPI;
  // Pointers to members and functions, not to objects, because each Run replaces the main window
  // and a stored window pointer would dangle. The lambdas also turn the different window types
  // into QWidget.
  struct Side {
    QAction* Form::*open;
    QWidget* (*window)(Form&);
  };
  const Side sides[] = {
      {&Form::mnuSpiLog, [](Form& f) -> QWidget* { return f.spiLogWindow; }},
      {&Form::mnuRegisterMap, [](Form& f) -> QWidget* { return f.registerMapWindow; }},
      {&Form::mnuCalibrationMemory, [](Form& f) -> QWidget* { return f.calibrationMemoryWindow; }},
      {&Form::mnuRecordScript, [](Form& f) -> QWidget* { return f.scriptWindow; }},
  };
  for (const auto& side : sides) {
    Run();
    window->show();
    const auto open = [&] {
      ((*window).*side.open)->trigger();
      QApplication::processEvents();
      return side.window(*window);
    };
    QWidget* w = open();
    const std::string title = w->windowTitle().toStdString();
    const QRect available = window->screen()->availableGeometry();
    // Moved a little from the screen's corner, as far as the screen lets it.
    const QSize room = available.size() - w->frameGeometry().size();
    // The offset is at most 20 by 30 and never leaves the screen: with 100 by 10 pixels to spare
    // it is 20 by 10, and a frame larger than the screen gives 0.
    w->move(available.topLeft() +
            QPoint(std::clamp(room.width(), 0, 20), std::clamp(room.height(), 0, 30)));
    QApplication::processEvents();
    const QRect placed = w->geometry();
    ASSERT_TRUE(w->close()) << title;
    EXPECT_EQ(open()->geometry(), placed) << title << ": in this run";
    // Closed again before Quit, so the next run depends on the place kept when the side window
    // closed, not on one taken from a window still open.
    ASSERT_TRUE(w->close()) << title;
    Quit();
    Run();
    window->show();
    EXPECT_EQ(open()->geometry(), placed) << title << ": in the next run";
  }
}

TEST_F(PanelSettingsTest, TheRecentFilesAreTheLastEightNewestFirst) {
  Run();
  QStringList paths;
  for (int i = 0; i < 10; ++i) {
    const auto path = dir / ("f" + std::to_string(i) + ".qvregs");
    std::ofstream(path) << "0x00 0x00\n";
    paths.prepend(QString::fromStdString(path.string()));
    settings->AddRecentFile(paths.front());
  }
  // The newest path is at the front, so paths[0] is f9 and paths[3] is f6. After ten additions the
  // list holds f9 down to f2; f6 then moves to the top, nothing more drops out, and f1 and f0 stay
  // forgotten.
  settings->AddRecentFile(paths[3]);  // used again: to the top, not twice
  const QStringList expected{paths[3], paths[0], paths[1], paths[2],
                             paths[4], paths[5], paths[6], paths[7]};
  EXPECT_EQ(settings->RecentFiles(), expected);
  Quit();
  Run();
  EXPECT_EQ(settings->RecentFiles(), expected) << "the next run";
  window->mnuRecentFiles->aboutToShow();
  QStringList shown;
  for (QAction* item : window->mnuRecentFiles->actions()) {
    if (!item->isSeparator() && item != window->mnuClearRecent) shown << item->toolTip();
  }
  EXPECT_EQ(shown, expected);
}

TEST_F(PanelSettingsTest, AStoredPortOrDelayIsNeverUsedAndAPlaceOffEveryScreenComesBack) {
  {
    // The block ends before Run so that this object is destroyed, and its values written out,
    // before the panel reads the file.
    QSettings ini(Ini(), QSettings::IniFormat);
    // What an older version, or a hand, may have left.
    ini.setValue("port/base", 632);
    ini.setValue("port/name", "LPT2");
    ini.setValue("port/device", "/dev/parport7");
    ini.setValue("port/delay", 5);
    QWidget far;
    far.setGeometry(40000, 30000, 400, 300);
    ini.setValue("windows/register-map", far.saveGeometry());
  }
  Run(Board::Recording);
  EXPECT_EQ(window->PortAddr(), kLPT1);
  EXPECT_TRUE(window->mnuLPT1->isChecked());
  ASSERT_FALSE(startup.empty());
  // 0x37A is LPT1's base 0x378 plus 2, the control port. The stored base 632 is 0x278 and would
  // have given 0x27A.
  EXPECT_EQ(startup.front().port, 0x37A);
  EXPECT_EQ(test::Transactions(startup), (std::vector<test::Txn>{test::W(reg::RegSetup, 0)}));
  for (const auto& op : startup) {
    if (op.kind == PortOp::Kind::Delay) {
      EXPECT_EQ(op.value, SPIDelay);
    }
  }
  window->show();
  window->mnuRegisterMap->trigger();
  QApplication::processEvents();
  const QRect available = window->registerMapWindow->screen()->availableGeometry();
  // The frame is checked, not just the contents, so the title bar must be within reach too.
  EXPECT_TRUE(available.contains(window->registerMapWindow->frameGeometry()));
}

TEST_F(PanelSettingsTest, RestoreDefaultSettingsForgetsEverything) {
  Run();
  window->show();
  window->mnuRegisterMap->trigger();
  const QString config = QString::fromStdString((dir / "b.qvregs").string());
  config_answers = {config};
  window->registerMapWindow->cmdSaveConfig->click();
  settings->SetLastFolder("configuration", QString::fromStdString(dir.Path().string()));
  ASSERT_FALSE(settings->RecentFiles().isEmpty());
  // The register map is still open here, so the Quit below would be a chance to store its place
  // again.
  window->mnuRestoreDefaults->trigger();
  EXPECT_TRUE(settings->RecentFiles().isEmpty());
  EXPECT_TRUE(settings->LastFolder("configuration").isEmpty());
  EXPECT_TRUE(window->StatusText().contains("defaults")) << window->StatusText().toStdString();
  Quit();
  EXPECT_TRUE(PanelSettings(Ini()).Geometry("register-map").isEmpty())
      << "the open window is not stored again";
}

TEST_F(PanelSettingsTest, EachFileDialogOpensInTheFolderItLastChoseIn) {
  const auto first = dir / "first", second = dir / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  std::ofstream(first / "x.txt") << " 1 \r\n";
  QString opened_in;
  // Answers the dialog once it shows: notes its folder, then picks `pick`
  // (gives up after 5 s, and the dialog is then cancelled).
  auto answer = [&](const QString& pick) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    // Choose blocks in the dialog's own event loop, so the answer has to come from a timer started
    // beforehand. The lambda outlives this call: it copies the path and shares the counter, while
    // opened_in belongs to the whole test.
    QObject::connect(poll, &QTimer::timeout, [poll, tries, &opened_in, pick] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog && ++*tries < 250) return;
      poll->stop();
      // Deleted later because this code runs inside the timer's own signal.
      poll->deleteLater();
      if (!dialog) return;
      opened_in = dialog->directory().absolutePath();
      dialog->selectFile(pick);
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(pick);                                   // as typed
      // Called through QDialog because QFileDialog makes done protected; the call is virtual, so
      // the file dialog's version still runs.
      static_cast<QDialog*>(dialog)->done(QDialog::Accepted);  // as the Open or Save button would
    });
    poll->start(20);
  };
  {
    PanelSettings stored(Ini());
    panel::DialogFileChooser chooser(&stored);
    // A native dialog would be neither an active modal Qt widget nor have the name field that the
    // timer looks for.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    answer(QString::fromStdString((first / "x.txt").string()));
    const auto chosen =
        chooser.Choose(nullptr, {panel::FileRequest::Mode::Open, "smem", "Open", "", ""});
    ASSERT_TRUE(chosen);
    answer(QString::fromStdString((second / "c.qvregs").string()));
    chooser.Choose(nullptr,
                   {panel::FileRequest::Mode::Save, "configuration", "Save", "", "c.qvregs"});
    EXPECT_TRUE(stored.Sync().isEmpty());
  }
  PanelSettings again(Ini());  // a second run
  EXPECT_EQ(again.LastFolder("smem"), QString::fromStdString(first.string()));
  EXPECT_EQ(again.LastFolder("configuration"), QString::fromStdString(second.string()));
  panel::DialogFileChooser chooser(&again);
  answer(QString::fromStdString((first / "x.txt").string()));
  chooser.Choose(nullptr, {panel::FileRequest::Mode::Open, "smem", "Open", "", ""});
  // The configuration dialog was the last one used, in the other folder, so opening in the first
  // folder shows that each kind of file keeps its own.
  EXPECT_EQ(opened_in, QString::fromStdString(first.string()));
  std::filesystem::remove_all(second);
  // The same object returned this folder a moment ago, so its existence is checked at each request
  // and not just when the settings are read.
  EXPECT_TRUE(again.LastFolder("configuration").isEmpty())
      << "a folder that is gone is not offered";
}

}  // namespace
}  // namespace qv
