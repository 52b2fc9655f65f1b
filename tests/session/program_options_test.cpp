// How every program takes an option's value: "NAME VALUE" or "NAME=VALUE",
// nothing else that merely starts with the name, and a missing value said.

#include "session/program_options.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(OptionValue, TakesBothFormsAndNothingThatOnlyStartsWithTheName) {
  struct Case {
    std::vector<std::string> args;
    OptionTaken taken;
    std::string value;  // when taken
    std::size_t at;     // where i is left
    std::string error;  // when Bad
  };
  const Case cases[] = {
      {{"--trace", "run.txt", "reg-read"}, OptionTaken::Yes, "run.txt", 1, ""},
      {{"--trace=run.txt", "reg-read"}, OptionTaken::Yes, "run.txt", 0, ""},
      {{"--trace=", "reg-read"}, OptionTaken::Yes, "", 0, ""},   // empty: the caller refuses it
      {{"--trace", "--vcd"}, OptionTaken::Yes, "--vcd", 1, ""},  // the next word, whatever it is
      {{"--trace=a=b"}, OptionTaken::Yes, "a=b", 0, ""},
      {{"--trace"}, OptionTaken::Bad, "", 0, "--trace needs a value"},
      {{"--traces", "x"}, OptionTaken::No, "", 0, ""},
      {{"--trac", "x"}, OptionTaken::No, "", 0, ""},
      {{"-trace=x"}, OptionTaken::No, "", 0, ""},
  };
  for (const auto& c : cases) {
    std::size_t i = 0;
    std::string value = "untouched", error;
    const OptionTaken taken = TakeOptionValue(c.args, i, "--trace", value, error);
    EXPECT_EQ(taken, c.taken) << c.args[0];
    EXPECT_EQ(i, c.at) << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
    // The value as given; nothing written when the option is another's or
    // its value is missing.
    EXPECT_EQ(value, c.taken == OptionTaken::Yes ? c.value : "untouched") << c.args[0];
  }
}

}  // namespace
}  // namespace qv
