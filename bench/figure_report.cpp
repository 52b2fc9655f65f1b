#include "bench/figure_report.h"

#include <cstdio>
#include <vector>

namespace qv::bench {
namespace {

std::vector<std::string>& Missed() {
  static std::vector<std::string> missed;
  return missed;
}

std::string Number(double value) {
  char text[32];
  if (value == static_cast<double>(static_cast<long long>(value)) && value < 1e15 &&
      value > -1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.5g", value);
  }
  return text;
}

}  // namespace

bool Report(const std::string& what, double value, const char* unit, Goal goal, double bound) {
  const bool met = goal == Goal::AtMost  ? value <= bound
                   : goal == Goal::Below ? value < bound
                                         : value >= bound;
  const char* relation = goal == Goal::AtMost ? "<=" : goal == Goal::Below ? "<" : ">=";
  const std::string line = what + ": " + Number(value) + unit + " (target " + relation + " " +
                           Number(bound) + unit + ": " + (met ? "met" : "missed") + ")";
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (!met) Missed().push_back(line);
  return met;
}

int Verdict(const char* benchmark) {
  if (Missed().empty()) {
    std::printf("%s: every target met\n", benchmark);
    return 0;
  }
  for (const auto& line : Missed()) std::printf("%s: missed: %s\n", benchmark, line.c_str());
  return 1;
}

}  // namespace qv::bench
