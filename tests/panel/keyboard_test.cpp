/*
 * Drives the main window from the keyboard and checks how its text is drawn. The first tests cover
 * button keys, Tab order and pasting; the next open menus by their access keys and look at what
 * the menu items show. The last ones measure captions in the usual face, in the fallback face and
 * at the screen's scale factor. Menu tests first wait until the window is active, since key
 * shortcuts depend on it, and end by checking that no port traffic took place.
 */
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

#include "caption_fit.h"
#include "panel/controls.h"
#include "panel/fonts.h"
#include "panel/side_window.h"
#include "panel_fixture.h"
#include "support/output_dir.h"

namespace qv {
namespace {

using test::PanelTest;
using test::W;

// Return and keypad Enter must each cause the same single write as a click. The port is cleared
// between presses so that one key's write can't stand in for another's.
TEST_F(PanelTest, ReturnAndKeypadEnterPressTheFocusedButton) {
  window->show();
  window->cmdSWReset->setFocus();
  QTest::keyClick(window->cmdSWReset, Qt::Key_Return);
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(0x00, 0x20)}));
  port.Clear();
  QTest::keyClick(window->cmdSWReset, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{W(0x00, 0x20)}));
  port.Clear();
  QTest::keyClick(window->cmdSWReset, Qt::Key_Space);
  EXPECT_EQ(Sent().size(), 1u) << "Space still does";
}

TEST_F(PanelTest, TabRunsDownEachColumnLeftColumnFirst) {
  // Climbs from the widget to its ancestor directly under the client area and sorts by that
  // ancestor's left edge: below 240 pixels is column 0, below 376 column 1, the rest column 2. The
  // widget must lie inside the client area, or the climb would run past the top.
  auto column = [&](QWidget* w) {
    QWidget* top = w;
    while (top->parentWidget() != window->Client()) top = top->parentWidget();
    return top->x() * 15 < 3600 ? 0 : top->x() * 15 < 5640 ? 1 : 2;
  };
  QWidget* first = window->setup->opt4Wire;
  std::vector<QWidget*> chain{first};
  // The focus chain is a ring, so the walk ends on coming back to its start; the cap of 200 bounds
  // it should that not happen.
  for (QWidget* w = first->nextInFocusChain(); w != first && chain.size() < 200;
       w = w->nextInFocusChain()) {
    // The ring also holds the window itself, its containers and things outside the client area,
    // such as the menu bar. These have no column and are passed over.
    if (w->isAncestorOf(window->Client()) || !window->Client()->isAncestorOf(w)) continue;
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
  }
  // Guards against a walk that collected too few widgets, for which the order check would pass
  // without proving much.
  ASSERT_GT(chain.size(), 40u);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    // Pairs compare by column first and height second, so moving from the foot of column 0 to the
    // top of column 1 is in order: (0, 400) is less than (1, 10). Equal pairs are allowed for
    // widgets side by side.
    const auto a =
        std::make_pair(column(chain[i - 1]), chain[i - 1]->mapTo(window->Client(), QPoint()).y());
    const auto b =
        std::make_pair(column(chain[i]), chain[i]->mapTo(window->Client(), QPoint()).y());
    EXPECT_LE(a, b) << chain[i - 1]->objectName().toStdString() << " before " << i;
  }
  EXPECT_EQ(column(chain.back()), 2);
}

TEST_F(PanelTest, PastingIntoALimitedBoxKeepsTheFirstCharacters) {
  window->show();
  auto* box = window->memory->txtMemAddr;  // takes four characters
  box->setFocus();
  box->clear();
  QTest::keyClicks(box, "12345");
  EXPECT_EQ(box->text(), "1234") << "typing stops at the limit";
  QApplication::clipboard()->setText("98765");
  // With everything selected the paste replaces the text, so all four places are free and 98765 is
  // cut to 9876.
  box->selectAll();
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->text(), "9876");
  box->setText("5");
  // Puts the cursor at the end with nothing selected, so the paste adds to the 5. Three places
  // remain and take 987.
  box->end(false);
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->text(), "5987");
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->text(), "5987") << "no room left";
  box->setText("300");
  EXPECT_EQ(box->text(), "300") << "text set by the program is shown whole";
}

