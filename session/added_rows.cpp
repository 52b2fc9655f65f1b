// The programs add no rows beyond the topics'. This file stands alone in the
// library so that a test binary's own AddedActions() takes its place.

#include "session/action_rows.h"

namespace qv::rows {

std::span<const Action> AddedActions() {
  return {};
}

}  // namespace qv::rows
