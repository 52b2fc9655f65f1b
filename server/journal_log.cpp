/*
 * Splits what is written to a stream into lines and hands each to a sink with a priority.
 * Characters gather in line_ through overflow and xsputn until a newline, and Flush then picks the
 * priority and strips the prefixes. The destructor sends an unfinished last line, so the sink must
 * still work at that point.
 */
#include "server/journal_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdio>

namespace qv::server {
namespace {

constexpr std::string_view kProgram = "qv4183-server: ";

struct Phrase {
  std::string_view text;
  int priority;
};
// The first match wins, so errors stand ahead of warnings: a line with both "cannot " and
// "refused" is an error.
constexpr Phrase kPhrases[] = {
    {"fault: ", LOG_ERR},
    {"cannot ", LOG_ERR},
    {"connection failed", LOG_WARNING},
    {"refused", LOG_WARNING},
    {"wrong secret", LOG_WARNING},
    {"too many tries", LOG_WARNING},
    {"closed: no secret", LOG_WARNING},
    {"dropped", LOG_WARNING},
};

}  // namespace

int PriorityOf(std::string_view line) {
  for (const Phrase& p : kPhrases) {
    if (line.find(p.text) != std::string_view::npos) return p.priority;
  }
  return LOG_INFO;
}

bool IsJournalStream(int fd, const char* journal_stream) {
  if (!journal_stream) return false;
  unsigned long long device = 0, inode = 0;
  char end = 0;
  // The trailing %c catches leftovers: "8:123" converts two values and passes, "8:123x" converts
  // three and is turned down.
  if (std::sscanf(journal_stream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

JournalLog::~JournalLog() {
  if (!line_.empty()) Flush();
}

int JournalLog::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  if (c == '\n') {
    Flush();
  } else {
    line_ += static_cast<char>(c);
  }
  return c;
}

std::streamsize JournalLog::xsputn(const char* s, std::streamsize n) {
  // Without the cast a 0xFF byte could read as eof, which overflow swallows.
  for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
  return n;
}

void JournalLog::Flush() {
  std::string_view message = line_;
  int priority = -1;
  // sd-daemon's "<N>" prefix (SD_ERR...) sets the priority outright.
  if (message.size() >= 3 && message[0] == '<' && message[1] >= '0' && message[1] <= '7' &&
      message[2] == '>') {
    priority = message[1] - '0';
    message.remove_prefix(3);
  }
  // Comes after the "<N>" step because that prefix stands first: "<3>qv4183-server: x" ends as "x"
  // with priority 3.
  if (message.starts_with(kProgram)) message.remove_prefix(kProgram.size());
  journal_(priority < 0 ? PriorityOf(message) : priority, message);
  line_.clear();
}

JournalLog::Sink SystemJournal() {
  return [](int priority, std::string_view message) {
    sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(), "PRIORITY=%d",
                    priority, "SYSLOG_IDENTIFIER=qv4183-server", nullptr);
  };
}

}  // namespace qv::server
