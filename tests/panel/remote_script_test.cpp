// Recording on a board server's board (--remote): the script reaches the
// same server with --remote and the secret file's name, and Run Script runs
// its lines there.

#include <fstream>

#include "remote/remote_runner.h"
#include "script_fixture.h"
#include "support/board_server_fixture.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(RemoteScript, ARecordingOnAServersBoardReplaysOnThatServer) {
  for (const int form : {0, 1}) {
#ifndef QV_PYTHON_PATH
    if (form == 1) continue;
#endif
    test::TempDir dir;
    test::TestServer server;
    test::RawClient other(server.Port());
    RemoteOptions options;
    options.server = {"127.0.0.1", server.Port()};
    options.answer_timeout = std::chrono::seconds(10);
    RemoteRunner runner(options, SessionOptions{});
    QStringList messages, told, answers, presets, others;
    std::vector<test::ScriptedChooser::Asked> asked;
    panel::PanelPrompts prompts;
    prompts.warn = [&](QWidget*, const QString&, const QString& text) { messages.append(text); };
    prompts.tell = [&](QWidget*, const QString&, const QString& text) { told.append(text); };
    prompts.offer = [](QWidget*, const QString&, const QString&, std::function<void()>) {};
    prompts.chooser = std::make_unique<test::ScriptedChooser>(&answers, &presets, &others, &asked);
    panel::Form4183SPI window(runner, std::move(prompts));

    window.mnuRecordScript->trigger();
    window.anyRegister->txtRegisterAddr->setText("1f");
    window.anyRegister->txtRegisterData->setText("a5");
    window.anyRegister->cmdWriteAnyReg->click();
    const auto lines = dir / "lines.qvs";
    std::ofstream(lines) << "reg-write 1e 3c\n";
    others = {QString::fromStdString(lines.string())};
    window.mnuRunScript->trigger();
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_EQ(other.Query("REG:VAL? 30"), "60") << "the script's line ran on the server";
    window.scriptWindow->cmdStop->click();
    window.scriptWindow->form->setCurrentIndex(form);
    const auto script = dir / (form == 0 ? "remote.qvs" : "remote.py");
    others = {QString::fromStdString(script.string())};
    window.scriptWindow->cmdSaveAs->click();
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    const std::string text = test::ReadFile(script);
    const std::string address = server.Address();
    EXPECT_NE(text.find(form == 0 ? "#!/usr/bin/env -S qv4183ctl --remote " + address + " -f"
                                  : "qv4183.Board(remote=\"" + address + "\")"),
              std::string::npos)
        << text;

    ASSERT_EQ(other.Query("REG:VAL 31,0;VAL 30,0;VAL? 31"), "0");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", QFileInfo(QV_CTL_BINARY).absolutePath() + ":" + env.value("PATH"));
#ifdef QV_PYTHON_PATH
    env.insert("PYTHONPATH", QV_PYTHON_PATH);
#endif
    const auto run =
        form == 0 ? test::RunProgram(QString::fromStdString(script.string()), {}, env)
                  : test::RunProgram(QV_PYTHON, {QString::fromStdString(script.string())}, env);
    ASSERT_EQ(run.status, 0) << run.err << text;
    EXPECT_EQ(other.Query("REG:VAL? 31"), "165") << form;
    EXPECT_EQ(other.Query("REG:VAL? 30"), "60") << form;
  }
}

}  // namespace
}  // namespace qv
