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

// Each pass builds its own directory, server and window, so no register value or recording carries
// over from one combination to the next.
TEST(RemoteScript, ARecordingOnAServersBoardReplaysOnThatServer) {
  // Without a secret, and with one (the script names its file, never the secret).
  for (const auto& [form, secret] : {std::pair{0, false}, {1, false}, {0, true}, {1, true}}) {
#ifndef QV_PYTHON_PATH
    // Without a Python module path the two Python passes are skipped; the qv4183ctl passes still
    // run.
    if (form == 1) continue;
#endif
    SCOPED_TRACE((form == 0 ? "qv4183ctl" : "Python") + std::string(secret ? ", secret" : ""));
    test::TempDir dir;
    server::ServerConfig config;
    const auto secret_file = dir / "bench secret";
    if (secret) {
      config.secret = "s3cret-for-the-bench";
      // The temporary stream closes at the end of the statement, so the secret is on disk before
      // anything opens the file. The name holds a space on purpose: the saved script has to quote
      // it.
      std::ofstream(secret_file) << *config.secret << "\n";
      fs::permissions(secret_file, fs::perms::owner_read | fs::perms::owner_write);
    }
    test::TestServer server(config);
    test::RawClient other(server.Port());
    if (secret) {
      // The raw client must give the password on its own connection before its register queries;
      // *OPC? supplies a reply to wait for.
      ASSERT_EQ(other.Query("SYST:PASS \"" + *config.secret + "\";*OPC?"), "1");
    }
    RemoteOptions options;
    options.server = {"127.0.0.1", server.Port()};
    if (secret) options.secret_file = secret_file.string();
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

    // Recording starts before the click and the script run, so both end up in the saved script.
    window.mnuRecordScript->trigger();
    window.anyRegister->txtRegisterAddr->setText("1f");
    window.anyRegister->txtRegisterData->setText("a5");
    window.anyRegister->cmdWriteAnyReg->click();
    const auto lines = dir / "lines.qvs";
    // Register 0x1e is 30 and 0x3c is 60, the decimal numbers the raw client's queries use.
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
    // A #! line hands everything after the interpreter over as one argument; env -S splits it into
    // words, and the single quotes keep the secret file's path whole.
    const std::string header =
        form == 0 ? "#!/usr/bin/env -S qv4183ctl --remote " + address +
                        (secret ? " --secret-file '" + secret_file.string() + "'" : "") + " -f"
                  : "qv4183.Board(remote=\"" + address + "\"" +
                        (secret ? ", secret_file=\"" + secret_file.string() + "\"" : "") + ")";
    EXPECT_NE(text.find(header), std::string::npos) << text;
    if (secret) {
      EXPECT_EQ(text.find(*config.secret), std::string::npos) << "the secret stays in its file";
    }

    // Both registers go back to 0, so the values checked at the end can only come from the replay.
    ASSERT_EQ(other.Query("REG:VAL 31,0;VAL 30,0;VAL? 31"), "0");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The script's first line finds qv4183ctl through PATH, so the tested binary's directory goes
    // first.
    env.insert("PATH", QFileInfo(QV_CTL_BINARY).absolutePath() + ":" + env.value("PATH"));
#ifdef QV_PYTHON_PATH
    env.insert("PYTHONPATH", QV_PYTHON_PATH);
#endif
    // The qv4183ctl script is started directly, which also needs the saved file to be executable;
    // the Python one is passed to the interpreter.
    const auto run =
        form == 0 ? test::RunProgram(QString::fromStdString(script.string()), {}, env)
                  : test::RunProgram(QV_PYTHON, {QString::fromStdString(script.string())}, env);
    ASSERT_EQ(run.status, 0) << run.err << text;
    // 165 is 0xA5 from the recorded click; 60 below is 0x3C from the script run during the
    // recording.
    EXPECT_EQ(other.Query("REG:VAL? 31"), "165") << form;
    EXPECT_EQ(other.Query("REG:VAL? 30"), "60") << form;
  }
}

}  // namespace
}  // namespace qv
