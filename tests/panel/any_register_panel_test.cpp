/*
 * Drives the Any Register boxes and buttons against the recording backend and checks both the SPI
 * transactions sent and the texts shown. Text that parses is sent even when it is too large for
 * the chip, and goes out saturated. Text that does not parse gives one message per click naming
 * the box, no port traffic, and boxes left as typed.
 */
#include "panel_fixture.h"

namespace qv {
namespace {

using test::PanelTest;
using test::R;
using test::W;

struct SetCase {
  const char* addr;
  const char* data;
  test::Txn expected;
};

TEST_F(PanelTest, AnyRegisterSetParsesHexAndLeavesSaturationToTheLink) {
  auto& p = *window->anyRegister;
  // Addresses saturate at 0x1F and data at 0xFF: "20" is 32 and goes out as 0x1F, "100" is 256 and
  // goes out as 0xFF.
  for (const auto& c : {SetCase{"1f", "a5", W(0x1F, 0xA5)}, SetCase{"20", "01", W(0x1F, 0x01)},
                        SetCase{"001F", "0", W(0x1F, 0x00)}, SetCase{"3", "100", W(0x03, 0xFF)},
                        SetCase{"3", "FFF", W(0x03, 0xFF)}, SetCase{"10", "7fff", W(0x10, 0xFF)}}) {
    port.Clear();
    p.txtRegisterAddr->setText(c.addr);
    p.txtRegisterData->setText(c.data);
    p.cmdWriteAnyReg->click();
    EXPECT_EQ(Sent(), (std::vector<test::Txn>{c.expected})) << c.addr << " " << c.data;
    EXPECT_EQ(p.txtRegisterAddr->text(), c.addr);
    EXPECT_EQ(p.txtRegisterData->text(), c.data);
  }
}

struct GetCase {
  const char* addr;
  std::uint8_t held;
  int reg;
  const char* shown;
};

TEST_F(PanelTest, AnyRegisterGetShowsTwoUpperCaseDigits) {
  auto& p = *window->anyRegister;
  for (const auto& c : {GetCase{"0", 5, 0x00, "05"}, GetCase{"1", 0xAB, 0x01, "AB"},
                        GetCase{"10", 0x00, 0x10, "00"}, GetCase{"7FFF", 0xFF, 0x1F, "FF"},
                        GetCase{"e", 0x9C, 0x0E, "9C"}}) {
    port.Clear();
    port.QueueByte(c.held);
    p.txtRegisterAddr->setText(c.addr);
    // Text that is not hex must not stop a read, which takes only the address and overwrites this
    // box.
    p.txtRegisterData->setText("typed long text");
    p.cmdReadAnyReg->click();
    EXPECT_EQ(Sent(), (std::vector<test::Txn>{R(c.reg, c.held)})) << c.addr;
    EXPECT_EQ(p.txtRegisterData->text(), c.shown);
    EXPECT_EQ(p.txtRegisterAddr->text(), c.addr);
  }
}

// What a read brings once the port has failed is not the chip's: the box
// keeps what it showed and the status line says what failed.
TEST_F(PanelTest, AfterAPortFaultTheBoxKeepsWhatItShowed) {
  auto& p = *window->anyRegister;
  port.QueueByte(0x5A);
  p.txtRegisterAddr->setText("1f");
  p.cmdReadAnyReg->click();
  ASSERT_EQ(p.txtRegisterData->text(), "5A");
  port.SetFault({"the adapter was unplugged"});
  // The faulted read still collects this 0x11, so it appears in Sent but must not reach the box.
  port.QueueByte(0x11);
  p.cmdReadAnyReg->click();
  EXPECT_EQ(Sent(), (std::vector<test::Txn>{R(0x1F, 0x5A), R(0x1F, 0x11)}))
      << "the action still ran";
  EXPECT_EQ(p.txtRegisterData->text(), "5A");
  EXPECT_TRUE(window->StatusText().endsWith("the adapter was unplugged"))
      << window->StatusText().toStdString();
}

TEST_F(PanelTest, AnyRegisterRefusesTextsThatAreNotHexWithTheBoxNamed) {
  auto& p = *window->anyRegister;
  struct Bad {
    const char* addr;
    const char* data;
    const char* box;
    // Set for bad addresses, which a read must refuse as well.
    bool get_too;
  };
  // "8000" is 32768, one more than the 7FFF accepted in the tests above, so the limit is that of a
  // signed 16-bit value. Signs, a 0x prefix and inner spaces are refused too.
  for (const auto& c : {Bad{"", "01", "HexAddr", true}, Bad{"xyz", "01", "HexAddr", true},
                        Bad{"-1", "01", "HexAddr", true}, Bad{"0x10", "01", "HexAddr", true},
                        Bad{"8000", "01", "HexAddr", true}, Bad{"1f", "", "HexData", false},
                        Bad{"1f", "+5", "HexData", false}, Bad{"1f", "1 2", "HexData", false},
                        Bad{"1f", "10000", "HexData", false}}) {
    messages.clear();
    p.txtRegisterAddr->setText(c.addr);
    p.txtRegisterData->setText(c.data);
    p.cmdWriteAnyReg->click();
    ASSERT_EQ(messages.size(), 1) << c.addr << "/" << c.data;
    EXPECT_TRUE(messages[0].contains(c.box)) << messages[0].toStdString();
    if (c.get_too) {
      p.cmdReadAnyReg->click();
      EXPECT_EQ(messages.size(), 2);
    }
    EXPECT_TRUE(port.Ops().empty());
    EXPECT_EQ(p.txtRegisterAddr->text(), c.addr);
    EXPECT_EQ(p.txtRegisterData->text(), c.data);
  }
}

}  // namespace
}  // namespace qv
