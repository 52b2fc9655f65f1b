#include "server/ops_feed.h"

#include "device/transaction_text.h"

namespace qv::server {

OpsFeed::OpsFeed(std::size_t hold)
    : DecodingTap([this](const SpiTransaction& t) { Add(t); }), hold_(hold) {}

void OpsFeed::BeginAction(const std::string& label) {
  action_ = label;
}

void OpsFeed::Listen(bool on) {
  listening_ = on;
  if (on) return;
  std::lock_guard hold(mutex_);
  lines_.clear();
  dropped_ = 0;
}

void OpsFeed::Record(const PortOp& op) {
  if (listening_.load(std::memory_order_relaxed)) DecodingTap::Record(op);
}

void OpsFeed::Add(const SpiTransaction& transaction) {
  std::string line = DescribeTransaction(transaction) + "\t" + action_;
  std::lock_guard hold(mutex_);
  if (lines_.size() >= hold_) {
    lines_.pop_front();
    ++dropped_;
  }
  lines_.push_back(std::move(line));
}

std::vector<std::string> OpsFeed::Take(std::size_t most, std::size_t& dropped) {
  std::lock_guard hold(mutex_);
  while (lines_.size() > most) {
    lines_.pop_front();
    ++dropped_;
  }
  std::vector<std::string> taken(std::make_move_iterator(lines_.begin()),
                                 std::make_move_iterator(lines_.end()));
  lines_.clear();
  dropped = dropped_;
  dropped_ = 0;
  return taken;
}

}  // namespace qv::server
