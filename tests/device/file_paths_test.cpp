// Every kind of path a user can type, for the SMEM file's save and load:
// what each does, what it says, and that a refusal sends nothing and leaves
// the target as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "backends/recording_backend.h"
#include "backends/simulated_ports.h"
#include "device/register_config.h"
#include "device/smem_file.h"
#include "device/text_file.h"
#include "support/temp_files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The effective user id decides permission checks, and root passes most of them whatever the mode
// bits say. The case tables below use this both to skip what only root can set up and to choose
// the expected result, as for a file in a folder without search permission.
const bool kRoot = ::geteuid() == 0;

// One row of the save table. The path is made by a function, not held as text, because each test
// runs in its own temporary folder, which does not exist yet when the table is built.
struct PathCase {
  const char* name;
  // Makes the path in `dir` and returns it; empty to skip (not possible here).
  std::function<std::string(const fs::path& dir)> make;
  // When false, the test also demands that no port operation was sent and that the target is
  // unchanged.
  bool saves;           // the save goes through
  // Searched for as a case-sensitive substring, so it must match the wording exactly. Rows that
  // save leave it empty, and it is not looked at for them.
  const char* message;  // part of the refusal
};

// The unnamed stream is destroyed at the end of its statement, so the content is on file before
// the mode changes. That order lets an ordinary user make a 0444 file. The separate chmod also
// gives the exact mode, which creation alone would not, since the umask cuts it.
std::string Make(const fs::path& path, const std::string& content = "old\n", unsigned mode = 0644) {
  std::ofstream(path) << content;
  ::chmod(path.c_str(), mode);
  return path.string();
}

// Any user may make a FIFO, but a device node needs privilege. Where mknod fails, the empty result
// makes the test skip the row instead of failing it.
std::string Node(const fs::path& path, mode_t kind, dev_t device = 0) {
  if (::mknod(path.c_str(), kind | 0666, device) != 0) return {};
  return path.string();
}

// Binding is what creates the socket's name in the file system. Closing the descriptor does not
// remove that name, so the path stays behind as a socket for the save to meet.
std::string Socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, because strcpy also writes a terminating null: with a 108-byte
  // sun_path, 107 characters is the longest path that fits.
  if (path.string().size() >= sizeof address.sun_path) return {};
  std::strcpy(address.sun_path, path.c_str());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound ? path.string() : std::string();
}

// A link in a sticky folder that everyone may write, as /tmp is: made by
// `link_owner` in a folder of `folder_owner`, naming victim.txt beside it.
// Only root may give a link to another user; elsewhere the case is skipped.
std::string SharedFolderLink(const fs::path& d, uid_t folder_owner, uid_t link_owner) {
  // An ordinary user can still run the setup when both owners are that user. With 1234 as either
  // owner it needs root.
  if (!kRoot && (folder_owner != ::geteuid() || link_owner != ::geteuid())) return {};
  fs::create_directories(d / "shared");
  ::chmod((d / "shared").c_str(), 01777);
  Make(d / "shared" / "victim.txt");
  fs::create_symlink("victim.txt", d / "shared" / "link.txt");
  // lchown changes the link itself, where chown would follow it and give away victim.txt instead.
  // The folder and the link are given separate owners because the expected outcome turns on that
  // pair: another user's link is refused unless that user also owns the folder.
  if (::chown((d / "shared").c_str(), folder_owner, folder_owner) != 0 ||
      ::lchown((d / "shared" / "link.txt").c_str(), link_owner, link_owner) != 0) {
    return {};
  }
  return (d / "shared" / "link.txt").string();
}

