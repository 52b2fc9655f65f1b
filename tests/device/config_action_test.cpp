#include "device/config_action.h"

#include <gtest/gtest.h>

#include <set>

#include "device/register_map.h"
#include "support/transactions.h"

namespace qv {
namespace {

using test::R;
using test::W;
using ConfigActionTest = test::RecordingTest;

// Each flag is one read-write bit that the register table names in its
// register, and no two flags (nor 3-Wire and LSB 1st) share one.
TEST(ConfigFlags, EachIsOneReadWriteBitOfItsRegisterAndNoneIsShared) {
  std::set<std::pair<int, int>> bits = {{reg::RegSetup, reg::kSetup3Wire},
                                        {reg::RegSetup, reg::kSetupLsbFirst}};
  for (const ConfigFlag& flag : kConfigFlags) {
    const reg::Register* r = reg::FindRegister(flag.address);
    ASSERT_NE(r, nullptr) << flag.name;
    int fields = 0;
    for (const reg::Field& field : r->fields) {
      if (field.Mask() != flag.mask) continue;
      ++fields;
      EXPECT_EQ(field.Width(), 1) << flag.name;
      EXPECT_EQ(field.access, reg::Access::ReadWrite) << flag.name;
    }
    EXPECT_EQ(fields, 1) << flag.name << " is no field of " << r->name;
    EXPECT_TRUE(bits.insert({flag.address, flag.mask}).second) << flag.name;
    EXPECT_EQ(ConfigFlagIndex(flag.name), std::size_t(&flag - kConfigFlags));
  }
  EXPECT_EQ(ConfigFlagIndex("no-such-flag"), kConfigFlagCount);
}

// One flag set, the others kept: only its register is written, with only
// its bit changed; a flag that asks for what the chip holds writes nothing.
TEST_F(ConfigActionTest, EachFlagChangesItsBitAndOnlyItsRegister) {
  for (const ConfigFlag& flag : kConfigFlags) {
    for (const bool set : {true, false}) {
      port.Clear();
      const std::uint8_t setup = 0x11, data = 0x29;  // bits of either state in both
      port.QueueByte(setup);
      port.QueueByte(data);
      ConfigSettings settings;
      settings.flags[ConfigFlagIndex(flag.name)] = set;
      SetConfigurationRegisters(888, settings, 1);
      const std::uint8_t held = flag.address == reg::RegSetup ? setup : data;
      const auto wanted = static_cast<std::uint8_t>(set ? held | flag.mask : held & ~flag.mask);
      std::vector<test::Txn> expected = {R(reg::RegSetup, setup)};
      if (flag.address == reg::RegSetup && wanted != held)
        expected.push_back(W(reg::RegSetup, wanted));
      expected.push_back(R(reg::RegDataSync, data));
      if (flag.address == reg::RegDataSync && wanted != held)
        expected.push_back(W(reg::RegDataSync, wanted));
      EXPECT_EQ(Sent(), expected) << flag.name << (set ? " set" : " cleared");
    }
  }
}

}  // namespace
}  // namespace qv
