/*
 * Builds the table of identification, board check, trace and outcome commands, each a header
 * pattern with its parameter counts and a handler. The handlers keep references to the server and
 * the board and look up the client and the port when they run, not when the table is built. The
 * catalogue's commands are appended at the end.
 */
#include "server/board_commands.h"

#include "backends/port_survey.h"
#include "scpi/scpi_text.h"
#include "server/catalogue_commands.h"
#include "server/identity.h"
#include "session/board_check.h"

namespace qv::server {
namespace {

using scpi::Call;
using scpi::CommandDef;

// The check's verdict as *TST? answers it: 0 the board answers, 3 none
// answers, 1 the port cannot be used (qv4183ctl check's exit status).
int TestResult(CheckReport::Verdict verdict) {
  // No default, so a compiler can warn when a verdict is added without a case here.
  switch (verdict) {
    case CheckReport::Verdict::Answers: return 0;
    case CheckReport::Verdict::NoBoard: return 3;
    case CheckReport::Verdict::PortError: break;
  }
  return 1;
}

}  // namespace

// The server and the board are captured by reference, so both must outlive the returned commands.
std::vector<CommandDef> BoardCommands(BoardServer& server, BoardService& board) {
  auto log = [&server](const std::string& text) { server.Log(text); };
  // Shared by *TST? and SYSTem:CHECk?, each holding its own copy. Every call surveys and checks
  // the port anew; no verdict is kept.
  auto check = [&board, log] {
    const std::int16_t base = board.Base();
    // Base is held signed, so ports from 0x8000 up are negative; the cast brings back the port
    // number, -32768 becoming 0x8000.
    const PortSurvey survey =
        SurveyPort(static_cast<std::uint16_t>(base), board.Session().DeviceFor(base));
    CheckReport report = CheckConnection(board.Session(), base, survey);
    // A fault is logged but does not replace the report, so the client still gets its verdict.
    if (const Failure fault = board.Session().Fault(); fault.Failed())
      log("fault: " + fault.message);
    return report;
  };
  std::vector<CommandDef> commands = {
      // Identification answers before the secret too: DNS-SD and the
      // identification page publish the same fields, and discovery asks it.
      {"*IDN?", 0, 0, [](Call& call) { call.Respond(Identity().Idn()); }, false, true, true},
      // The board check writes RegMemData (and restores it): not while another holds the lock.
      {"*TST?", 0, 0,
       [check](Call& call) { call.Respond(std::to_string(TestResult(check().verdict))); }, true},
      {"SYSTem:CHECk?", 0, 0,
       [check, &board](Call& call) {
         // One check supplies both the number and the findings, so they cannot disagree. The
         // answer is the number, the quoted port description, then one quoted string per finding.
         const CheckReport report = check();
         std::vector<std::string> items{std::to_string(TestResult(report.verdict)),
                                        scpi::QuotedString(board.Session().Describe())};
         for (const auto& finding : report.findings) items.push_back(scpi::QuotedString(finding));
         call.Respond(scpi::Joined(items));
       },
       true},
      {"SYSTem:PORT?", 0, 0,
       [&board](Call& call) { call.Respond(scpi::QuotedString(board.Session().Describe())); },
       false, false, true},
      {"SYSTem:DELay?", 0, 0,
       [&board](Call& call) { call.Respond(std::to_string(board.Session().Delay())); }, false,
       false, true},
      {"SYSTem:TRACe[:STATe]", 1, 1,
       [&server, &board](Call& call) {
         ClientInfo& client = server.Current();
         client.capture = call.Boolean(0, "state");
         // Turning capture off discards what was gathered; turning it on while it is already on
         // keeps it.
         if (!client.capture) client.operations.Clear();
         // The board gets the address of this client's own buffer, and null when capture is turned
         // off.
         board.CaptureInto(client.capture ? &client.operations : nullptr);
       },
       false, false, true},
      {"SYSTem:TRACe[:STATe]?", 0, 0,
       [&server](Call& call) { call.Respond(server.Current().capture ? "1" : "0"); }, false, false,
       true},
      {"SYSTem:TRACe:DATA?", 0, 0,
       [&server](Call& call) {
         // A reference, so that Clear empties the client's own buffer and not a copy.
         CapturedOperations& operations = server.Current().operations;
         if (operations.overflow) {
           // Cleared before the throw, which leaves the handler: the error is reported once and
           // the partial record is never sent.
           operations.Clear();
           throw scpi::Failure{scpi::kTooMuchData,
                               "more port operations than " + std::to_string(kCaptureLimit) +
                                   " bytes for a client, or " + std::to_string(kCaptureTotalLimit) +
                                   " for all clients together, hold"};
         }
         call.Respond(scpi::DefiniteBlock(operations.text));
         // Reading takes the data: the next query returns only operations captured since. The
         // clear must follow the response, which is built from this text.
         operations.Clear();
       },
       false, false, true},
      {"SYSTem:OUTCome?", 0, 0,
       [&server](Call& call) {
         // Unlike the trace data, the outcome stays after it is read and can be asked for again.
         const ClientInfo& client = server.Current();
         call.Respond(std::to_string(client.outcome) + "," +
                      scpi::QuotedString(client.outcome_message));
       },
       false, false, true},
  };
  // Moved one by one out of the temporary list, which the loop keeps alive until it ends.
  for (auto& c : CatalogueCommands(server, board)) commands.push_back(std::move(c));
  return commands;
}

}  // namespace qv::server