// Rows that save must leave the new content behind the path, and the others must be refused before
// anything is sent. The 250-character name fits the usual 255-byte limit, but a temporary named
// like `.cal.txt.PID.AbCdEf` would not: two dots around the name, a process number, a dot and six
// letters bring it to at least 260.
std::vector<PathCase> SaveCases() {
  return {
      {"Regular", [](const fs::path& d) { return Make(d / "cal.txt", "old\n", 0640); }, true, ""},
      {"SymlinkToRegular",
       [](const fs::path& d) {
         Make(d / "real.txt");
         fs::create_symlink("real.txt", d / "link.txt");
         return (d / "link.txt").string();
       },
       true, ""},
      {"DanglingSymlink",
       [](const fs::path& d) {
         // made.txt does not exist. The save is expected to create it through the link, whereas a
         // load through such a link fails.
         fs::create_symlink("made.txt", d / "link.txt");
         return (d / "link.txt").string();
       },
       true, ""},
      {"Loop",
       [](const fs::path& d) {
         // The link names itself, so following it never ends. The expected text starts in lower
         // case here and with a capital in the load table, and the comparison tells them apart.
         fs::create_symlink("loop", d / "loop");
         return (d / "loop").string();
       },
       false, "too many levels of symbolic links"},
      {"NameTooLong", [](const fs::path& d) { return (d / std::string(300, 'n')).string(); }, false,
       "File name too long"},
      {"Folder",
       [](const fs::path& d) {
         fs::create_directories(d / "dir" / "inside");
         return (d / "dir").string();
       },
       false, "it is a folder"},
      {"Fifo", [](const fs::path& d) { return Node(d / "fifo", S_IFIFO); }, false, "FIFO"},
      {"Socket", [](const fs::path& d) { return Socket(d / "sock"); }, false, "socket"},
      {"CopyOfDevFull", [](const fs::path& d) { return Node(d / "full", S_IFCHR, makedev(1, 7)); },
       false, "it is a device"},
      {"CopyOfDevNull", [](const fs::path& d) { return Node(d / "null", S_IFCHR, makedev(1, 3)); },
       false, "it is a device"},
      {"ReadOnly", [](const fs::path& d) { return Make(d / "ro.txt", "old\n", 0444); }, false,
       "is read-only (mode 0444)"},
      {"InAFolderWithoutSearchPermission",
       [](const fs::path& d) {
         fs::create_directories(d / "closed");
         // The file has to be made before the folder loses its search permission, since an
         // ordinary user could not create it afterwards.
         Make(d / "closed" / "cal.txt");
         ::chmod((d / "closed").c_str(), 0600);
         return (d / "closed" / "cal.txt").string();
       },
       kRoot, "Permission denied"},
      {"AnotherUsersFileAsRoot",
       [](const fs::path& d) {
         if (!kRoot) return std::string();
         // Root may write this file, but the save must not take it over: the test checks
         // afterwards that the owner is still 1234.
         const auto p = Make(d / "theirs.txt");
         return ::chown(p.c_str(), 1234, 1234) == 0 ? p : std::string();
       },
       true, ""},
      {"HardLinked",
       [](const fs::path& d) {
         // Two names share one inode. Replacing one.txt by a rename would leave two.txt with the
         // old content, so the test checks both the inode and the text behind the second name.
         Make(d / "one.txt");
         fs::create_hard_link(d / "one.txt", d / "two.txt");
         return (d / "one.txt").string();
       },
       true, ""},
      {"NameOf250Characters",
       [](const fs::path& d) { return (d / std::string(250, 'c')).string(); }, true, ""},
      {"AnotherUsersLinkInASharedFolder",
       [](const fs::path& d) { return SharedFolderLink(d, ::geteuid(), 1234); }, false,
       "symbolic link of another user (uid 1234) in the shared folder"},
      {"AnotherUsersLinkToAFolderInASharedFolder",
       [](const fs::path& d) {
         // Here the foreign link is a folder on the way to the file, not the last part of the
         // path. Checking only the final name would miss it, as cal.txt itself is no link and does
         // not exist.
         if (!kRoot) return std::string();
         fs::create_directories(d / "shared" / "inner");
         ::chmod((d / "shared").c_str(), 01777);
         fs::create_symlink("inner", d / "shared" / "dir");
         if (::lchown((d / "shared" / "dir").c_str(), 1234, 1234) != 0) return std::string();
         return (d / "shared" / "dir" / "cal.txt").string();
       },
       false, "symbolic link of another user (uid 1234)"},
      {"OwnLinkInASharedFolder",
       [](const fs::path& d) { return SharedFolderLink(d, 1234, ::geteuid()); }, true, ""},
      {"FolderOwnersLinkInASharedFolder",
       [](const fs::path& d) { return SharedFolderLink(d, 1234, 1234); }, true, ""},
      {"NameEndingInASlash", [](const fs::path& d) { return (d / "cal.txt").string() + "/"; },
       false, "it names a folder"},
  };
}