// The menus in the order desktop programs use (the port menu first, as the
// window always had it), each but PortAddr opened by Alt and its letter.
TEST_F(PanelTest, MenusComeInOrderAndAltWithALetterOpensEach) {
  QStringList titles;
  for (QAction* menu : window->menuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"PortAddr", "&File", "&View", "&Tools", "&Help"}));
  window->show();
  window->activateWindow();
  // A key sent before the window is active might not reach its shortcuts, so the test stops here
  // if activation fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  struct Case {
    Qt::Key key;
    QMenu* menu;
  };
  for (const Case& c : {Case{Qt::Key_F, window->mnuFile}, Case{Qt::Key_V, window->mnuView},
                        Case{Qt::Key_T, window->mnuTools}, Case{Qt::Key_H, window->mnuHelp}}) {
    QTest::keyClick(window.get(), c.key, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.menu->isVisible(); }, 1000))
        << c.menu->title().toStdString() << " did not open";
    // Escape closes the menu, a second one leaves the menu bar.
    QTest::keyClick(c.menu, Qt::Key_Escape);
    QTest::keyClick(window->menuBar(), Qt::Key_Escape);
    // The menu must be gone before the next round, or the next Alt key would go to a window with a
    // menu still open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.menu->isVisible(); }, 1000));
  }
  EXPECT_TRUE(port.Ops().empty());
}

// Every menu item but the two port bases (whose captions stay as they
// were) has an access key of its own within its menu; the keys work: Alt+V
// then L opens the SPI log, and the recorded note reads the caption plain.
TEST_F(PanelTest, EveryMenuItemHasItsOwnAccessKey) {
  std::vector<QMenu*> menus{window->mnuPortAddr, window->mnuFile, window->mnuView,
                            window->mnuTools,    window->mnuHelp, window->mnuRecentFiles};
  for (QMenu* menu : menus) {
    // Starts empty for each menu: two menus may use the same letter, two items of one menu may
    // not.
    QString keys;
    for (QAction* item : menu->actions()) {
      // Disabled items can't be chosen by key, so they need none.
      if (item->isSeparator() || item == window->mnuLPT1 || item == window->mnuLPT2 ||
          !item->isEnabled())
        continue;
      const QString text = item->text();
      QString key;
      // Collects the letter after each single ampersand. A double one is a literal ampersand and
      // adds nothing; the extra step past its second half keeps that from being taken as a marker.
      // "SPI &Log..." gives "l".
      for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') key += text[i + 1].toLower();
        ++i;
      }
      EXPECT_EQ(key.size(), 1) << menu->title().toStdString() << " > " << text.toStdString();
      // An empty key must not go on to the next check, because every string contains the empty
      // string and it would be reported as a duplicate.
      if (key.size() != 1) continue;
      EXPECT_FALSE(keys.contains(key)) << menu->title().toStdString() << " > " << text.toStdString()
                                       << ": key " << key.toStdString() << " twice";
      keys += key;
    }
  }
  EXPECT_EQ(window->mnuLPT1->text(), "LPT1 = &&H378");
  EXPECT_EQ(window->mnuLPT2->text(), "LPT2 = &&H278");
  // The plain caption loses a single ampersand and turns a doubled one into one.
  EXPECT_EQ(panel::Caption("SPI &Log..."), "SPI Log...");
  EXPECT_EQ(panel::Caption("LPT1 = &&H378"), "LPT1 = &H378");
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  QTest::keyClick(window.get(), Qt::Key_V, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->mnuView->isVisible(); }, 1000));
  QTest::keyClick(window->mnuView, Qt::Key_L);
  // The log window is tested for null first, as it may not exist until the menu item has been
  // handled.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return window->spiLogWindow && window->spiLogWindow->isVisible(); }, 1000));
  EXPECT_TRUE(port.Ops().empty());
}

// F1 shows the panel's manual page as man formats it, from the page this
// build made.
TEST_F(PanelTest, F1ShowsTheManualPage) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 2000));
  QTest::keyClick(window.get(), Qt::Key_F1);
  ASSERT_NE(window->manualWindow, nullptr);
  EXPECT_TRUE(window->manualWindow->isVisible());
  const QString text = window->manualWindow->text->toPlainText();
  EXPECT_TRUE(text.contains("SYNOPSIS")) << text.left(400).toStdString();
  // The formatter may break or pad the line, so any run of white space is accepted between the
  // words.
  EXPECT_TRUE(text.contains(QRegularExpression(R"(qv4183-panel\s+--remote\s+HOST\[:PORT\])")))
      << "the page, formatted";
  EXPECT_FALSE(text.contains("\\fB")) << "no troff left";
  EXPECT_TRUE(window->mnuHelp->actions().contains(window->mnuManual));
  EXPECT_TRUE(port.Ops().empty());
}

