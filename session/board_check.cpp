/*
 * Builds the connection report in two stages: what the survey and the session say about the port,
 * then, if the session is ready, a probe of the board run as one session action. The verdict
 * starts as PortError and changes only once the probe has run without a fault, so both early
 * returns leave it so.
 */
#include "session/board_check.h"

#include "device/board_probe.h"
#include "link/hex_text.h"

namespace qv {

CheckReport CheckConnection(PortSession& session, std::int16_t base, const PortSurvey& survey) {
  CheckReport report;
  if (session.UsesPpdev()) report.findings = DescribeSurvey(survey);
  if (!session.Ready()) {
    // The survey has said why, unless the port looked usable and still failed.
    const bool explained =
        !survey.device || !survey.device_exists || !survey.may_open || !survey.holder.empty();
    if (!explained || !session.UsesPpdev()) report.findings.push_back(session.Error().message);
    return report;
  }
  BoardProbe probe;
  const ActionResult result =
      session.Run("Check Connection", [&] { probe = ProbeBoard(base, session.Delay()); });
  // A fault may have cut the probe short, so its verdict is not looked at.
  if (result.fault.Failed()) {
    report.findings.push_back(result.fault.message);
    return report;
  }
  // From here on the port itself worked; only the Answers case raises this.
  report.verdict = CheckReport::Verdict::NoBoard;
  switch (probe.verdict) {
    case BoardProbe::Verdict::AllOnes:
      report.findings.push_back(
          "Every bit of all 32 registers read as 1: nothing drives the data line (connector pin "
          "11). "
          "No board, no power, a loose cable, or the wrong port: check the board's supply and the "
          "cable, and try the other port (LPT1/LPT2).");
      break;
    case BoardProbe::Verdict::AllZeros:
      report.findings.push_back(
          "Every bit of all 32 registers read as 0: the data line is held low (connector pin 11). "
          "A "
          "short on that line, a board held in reset, or a cable wired to other pins: check the "
          "cable "
          "and the board's reset.");
      break;
    case BoardProbe::Verdict::NoEcho:
      report.findings.push_back(
          "The registers read varying values, but RegMemData (0x11) did not give back what was "
          "written (wrote " +
          HexAddress(probe.wrote) + ", read " + HexAddress(probe.read_back) +
          "): the lines may be noisy or the clock too fast for the cable. Shorten the cable or try "
          "a "
          "longer delay (--delay).");
      break;
    case BoardProbe::Verdict::Answers:
      report.verdict = CheckReport::Verdict::Answers;
      report.findings.push_back(
          "The board answers: the registers read varying values, and RegMemData (0x11) gave back "
          "0xA5 and 0x5A as written. Its value was restored; it only holds the byte for the next "
          "memory command, which writes it anew, so the test leaves nothing the chip keeps.");
      break;
  }
  return report;
}

}  // namespace qv