// The state of a path before or after a save, for comparing the two. For a missing path the zeroed
// stat and empty content stay, so two snapshots of nothing compare equal.
struct Snapshot {
  bool exists = false;
  struct stat st {};
  std::string content;
};
Snapshot Take(const std::string& path) {
  Snapshot s;
  // lstat describes a link itself, not its target, which is how the test can tell that a link
  // stayed a link.
  s.exists = ::lstat(path.c_str(), &s.st) == 0;
  // Only regular files are read. Opening a FIFO with no writer would block, and a copy of
  // /dev/full would yield zeros without end.
  if (s.exists && S_ISREG(s.st.st_mode)) s.content = test::ReadFile(path);
  return s;
}

// GoogleTest finds this overload by the argument's type and prints the row's name in reports
// instead of the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class SavePaths : public ::testing::TestWithParam<PathCase> {};

// Each row is run against a recording port, with snapshots taken before and after. Refused rows
// are checked for silence on the port and an untouched target, and rows that save for content,
// mode, owner and link identity.
TEST_P(SavePaths, SaveDoesWhatTheUserMeansOrRefusesBeforeSending) {
  const auto& c = GetParam();
  test::TempDir dir;
  const std::string path = c.make(dir.Path());
  if (path.empty()) GTEST_SKIP() << "cannot make this kind of path here";
  const Snapshot before = Take(path);
  // Taken for every row. Where there is no shared folder both snapshots are empty and the later
  // comparison holds trivially.
  const Snapshot victim = Take((dir / "shared" / "victim.txt").string());
  RecordingBackend port;
  PortBinding bound(port);
  const SmemFileResult result = SaveSmemToFile(0x378, path, nullptr, 0);
  const Snapshot after = Take(path);
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    // No row puts a name with a leading dot in this folder, and the iterator leaves out `.` and
    // `..`, so such an entry can only come from the save.
    EXPECT_NE(entry.path().filename().string().substr(0, 1), ".")
        << "a temporary file was left: " << entry.path();
  }
  if (!c.saves) {
    EXPECT_EQ(Take((dir / "shared" / "victim.txt").string()).content, victim.content)
        << "written through the link";
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(port.Ops().empty()) << "refused after sending";
    EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    // Twenty characters are enough to recognise the path, and the check still holds if a message
    // cuts a very long one, such as the 300-character name.
    EXPECT_NE(result.message.find(path.substr(0, 20)), std::string::npos)
        << "names the path: " << result.message;
    EXPECT_EQ(after.exists, before.exists);
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    EXPECT_EQ(after.content, before.content);
    return;
  }
  ASSERT_TRUE(result.ok) << result.message;
  // Eight one bits make 255 for each of the 132 values, so the expected file can be built without
  // a chip.
  std::vector<std::int16_t> ones(132, 255);  // the recorder reads every bit as 1
  const std::string expected = FormatSmemFile(ones);
  const std::string name = c.name;
  if (S_ISLNK(before.st.st_mode) || name == "DanglingSymlink") {
    EXPECT_TRUE(S_ISLNK(after.st.st_mode)) << "the link stays a link";
    // The links are relative, so the name read from one is joined to the folder that holds the
    // link, not to the current directory.
    EXPECT_EQ(test::ReadFile(fs::path(path).parent_path() / fs::read_symlink(path)), expected);
    return;
  }
  EXPECT_EQ(after.content, expected);
  // A newly created file has no earlier mode or owner to keep.
  if (!before.exists) return;
  // The mask drops the file type and keeps the permission and sticky bits. The Regular row starts
  // at 0640, so a save that left the common 0644 would be caught.
  EXPECT_EQ(after.st.st_mode & 07777, before.st.st_mode & 07777) << "the mode is kept";
  EXPECT_EQ(after.st.st_uid, before.st.st_uid) << "the owner is kept";
  if (name == "HardLinked") {
    EXPECT_EQ(after.st.st_ino, before.st.st_ino);
    EXPECT_EQ(test::ReadFile(dir / "two.txt"), expected) << "the other link sees the new content";
  }
}

