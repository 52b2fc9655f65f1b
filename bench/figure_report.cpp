/*
 * Summarises benchmark runs and judges figures against targets. A Spread sorts copies of its runs,
 * so they stay in the order measured, and its figures need at least one run. Report prints a
 * figure and adds a miss to a list shared by the whole process; Verdict turns that list into an
 * exit status, so it must come after the last Report.
 */
#include "bench/figure_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::bench {
namespace {

std::vector<std::string>& Missed() {
  static std::vector<std::string> missed;
  return missed;
}

// Whole numbers print without decimals, others with five significant digits: 4 gives "4" and
// 2.718281 gives "2.7183".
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
  // With an even count this is the upper of the two middle values: 3 for the runs 1, 2, 3, 4.
  return sorted[sorted.size() / 2];
}

double Spread::Max() const {
  return *std::max_element(runs.begin(), runs.end());
}

MedianRange Spread::MedianBounds() const {
  std::vector<double> sorted = runs;
  std::sort(sorted.begin(), sorted.end());
  const int n = static_cast<int>(sorted.size());
  // P(X < k) for X ~ Binomial(n, 1/2): the chance that fewer than k runs
  // fall below the true median.
  const auto below = [n](int k) {
    double p = 0, term = std::pow(0.5, n);  // C(n, 0) / 2^n
    for (int i = 0; i < k; ++i) {
      p += term;
      // Steps from C(n, i) to C(n, i + 1) without computing factorials.
      term = term * (n - i) / (i + 1);
    }
    return p;
  };
  // Moves inwards while the range still covers the true median with at least 95% probability. For
  // ten runs k = 2 covers 1 - 2 * 11/1024, about 97.9%, but k = 3 only 89.1%, so k stays at 2. k =
  // 1 is not tested: five runs return their full range with 93.75%.
  int k = 1;  // the k-th smallest and the k-th largest (1-based)
  while (k + 1 <= n / 2 && 1 - 2 * below(k + 1) >= 0.95) ++k;
  return {sorted[static_cast<std::size_t>(k - 1)], sorted[static_cast<std::size_t>(n - k)],
          1 - 2 * below(k)};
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