TEST_F(PanelTest, HelpMenuHasAboutFileHasQuitWithoutMovingTheControls) {
  EXPECT_EQ(window->mnuHelp->title(), "&Help");
  EXPECT_TRUE(window->mnuHelp->actions().contains(window->mnuAbout));
  EXPECT_TRUE(window->mnuFile->actions().contains(window->mnuQuit));
  EXPECT_EQ(window->mnuQuit->shortcut(), panel::QuitShortcut());
  EXPECT_FALSE(window->mnuQuit->shortcut().isEmpty()) << "Ctrl+Q where the platform names none";
  EXPECT_FALSE(window->windowIcon().isNull());
  window->mnuAbout->trigger();
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told[0].contains(QV_VERSION));
  EXPECT_TRUE(told[0].contains("LPT1 0x378, test backend"));
  EXPECT_TRUE(port.Ops().empty());
  // The client area keeps its exact size with the menus in place, so the controls have not been
  // squeezed or shifted.
  EXPECT_EQ(window->Client()->size(), QSize(521, 497));
}

TEST_F(PanelTest, EveryCaptionIsDrawnWhole) {
  const QStringList clipped = test::ClippedCaptions(window->Client());
  EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
}

// Builds its own window instead of using the fixture's, because the face has to be chosen before
// the controls are made.
TEST(PanelFallbackFace, WithoutWinesFacesEveryCaptionStillFits) {
  panel::UseFallbackCaptionFace(true);
  // The backend and session are declared ahead of the window that uses them, so they are destroyed
  // after it.
  RecordingBackend port;
  SessionOptions options;
  options.backend = &port;
  PortSession session(options);
  panel::PanelPrompts prompts;
  // Swallows warnings, so that no message box can wait for a user.
  prompts.warn = [](QWidget*, const QString&, const QString&) {};
  panel::Form4183SPI window(session, std::move(prompts));
  // Switched back as soon as the window exists, so later tests in this process get the usual face.
  // The check below confirms that this window keeps the fallback.
  panel::UseFallbackCaptionFace(false);
  // QFontInfo reports the face really in use, while the font alone would repeat the name asked
  // for.
  EXPECT_NE(QFontInfo(window.setup->chkDisIntRef->font()).family(), "Tahoma");
  const QStringList clipped = test::ClippedCaptions(window.Client());
  EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

using PanelScale = test::PanelTest;

// Run at 1 with the other tests, and by ctest again with QT_SCALE_FACTOR
// 1.25, 1.5 and 2 (each a process of its own: the factor is read at start).
TEST_F(PanelScale, EveryCaptionFitsAndTheWindowFitsTheScreen) {
  const QByteArray factor_text = qgetenv("QT_SCALE_FACTOR");
  // An unset variable counts as a factor of 1.
  const double factor = factor_text.isEmpty() ? 1.0 : factor_text.toDouble();
  window->show();
  QApplication::processEvents();
  // Proves that the factor took effect; otherwise the checks below would measure an unscaled
  // window.
  EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), factor);
  const QStringList clipped = test::ClippedCaptions(window->Client());
  EXPECT_TRUE(clipped.isEmpty()) << "at " << factor << ":\n" << clipped.join("\n").toStdString();
  // Window geometry is in logical pixels, so it is multiplied to get screen pixels. At 1.25 the
  // height limit of 728 leaves about 582 logical pixels. Larger factors skip the limit.
  const QSize device = window->frameGeometry().size() * factor;
  if (factor <= 1.25) {
    EXPECT_LE(device.width(), 1366);
    EXPECT_LE(device.height(), 768 - 40) << "with room for a desktop's panel";
  }
  const QImage shot = window->grab().toImage();
  // The grabbed picture is in device pixels, hence the factor.
  EXPECT_EQ(shot.width(), qRound(window->width() * factor));
  // The factor is part of the name, so runs at different scales don't overwrite each other's
  // picture.
  EXPECT_TRUE(shot.save(QString::fromStdString(
      test::OutputPath("panel-scale-" + QString::number(factor).toStdString() + ".png"))));
}

}  // namespace
}  // namespace qv
