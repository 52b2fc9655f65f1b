#include "bench/figure_report.h"

#include <algorithm>
#include <cstdio>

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

double Spread::Min() const {
  return *std::min_element(runs.begin(), runs.end());
}

double Spread::Median() const {
  std::vector<double> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

double Spread::Max() const {
  return *std::max_element(runs.begin(), runs.end());
}

std::string Spread::Text(const char* unit, int decimals, double scale) const {
  char text[160];
  std::snprintf(text, sizeof text, "min %.*f%s / median %.*f%s / max %.*f%s", decimals,
                Min() * scale, unit, decimals, Median() * scale, unit, decimals, Max() * scale,
                unit);
  return text;
}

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
