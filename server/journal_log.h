#pragma once
// The server's log as systemd's journal wants it. When standard error is
// the journal's stream (systemd names it in JOURNAL_STREAM), each line goes
// to the journal with its priority; elsewhere lines go out as they are.

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace qv::server {

// The priority (LOG_INFO, LOG_WARNING, LOG_ERR) of one of the server's log
// lines: refusals and closings a client brought on itself warn, board
// faults and the server's own failures are errors.
int PriorityOf(std::string_view line);

// Whether `fd` is the stream JOURNAL_STREAM ("DEVICE:INODE") names.
bool IsJournalStream(int fd, const char* journal_stream);

// Whole lines written to it go to `journal` with their priority (that of
// a leading "<N>" as sd-daemon's SD_ERR writes it, else PriorityOf), the
// program's own "qv4183-server: " taken off (the journal names it).
class JournalLog : public std::streambuf {
 public:
  using Sink = std::function<void(int priority, std::string_view message)>;
  explicit JournalLog(Sink journal) : journal_(std::move(journal)) {}
  ~JournalLog() override;

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  void Flush();
  Sink journal_;
  std::string line_;
};

// The sink that writes to the journal through libsystemd.
JournalLog::Sink SystemJournal();

}  // namespace qv::server
