#include "device/smem_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device/memory_access.h"
#include "device/typed_number.h"

namespace qv {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

SmemParse ParseLines(std::istream& in, const std::string& name) {
  SmemParse parse;
  std::string line;
  for (int number = 1; number <= kSmemFileLocations && std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const TypedNumber value = ParseDecimal16(line);
    if (!value.ok) {
      parse.message = name + ", line " + std::to_string(number) + ": \"" + line + "\" " +
                      value.problem + ". Nothing was written to SMEM.";
      parse.values.clear();
      return parse;
    }
    parse.values.push_back(value.value);
  }
  parse.ok = true;
  return parse;
}

// A file beside the target that becomes the target only once it is whole.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::filesystem::path& target) : target_(target) {
    const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) {
      error_ = "cannot create a file in \"" + dir.string() + "\": " + std::strerror(errno);
      return;
    }
    temp_ = pattern;
  }
  ~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::string& Error() const { return error_; }

  // Writes, flushes and renames over the target; false with Error() set.
  bool Commit(const std::string& content) {
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail("writing");
      }
      done += static_cast<std::size_t>(n);
    }
    ::fchmod(fd_, TargetMode());
    if (::fsync(fd_) != 0) return Fail("flushing");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail("closing");
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail("replacing the file");
    temp_.clear();
    return true;
  }

 private:
  bool Fail(const char* step) {
    error_ = std::string(step) + " failed: " + std::strerror(errno);
    return false;
  }
  // An existing file keeps its mode; a new one gets what the umask allows.
  mode_t TargetMode() const {
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
  }

  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace

std::string FormatSmemFile(const std::vector<std::int16_t>& values) {
  std::string content;
  for (const auto value : values) content += " " + std::to_string(value) + " \r\n";
  return content;
}

SmemParse ParseSmemFile(std::string_view content, const std::string& name) {
  std::istringstream in{std::string(content)};
  return ParseLines(in, name);
}

SmemFileResult SaveSmemToFile(std::int16_t base, const std::filesystem::path& path,
                              const SmemProgress& progress, std::int16_t delay) {
  SmemFileResult result;
  ReplacementFile file(path);
  if (!file.Error().empty()) {
    result.message = "Cannot save SMEM to " + Quoted(path) + ": " + file.Error() + ".";
    return result;
  }
  result.started = true;
  std::vector<std::int16_t> values;
  for (int location = 1; location <= kSmemFileLocations; ++location) {
    progress(location);
    values.push_back(SMEMRead(base, static_cast<std::int16_t>(location), delay));
  }
  result.locations = kSmemFileLocations;
  if (!file.Commit(FormatSmemFile(values))) {
    result.message = "Cannot save SMEM to " + Quoted(path) + ": " + file.Error() +
                     ". The file was left as it was.";
  } else {
    result.ok = true;
  }
  return result;
}

SmemFileResult LoadSmemFromFile(std::int16_t base, const std::filesystem::path& path,
                                const SmemProgress& progress, std::int16_t delay) {
  SmemFileResult result;
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(path)) {
    result.message = "Cannot open " + Quoted(path) + ": " +
                     (std::filesystem::is_directory(path) ? std::string("it is a folder")
                                                          : std::string(std::strerror(errno))) +
                     ". Nothing was written to SMEM.";
    return result;
  }
  const SmemParse parse = ParseLines(in, Quoted(path));
  if (!parse.ok) {
    result.message = parse.message;
    result.bad_content = true;
    return result;
  }
  result.started = true;
  for (std::size_t i = 0; i < parse.values.size(); ++i) {
    const auto location = static_cast<std::int16_t>(i + 1);
    progress(location);
    MemWrite(base, location, parse.values[i], delay);
  }
  result.ok = true;
  result.locations = static_cast<int>(parse.values.size());
  return result;
}

}  // namespace qv
