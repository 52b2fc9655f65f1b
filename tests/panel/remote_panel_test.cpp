// The window on a board server's board (--remote): its panels' actions run
// there, the SPI log and trace show what the server sent, the status line
// names the server, and a server gone away is a message, never a hang.

#include <sstream>

#include "panel_fixture.h"
#include "remote/remote_runner.h"
#include "support/board_server_fixture.h"
#include "support/temp_files.h"

namespace qv {
namespace {

class RemotePanel : public ::testing::Test {
 protected:
  void Open() {
    window.reset();
    runner.reset();
    RemoteOptions options;
    options.server = {"127.0.0.1", server->Port()};
    options.answer_timeout = std::chrono::seconds(10);
    SessionOptions session_options;
    session_options.trace_path = (dir / "trace").string();
    runner = std::make_unique<RemoteRunner>(options, session_options);
    panel::PanelPrompts prompts;
    prompts.warn = [this](QWidget*, const QString&, const QString& text) { messages.append(text); };
    prompts.offer = [](QWidget*, const QString&, const QString&, std::function<void()>) {};
    prompts.chooser = std::make_unique<test::ScriptedChooser>(&answers, &presets, &others, &asked);
    window = std::make_unique<panel::Form4183SPI>(*runner, std::move(prompts));
  }
  void TearDown() override {
    window.reset();
    runner.reset();
  }

  test::TempDir dir;
  std::unique_ptr<test::TestServer> server = std::make_unique<test::TestServer>();
  std::unique_ptr<RemoteRunner> runner;
  std::unique_ptr<panel::Form4183SPI> window;
  QStringList messages, answers, presets, others;
  std::vector<test::ScriptedChooser::Asked> asked;
};

TEST_F(RemotePanel, PanelsActOnTheServersBoardWithoutResettingItAndTheStatusLineNamesIt) {
  test::RawClient other(server->Port());
  ASSERT_EQ(other.Query("REG:VAL 0,1;VAL? 0"), "1");
  Open();
  EXPECT_EQ(other.Query("REG:VAL? 0"), "1") << "no start-up write on a server's board";
  EXPECT_TRUE(
      window->StatusText().startsWith("LPT1 0x378, simulated QV4183, delay count 1 on server " +
                                      QString::fromStdString(server->Address())))
      << window->StatusText().toStdString();
  EXPECT_FALSE(window->mnuLPT2->isEnabled());

  auto& p = *window->anyRegister;
  p.txtRegisterAddr->setText("1f");
  p.txtRegisterData->setText("a5");
  p.cmdWriteAnyReg->click();
  EXPECT_EQ(other.Query("REG:VAL? 31"), "165");
  ASSERT_EQ(other.Query("REG:VAL 31,90;VAL? 31"), "90");
  p.cmdReadAnyReg->click();
  EXPECT_EQ(p.txtRegisterData->text(), "5A");
  EXPECT_EQ(window->spiLog.rowCount(), 2) << "the write and the read, as the server sent them";

  // The SMEM file buttons run the save on the server and write the file here.
  const auto saved = dir / "smem.txt";
  answers.append(QString::fromStdString(saved.string()));
  window->smemFile->cmdSMEM2FILE->click();
  std::string expected;
  std::istringstream values(other.Query("MEM:SMEM:DATA? 1,132"));
  for (std::string v; std::getline(values, v, ',');) expected += " " + v + " \r\n";
  EXPECT_EQ(test::ReadFile(saved), expected);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();

  // The register map reads the server's board too (remote_windows_test has the rest).
  window->mnuRegisterMap_Click();
  window->registerMapWindow->cmdReadAll->click();
  EXPECT_EQ(window->registerMapWindow->Known(31), 90) << window->StatusText().toStdString();

  window.reset();
  runner.reset();
  const auto comments = test::TraceComments(dir / "trace");
  EXPECT_NE(std::find(comments.begin(), comments.end(), "action: HexData Set"), comments.end());
  EXPECT_NE(std::find(comments.begin(), comments.end(), "action: Save SMEM to File"),
            comments.end());
}

TEST_F(RemotePanel, AServerGoneIsAMessageAndTheNextActionConnectsAgain) {
  Open();
  const std::string address = server->Address();
  server.reset();
  auto& p = *window->anyRegister;
  p.txtRegisterAddr->setText("1f");
  p.txtRegisterData->setText("--");
  p.cmdReadAnyReg->click();
  EXPECT_EQ(p.txtRegisterData->text(), "--") << "nothing came: the box keeps its text";
  EXPECT_TRUE(window->StatusText().contains("the next action connects again"))
      << window->StatusText().toStdString();
  EXPECT_TRUE(window->StatusText().contains(QString::fromStdString(address)))
      << window->StatusText().toStdString();
  // Following other clients waits for the next action to connect again, and
  // leaves the message as it is.
  const QString said = window->StatusText();
  EXPECT_FALSE(runner->Connected());
  EXPECT_FALSE(window->FollowJournal()) << "nothing asked";
  EXPECT_FALSE(window->FollowingJournal());
  EXPECT_FALSE(runner->Connected());
  EXPECT_EQ(window->StatusText(), said);
}

}  // namespace
}  // namespace qv
