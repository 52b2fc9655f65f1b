#pragma once
// The board's port operations as the SPI log shows them, for the web
// pages: each transaction decoded as it passes ("W 0x00 RegSetup 20
// 00100000", then a tab and the action that sent it), held in a bounded
// buffer for the pages' thread to take. Decodes nothing while nobody
// listens, and never makes the board wait: lines beyond the buffer are
// counted and dropped.

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "taps/decoding_tap.h"

namespace qv::server {

class OpsFeed : public DecodingTap {
 public:
  explicit OpsFeed(std::size_t hold = 4096);
  void BeginAction(const std::string& label) override;
  // Whether anybody listens (from any thread); off drops what is held.
  void Listen(bool on);
  // Takes at most `most` of the lines held, oldest first; `dropped` is told
  // how many were lost since the last take (the buffer was full, or more
  // than `most` were held: the oldest go).
  std::vector<std::string> Take(std::size_t most, std::size_t& dropped);

 protected:
  void Record(const PortOp& op) override;

 private:
  void Add(const SpiTransaction& transaction);
  const std::size_t hold_;
  std::atomic<bool> listening_{false};
  std::string action_;  // the board's thread's
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;
};

}  // namespace qv::server
