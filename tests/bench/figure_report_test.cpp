// Where a benchmark's median is known to lie: the order statistics that
// hold the true median of n runs, and the chance that they do, from the
// binomial distribution of the runs that fall below it.

#include "bench/figure_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace qv {
namespace {

TEST(FigureReport, TheMedianLiesBetweenTheRunsTheBinomialNames) {
  struct Case {
    int runs;
    int low;          // 1-based rank of the lower bound among the sorted runs
    double coverage;  // 1 - 2 P(X <= low - 1), X ~ Binomial(runs, 1/2)
  };
  const Case cases[] = {
      {1, 1, 0.0},                         // one run says nothing of the median
      {3, 1, 0.75},                        // 1 - 2/8, the most three runs give
      {7, 1, 1 - 2.0 / 128},               // short of 95 % one step in: min and max
      {9, 2, 1 - 2 * 10.0 / 512},          // 2nd and 8th
      {21, 6, 1 - 2 * 27896.0 / 2097152},  // 6th and 16th: 1+21+210+1330+5985+20349
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runs);
    bench::Spread spread;
    for (int i = 1; i <= c.runs; ++i) spread.runs.push_back(i * 0.5);
    std::shuffle(spread.runs.begin(), spread.runs.end(), std::mt19937(c.runs));  // any order
    const bench::MedianRange range = spread.MedianBounds();
    EXPECT_DOUBLE_EQ(range.low, c.low * 0.5);
    EXPECT_DOUBLE_EQ(range.high, (c.runs + 1 - c.low) * 0.5);
    EXPECT_NEAR(range.coverage, c.coverage, 1e-12);
    EXPECT_LE(range.low, spread.Median());
    EXPECT_GE(range.high, spread.Median());
  }
}

}  // namespace
}  // namespace qv