// The row's name becomes the end of the test's name, so it must be unique in its table and made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, SavePaths, ::testing::ValuesIn(SaveCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct LoadCase {
  const char* name;
  std::function<std::string(const fs::path& dir)> make;
  bool loads;
  const char* message;
};

// Loading needs less than saving, so a read-only file is accepted, as is a file with fewer than
// 132 values. /proc/self/mem reports itself as a regular file and passes the type check, but
// reading from its start fails, which tests the error path after opening. The last row is one line
// of 5,242,880 digits with no line end.
std::vector<LoadCase> LoadCases() {
  return {
      {"Regular", [](const fs::path& d) { return Make(d / "cal.txt", " 1 \r\n 2 \r\n"); }, true,
       ""},
      {"SymlinkToRegular",
       [](const fs::path& d) {
         Make(d / "real.txt", " 1 \r\n");
         fs::create_symlink("real.txt", d / "link.txt");
         return (d / "link.txt").string();
       },
       true, ""},
      {"ReadOnly", [](const fs::path& d) { return Make(d / "ro.txt", " 1 \r\n", 0444); }, true, ""},
      {"DanglingSymlink",
       [](const fs::path& d) {
         fs::create_symlink("absent.txt", d / "link.txt");
         return (d / "link.txt").string();
       },
       false, "No such file or directory"},
      {"Loop",
       [](const fs::path& d) {
         fs::create_symlink("loop", d / "loop");
         return (d / "loop").string();
       },
       false, "Too many levels of symbolic links"},
      {"NameTooLong", [](const fs::path& d) { return (d / std::string(300, 'n')).string(); }, false,
       "File name too long"},
      {"Folder",
       [](const fs::path& d) {
         fs::create_directories(d / "dir");
         return (d / "dir").string();
       },
       false, "it is a folder"},
      {"Fifo", [](const fs::path& d) { return Node(d / "fifo", S_IFIFO); }, false, "FIFO"},
      {"CopyOfDevZero", [](const fs::path& d) { return Node(d / "zero", S_IFCHR, makedev(1, 5)); },
       false, "it is a device"},
      {"ProcSelfMem", [](const fs::path&) { return std::string("/proc/self/mem"); }, false,
       "reading it failed"},
      {"InAFolderWithoutSearchPermission",
       [](const fs::path& d) {
         fs::create_directories(d / "closed");
         Make(d / "closed" / "cal.txt", " 1 \r\n");
         ::chmod((d / "closed").c_str(), 0600);
         return (d / "closed" / "cal.txt").string();
       },
       kRoot, "Permission denied"},
      {"FiveMegabyteLine",
       [](const fs::path& d) { return Make(d / "long.txt", std::string(5 << 20, '7')); }, false,
       "is longer than 64 characters"},
  };
}

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadPaths : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadPaths, LoadReadsOnlyRegularFilesAndSendsNothingOtherwise) {
  const auto& c = GetParam();
  test::TempDir dir;
  const std::string path = c.make(dir.Path());
  if (path.empty()) GTEST_SKIP() << "cannot make this kind of path here";
  RecordingBackend port;
  PortBinding bound(port);
  // A load checks the whole file, and writes only what parsed.
  const SmemParse result = ReadSmemFile(path);
  // Parsing and writing are separate calls, so a caller must look at `ok` in between, as is done
  // here.
  if (result.ok) WriteSmemValues(0x378, result.values, nullptr, 0);
  if (c.loads) {
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(port.Ops().empty());
    return;
  }
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(port.Ops().empty());
  EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
  // Without shortening, the five-megabyte line would be copied whole into the message.
  EXPECT_LT(result.message.size(), 300 + path.size()) << "a bad line is quoted shortened";
  // The configuration reader refuses the same paths the same way.
  const RegisterFile config = ReadRegisterFile(path);
  // That row is refused for what the file contains, not for its path, so its message belongs to
  // the SMEM format alone.
  if (std::string(c.name) != "FiveMegabyteLine") {
    EXPECT_FALSE(config.ok);
    EXPECT_NE(config.message.find(c.message), std::string::npos) << config.message;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, LoadPaths, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilePaths, AReadErrorPartWayIsAnErrorNotAnEndOfFile) {
  test::TempDir dir;
  const auto path = dir / "cal.txt";
  std::string content;
  for (int i = 0; i < 132; ++i) content += " 100 \r\n";
  std::ofstream(path) << content;
  // Being static, the counter can be used by a lambda that captures nothing.
  static std::size_t served;
  // The initial value is set only once per process, so a repeated run would otherwise start at 400
  // and fail at once.
  served = 0;
  const ReadCall failing = [](int fd, void* buffer, std::size_t count) -> long {
    if (served >= 400) {
      errno = EIO;
      return -1;
    }
    // Capping the count makes the failure fall at exactly 400 bytes, whatever buffer size the
    // reader asks for.
    const long n = ::read(fd, buffer, std::min<std::size_t>(count, 400 - served));
    served += static_cast<std::size_t>(n);
    return n;
  };
  const TextRead read = ReadTextFile(path, 1 << 16, failing);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.message, "reading it failed after 400 bytes (Input/output error)");
}

