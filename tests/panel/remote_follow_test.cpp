// A qv4183-server process shared by this window and qv4183ctl --remote, in
// turn: the window's idle questions show in the register map and the
// calibration memory view what qv4183ctl did, and qv4183ctl reads what the
// window's clicks (through the X server under Xvfb) wrote.

#include "remote/remote_runner.h"
#include "script_fixture.h"
#include "support/server_process.h"
#include "support/shell.h"

namespace qv {
namespace {

TEST(RemoteFollow, TheSideWindowsAndQv4183ctlTakeTurnsOnOneBoard) {
  test::TempDir dir;
  test::ServerProcess server(QV_SERVER_BINARY, {"--simulate", "--delay", "1"}, dir / "server.log");
  const std::string ctl =
      std::string(QV_CTL_BINARY) + " --remote 127.0.0.1:" + std::to_string(server.Port()) + " ";
  RemoteOptions options;
  options.server = {"127.0.0.1", server.Port()};
  options.answer_timeout = std::chrono::seconds(30);
  RemoteRunner runner(options, SessionOptions{});
  QStringList messages;
  panel::PanelPrompts prompts;
  prompts.warn = [&](QWidget*, const QString&, const QString& text) { messages.append(text); };
  prompts.offer = [](QWidget*, const QString&, const QString&, std::function<void()>) {};
  panel::Form4183SPI window(runner, std::move(prompts));
  window.show();
  window.mnuRegisterMap->trigger();
  window.mnuCalibrationMemory->trigger();
  auto& map = *window.registerMapWindow;
  auto& view = *window.calibrationMemoryWindow;
  view.fromBox->setValue(4);
  view.toBox->setValue(6);
  map.Select(0x1E);
  const auto run = [&](const std::string& words) {
    const auto done = test::RunShell(ctl + words + " 2>&1");
    EXPECT_EQ(done.status, 0) << words << ": " << done.out;
    return done.out;
  };
  const auto cell = [&](int location) {
    const auto* item = view.table->item(view.Row(location), panel::CalibrationMemoryWindow::kSmem);
    return item ? item->text() : QString();
  };

  // Followed while the window is idle, by its own timer.
  run("reg-write 1E 3C smem-write 5 17");
  EXPECT_TRUE(QTest::qWaitFor([&] { return map.Known(0x1E) == 0x3C && cell(5) == "17"; }, 20000))
      << map.valueEdit->text().toStdString() << " " << cell(5).toStdString();
  EXPECT_EQ(map.valueEdit->text(), "3C");
  EXPECT_EQ(view.Smem()[5], 17);

  // The window's clicks, then qv4183ctl reads what they wrote.
  map.EditValue(0x5A);
  test::Click(map.cmdWrite);
  EXPECT_EQ(run("reg-read 1E"), "5A\n");
  run("smem-write 5 99 reg-write 1E 0F");
  EXPECT_TRUE(QTest::qWaitFor([&] { return map.Known(0x1E) == 0x0F && cell(5) == "99"; }, 20000))
      << map.valueEdit->text().toStdString() << " " << cell(5).toStdString();
  test::Click(map.cmdRead);
  EXPECT_EQ(map.Known(0x1E), 0x0F);
  EXPECT_FALSE(map.Highlighted(0x1E)) << "the read found what was followed";
  test::Click(view.cmdReadSmem);
  EXPECT_EQ(cell(5), "99");
  EXPECT_EQ(run("smem-read 5"), "99\n");
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

}  // namespace
}  // namespace qv
