// The pace of a long action's turns, over steps that come at the spacing
// of the real actions: a register read (3 ms), an SMEM location (14 ms),
// a slow adapter's step (120 ms), and every millisecond.

#include "panel/progress_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv {
namespace {

using panel::ProgressPace;

struct Turns {
  std::vector<std::int64_t> events, shows, moves;  // when each kind came
};

Turns Walk(ProgressPace& pace, std::int64_t spacing_ms, std::int64_t until_ms) {
  Turns turns;
  for (std::int64_t t = 0; t <= until_ms; t += spacing_ms) {
    const ProgressPace::Turn turn = pace.At(t);
    EXPECT_TRUE(turn.events || (!turn.show && !turn.move))
        << "a change is painted in an event turn, at " << t;
    if (turn.events) turns.events.push_back(t);
    if (turn.show) turns.shows.push_back(t);
    if (turn.move) turns.moves.push_back(t);
  }
  return turns;
}

TEST(ProgressPace, InputOftenTheBarLateAndSeldomForEverySpacingOfSteps) {
  for (const std::int64_t spacing : {1, 3, 14, 120}) {
    SCOPED_TRACE("steps " + std::to_string(spacing) + " ms apart");
    ProgressPace pace;
    const Turns turns = Walk(pace, spacing, 2000);
    // The event loop turns at the last step before input would wait over
    // 20 ms (at every step when they are further apart), not before.
    const std::int64_t turn_gap = std::max(spacing, ProgressPace::kInputMs);
    std::int64_t last = 0;
    for (const std::int64_t t : turns.events) {
      EXPECT_LE(t - last, turn_gap) << t;
      EXPECT_GE(t - last + spacing, ProgressPace::kInputMs) << t;
      last = t;
    }
    // The bar shows once, at the first turn after a quarter of a second,
    // moves there, and then at most ten times a second, none missed.
    ASSERT_EQ(turns.shows.size(), 1u);
    EXPECT_GE(turns.shows[0], ProgressPace::kShowAfterMs);
    EXPECT_LE(turns.shows[0], ProgressPace::kShowAfterMs + turn_gap);
    ASSERT_FALSE(turns.moves.empty());
    EXPECT_EQ(turns.moves[0], turns.shows[0]);
    for (std::size_t i = 1; i < turns.moves.size(); ++i) {
      EXPECT_GE(turns.moves[i] - turns.moves[i - 1], ProgressPace::kMoveMs);
      EXPECT_LE(turns.moves[i] - turns.moves[i - 1], ProgressPace::kMoveMs + turn_gap);
    }
  }
}

TEST(ProgressPace, AShortActionShowsNoBar) {
  ProgressPace pace;
  const Turns turns = Walk(pace, 3, 240);  // Read All's 31 registers
  EXPECT_TRUE(turns.shows.empty());
  EXPECT_TRUE(turns.moves.empty());
  EXPECT_FALSE(turns.events.empty()) << "but the event loop still turns";
}

TEST(ProgressPace, ARefusedClickShowsTheBarAtOnceAndTheNextTurnMovesIt) {
  ProgressPace pace;
  EXPECT_FALSE(pace.At(20).move);
  EXPECT_TRUE(pace.ShowNow());
  EXPECT_FALSE(pace.ShowNow()) << "shown already";
  EXPECT_FALSE(pace.At(25).events)
      << "the next step, 5 ms on, still comes within 20 ms of the last turn";
  const ProgressPace::Turn turn = pace.At(35);
  EXPECT_TRUE(turn.move);
  EXPECT_FALSE(turn.show) << "the window showed it already";
  EXPECT_FALSE(pace.At(400).show) << "never shown twice";
}

}  // namespace
}  // namespace qv