TEST(FilePaths, ABadLineIsQuotedShortAndWithControlCharactersEscaped) {
  const auto parse = ParseSmemFile(" 1 \r\n\x1b[31mred" + std::string(20, 'x') + "\r\n", "\"f\"");
  ASSERT_FALSE(parse.ok);
  // The escape byte must appear as the four characters \x1B, so that a message cannot recolour the
  // terminal. The line's 28 characters are below the 40 at which quoting cuts, and the closing
  // quote straight after the last x shows that the line end is left out.
  EXPECT_NE(parse.message.find("line 2: \"\\x1B[31mredxxxxxxxxxxxxxxxxxxxx\""), std::string::npos)
      << parse.message;
  EXPECT_EQ(QuotedLine(std::string(100, 'a')), "\"" + std::string(40, 'a') + "...\"");
}

TEST(FilePaths, AFullDiskDuringASaveLeavesTheOldFileAndNoTemporary) {
  test::TempDir dir;
  const auto path = Make(dir / "cal.txt", "old contents\r\n");
  sim::SimulatedPorts board;
  PortBinding bound(board);
  // The file size limit makes the write fail as a full disk would.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write return an error that the save can handle.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, since an ordinary user could not raise the hard one again. 132
  // values need more than 100 bytes, so the write cannot complete.
  small.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const SmemFileResult result = SaveSmemToFile(0x378, path, nullptr, 0);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("left as it was"), std::string::npos) << result.message;
  EXPECT_EQ(test::ReadFile(path), "old contents\r\n");
  // Counting every entry finds a leftover whatever its name: only cal.txt may remain.
  int entries = 0;
  for (auto it = fs::directory_iterator(dir.Path()); it != fs::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 1);
}

