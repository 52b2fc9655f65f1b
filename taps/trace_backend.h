#pragma once
// Writes every port operation to a text file, one line each (see port_op.h),
// and passes it on to the wrapped backend.

#include <cstdio>
#include <string>
#include <vector>

#include "taps/tap.h"
#include "link/port_op.h"

namespace qv {

class TraceBackend : public Tap {
 public:
  // Throws std::runtime_error naming the file when it cannot be created.
  // `notes` are comment lines written after the header.
  TraceBackend(const std::string& path, PortBackend* inner, const std::vector<std::string>& notes = {});
  ~TraceBackend() override;
  TraceBackend(const TraceBackend&) = delete;
  TraceBackend& operator=(const TraceBackend&) = delete;

  void Write(std::uint16_t port, std::uint16_t value) override;
  std::uint16_t Read(std::uint16_t port) override;
  void DelayNotice(std::int16_t count) override;
  std::string Fault() const override;

  // Adds a '#' comment line.
  void Comment(const std::string& text);
  // "# action: LABEL" before the action's first operation.
  void BeginAction(const std::string& label) override { Comment("action: " + label); }
  void EndAction() override { FlushFile(); }
  std::string Close() override;

 private:
  void Line(const std::string& text);
  // Writes the file's buffer out (the tap's own Flush passes the port's on).
  void FlushFile();

  std::string path_;
  std::FILE* file_;
  bool end_of_transaction_ = false;
  std::string fault_;
};

}  // namespace qv
