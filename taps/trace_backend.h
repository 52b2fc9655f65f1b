#pragma once
// Writes every port operation to a text file, one line each (see port_op.h),
// and passes it on to the wrapped backend. With `annotate`, each transaction
// is followed by a comment that decodes it with the shared decoder and the
// register table: "# W 0x00 RegSetup 20 00100000 SWRESET=1".

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "link/port_op.h"
#include "link/spi_decoder.h"
#include "taps/tap.h"

namespace qv {

class TraceBackend : public Tap {
 public:
  // Throws FailureError naming the file, with the errno, when it cannot be
  // created.
  // `notes` are comment lines written after the header.
  TraceBackend(const std::string& path, PortBackend* inner,
               const std::vector<std::string>& notes = {}, bool annotate = false);
  ~TraceBackend() override;
  TraceBackend(const TraceBackend&) = delete;
  TraceBackend& operator=(const TraceBackend&) = delete;

  Failure Fault() const override;

  // Adds a '#' comment line.
  void Comment(const std::string& text);
  // "# action: LABEL" before the action's first operation.
  void BeginAction(const std::string& label) override { Comment("action: " + label); }
  void EndAction() override;
  Failure Close() override;

 protected:
  void Record(const PortOp& op) override;

 private:
  // The comment of the transaction that ended, before the next operation's line.
  void Note();
  void Line(const std::string& text);
  // Writes the file's buffer out (the tap's own Flush passes the port's on).
  void FlushFile();

  std::string path_;
  std::FILE* file_;
  bool end_of_transaction_ = false;
  std::optional<SpiDecoder> decoder_;
  std::string note_;
  Failure fault_;
};

}  // namespace qv
