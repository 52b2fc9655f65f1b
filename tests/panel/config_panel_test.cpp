/*
 * Runs one test body over a table of cases for the button that applies the setup controls to
 * RegSetup and then RegDataSync. Each case gives the byte either register reads back, the state of
 * the controls and the exact transactions that must follow. Together the cases fix the rule of the
 * merge: bits owned by a control follow it, other bits keep what was read, and a register is
 * written only if the merged byte differs from the one read.
 */
#include <functional>

#include "device/register_map.h"
#include "link/lpt_lines.h"
#include "panel_fixture.h"

namespace qv {
namespace {

using test::R;
using test::W;

// The two reads are the registers' contents before the click. An empty controls function leaves
// the panel as it was built, which asks for zero in every owned bit.
struct ConfigCase {
  const char* name;
  int setup_read, datasync_read;
  std::function<void(panel::ConfigPanel&)> controls;
  std::vector<test::Txn> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigPanelCases : public test::PanelTest,
                         public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigPanelCases, ReadModifyWriteOfTheOwnedBits) {
  const auto& c = GetParam();
  auto& panel = *window->setup;
  if (c.controls) c.controls(panel);
  port.QueueByte(static_cast<std::uint8_t>(c.setup_read));
  port.SetReadCallback(nullptr);
  // The RegDataSync read comes after the RegSetup write (if any): answer it
  // once the first eight samples are used.
  int samples = 0;
  // Bits go out highest first, one per status sample, and the count wraps every eight. For 0x07,
  // samples 0 to 4 give 0 and samples 5 to 7 give 1.
  port.SetReadCallback([&](std::uint16_t) -> std::uint16_t {
    const int bit = 7 - (samples++ % 8);
    return lpt::StatusWithMiso((c.datasync_read >> bit) & 1);
  });
  panel.cmdSetRegisters->click();
  EXPECT_EQ(Sent(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ConfigPanelCases,
    ::testing::Values(
        ConfigCase{"InitialControlsZeroRegisters",
                   0x00,
                   0x00,
                   nullptr,
                   {R(reg::RegSetup, 0x00), R(reg::RegDataSync, 0x00)}},
        ConfigCase{"ClearsBits7And6",
                   0xC0,
                   0x00,
                   nullptr,
                   {R(reg::RegSetup, 0xC0), W(reg::RegSetup, 0x00), R(reg::RegDataSync, 0x00)}},
        ConfigCase{"ClearsExtRefKeepsBits5And2",
                   0x25,
                   0x00,
                   nullptr,
                   {R(reg::RegSetup, 0x25), W(reg::RegSetup, 0x24), R(reg::RegDataSync, 0x00)}},
        ConfigCase{"SdrAndInvertInputKeepLowBits",
                   0x00,
                   0x07,
                   [](panel::ConfigPanel& p) {
                     // These two own bits 6 and 5 of RegDataSync: 0x07 | 0x60 = 0x67, with the low
                     // three bits carried over from the read.
                     p.optSDR->setChecked(true);
                     p.chkInvDCLKIn->setChecked(true);
                   },
                   {R(reg::RegSetup, 0x00), R(reg::RegDataSync, 0x07), W(reg::RegDataSync, 0x67)}},
        ConfigCase{"MatchingOwnedBitsAreNotWritten",
                   0x26,
                   0x07,
                   nullptr,
                   {R(reg::RegSetup, 0x26), R(reg::RegDataSync, 0x07)}},
        ConfigCase{"EveryControlSetsItsBit",
                   0x00,
                   0x00,
                   [](panel::ConfigPanel& p) {
                     // Eight controls, eight bits: 0x19 is bits 4, 3 and 0 of RegSetup, and 0xF8
                     // is bits 7 to 3 of RegDataSync.
                     p.optSDR->setChecked(true);
                     p.optUnsigned->setChecked(true);
                     for (auto* box : {p.chkInvDCLKIn, p.chkInvDCLKOut, p.chkDisDCLKOut,
                                       p.chkDACOutOff, p.chkFullPwrDwn, p.chkDisIntRef}) {
                       box->setChecked(true);
                     }
                   },
                   {R(reg::RegSetup, 0x00), W(reg::RegSetup, 0x19), R(reg::RegDataSync, 0x00),
                    W(reg::RegDataSync, 0xF8)}},
        ConfigCase{"GrayedBoxKeepsASetBit",
                   0x09,
                   0x10,
                   [](panel::ConfigPanel& p) {
                     // A partly checked box means "leave the bit alone". 0x09 and 0x10 hold just
                     // the bits of these three boxes, so the merge gives back the bytes read and
                     // no write follows. An unchecked box would have cleared its bit.
                     p.chkDisIntRef->setCheckState(Qt::PartiallyChecked);
                     p.chkFullPwrDwn->setCheckState(Qt::PartiallyChecked);
                     p.chkInvDCLKOut->setCheckState(Qt::PartiallyChecked);
                   },
                   {R(reg::RegSetup, 0x09), R(reg::RegDataSync, 0x10)}},
        ConfigCase{"GrayedBoxKeepsAClearBit",
                   0x00,
                   0x00,
                   [](panel::ConfigPanel& p) {
                     // The same state must not set a bit either: zeros read stay zeros and nothing
                     // is written.
                     p.chkDACOutOff->setCheckState(Qt::PartiallyChecked);
                     p.chkDisDCLKOut->setCheckState(Qt::PartiallyChecked);
                   },
                   {R(reg::RegSetup, 0x00), R(reg::RegDataSync, 0x00)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