// A save to what standard output writes to (a file it was sent to, or a
// pipe) goes through standard output, after what was printed before it and
// before what is printed after it; the file is neither replaced nor emptied.
TEST(FilePaths, ASaveToWhatStandardOutputWritesToGoesThroughIt) {
  struct Case {
    const char* name;
    bool pipe;
    std::function<std::string(const fs::path& out)> target;
  };
  const Case cases[] = {
      {"/dev/stdout to a file", false, [](const fs::path&) { return std::string("/dev/stdout"); }},
      {"/proc/self/fd/1 to a file", false,
       [](const fs::path&) { return std::string("/proc/self/fd/1"); }},
      {"the file itself", false, [](const fs::path& out) { return out.string(); }},
      {"a link to the file", false,
       [](const fs::path& out) {
         fs::create_symlink(out, out.string() + ".link");
         return out.string() + ".link";
       }},
      {"/dev/stdout to a pipe", true, [](const fs::path&) { return std::string("/dev/stdout"); }},
      {"/dev/fd/1 to a pipe", true, [](const fs::path&) { return std::string("/dev/fd/1"); }},
  };
  const std::string expected =
      "before\n" + FormatSmemFile(std::vector<std::int16_t>(132, 255)) + "after\n";
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto out = dir / "out.txt";
    int ends[2] = {-1, -1};
    // A failed pipe gives -1, the same as a failed open, so one check covers both.
    const int sink = c.pipe ? (::pipe(ends) == 0 ? ends[1] : -1)
                            : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(sink, 0);
    struct stat made {};
    ::fstat(sink, &made);
    const std::string target = c.target(out);
    // Text still in the stdio buffer would otherwise come out after the switch and land in the
    // sink ahead of "before".
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(sink, STDOUT_FILENO);
    ::close(sink);
    // These writes bypass stdio, so their order on the descriptor is the order of the calls. Until
    // standard output is restored, results are only stored: a failed check would print into the
    // sink, and an early return would leave the output redirected.
    const bool before = ::write(STDOUT_FILENO, "before\n", 7) == 7;
    SmemFileResult result;
    {
      RecordingBackend port;
      PortBinding bound(port);
      result = SaveSmemToFile(0x378, target, nullptr, 0);
    }
    const bool after = ::write(STDOUT_FILENO, "after\n", 6) == 6;
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string got;
    if (c.pipe) {
      char buffer[4096];
      // The loop ends because restoring standard output closed the last write end of the pipe.
      // Reading starts only after all writing, so the text has to fit the pipe's buffer or the
      // save would block.
      for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
      ::close(ends[0]);
    } else {
      got = test::ReadFile(out);
      struct stat now {};
      ::stat(out.c_str(), &now);
      // The inode taken before the save shows whether a new file was renamed over the old one,
      // which matching content alone would not.
      EXPECT_EQ(now.st_ino, made.st_ino)
          << c.name << ": the file standard output writes to was replaced";
    }
    EXPECT_TRUE(before && after);
    EXPECT_TRUE(result.ok) << c.name << ": " << result.message;
    EXPECT_EQ(got, expected) << c.name;
  }
}

// A temporary's name carries the saved file's name and the number of the process that made it, so
// a later save can tell a leftover from one still in use.
TEST(FilePaths, AStaleTemporaryOfADeadSaveIsRemovedByTheNextSave) {
  test::TempDir dir;
  const auto path = Make(dir / "cal.txt");
  const auto stale = dir / ".cal.txt.999999999.AbCdEf";  // no process has that number
  const auto other = dir / ".cal.txt.1.AbCdEf";          // process 1 lives: not ours to remove
  Make(stale);
  Make(other);
  sim::SimulatedPorts board;
  PortBinding bound(board);
  ASSERT_TRUE(SaveSmemToFile(0x378, path, nullptr, 0).ok);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Two boards of a script saving at once share the signal handlers; when both
// are done the process has its own handlers back.
TEST(FilePaths, ConcurrentSavesLeaveTheSignalHandlersAsTheyWere) {
  test::TempDir dir;
  // A null new action makes sigaction report the current handler without changing it.
  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  // Each thread has its own board and file, so the signal handlers are what they share. If each
  // save kept and restored them alone, the first could restore the original and the second then
  // put back the first's handler, which it had found on starting. Three rounds give the saves more
  // chances to overlap.
  auto save = [&](const std::string& name) {
    sim::SimulatedPorts board;
    PortBinding bound(board);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SaveSmemToFile(0x378, dir / name, nullptr, 0).ok);
  };
  std::thread a(save, "a.txt"), b(save, "b.txt");
  a.join();
  b.join();
  // Read only after both joins, when no save can still have its handler in place.
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace qv
