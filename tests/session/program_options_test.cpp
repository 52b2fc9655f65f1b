// How every program takes an option's value: "NAME VALUE" or "NAME=VALUE",
// nothing else that merely starts with the name, and a missing value said.

#include "session/program_options.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(OptionValue, TakesBothFormsAndNothingThatOnlyStartsWithTheName) {
  struct Case {
    std::vector<std::string> args;
    bool taken;         // args[0] is the option, its value good or not
    std::string value;  // when taken
    std::size_t at;     // where i is left
    std::string error;  // when its value is missing
  };
  const Case cases[] = {
      {{"--trace", "run.txt", "reg-read"}, true, "run.txt", 1, ""},
      {{"--trace=run.txt", "reg-read"}, true, "run.txt", 0, ""},
      {{"--trace=", "reg-read"}, true, "", 0, ""},   // empty: the caller refuses it
      {{"--trace", "--vcd"}, true, "--vcd", 1, ""},  // the next word, whatever it is
      {{"--trace=a=b"}, true, "a=b", 0, ""},
      {{"--trace"}, true, "untouched", 0, "--trace needs a value"},
      {{"--traces", "x"}, false, "", 0, ""},
      {{"--trac", "x"}, false, "", 0, ""},
      {{"-trace=x"}, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    std::size_t i = 0;
    std::string value = "untouched";
    const TakenOption taken = TakeOptionValue(c.args, i, "--trace", value);
    EXPECT_EQ(taken.taken, c.taken) << c.args[0];
    EXPECT_EQ(i, c.at) << c.args[0];
    EXPECT_EQ(taken.message, c.error) << c.args[0];
    EXPECT_EQ(taken.bad_content, !c.error.empty()) << c.args[0] << ": a missing value is bad input";
    EXPECT_EQ(taken.error_number, 0) << c.args[0];
    // The value as given; nothing written when the option is another's or
    // its value is missing.
    EXPECT_EQ(value, c.taken ? c.value : "untouched") << c.args[0];
  }
}

}  // namespace
}  // namespace qv
