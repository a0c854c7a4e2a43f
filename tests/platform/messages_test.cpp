#include "platform/messages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/address_space.h"
#include "platform/allocation_failure.h"
#include "platform/open_failure.h"
#include "platform/recording_sink.h"
#include "platform/regular_file.h"
#include "platform/trusted_links.h"

namespace {

// The limit of the address space (ulimit -v) while it lives: a limit beyond
// any address this process can reach (or the lower one already set), else
// none, as far as the rights of the process let; restored at the end.
class ScopedAddressSpaceLimit {
 public:
  explicit ScopedAddressSpaceLimit(bool limited) {
    if (getrlimit(RLIMIT_AS, &saved_) != 0) return;
    struct rlimit changed = saved_;
    if (limited) {
      if (changed.rlim_cur == RLIM_INFINITY) changed.rlim_cur = std::min(kBeyondReach, changed.rlim_max);
      restore_ = setrlimit(RLIMIT_AS, &changed) == 0;
      return;
    }
    // None at all where the hard limit may be raised (as root), else none
    // beyond the hard limit.
    changed.rlim_cur = changed.rlim_max = RLIM_INFINITY;
    restore_ = setrlimit(RLIMIT_AS, &changed) == 0;
    changed.rlim_cur = changed.rlim_max = saved_.rlim_max;
    if (!restore_) restore_ = setrlimit(RLIMIT_AS, &changed) == 0;
  }
  ~ScopedAddressSpaceLimit() {
    if (restore_) setrlimit(RLIMIT_AS, &saved_);
  }
  ScopedAddressSpaceLimit(const ScopedAddressSpaceLimit&) = delete;
  ScopedAddressSpaceLimit& operator=(const ScopedAddressSpaceLimit&) = delete;

 private:
  // 256 TB, more than the 128 TB of addresses a process has.
  static constexpr rlim_t kBeyondReach = rlim_t(1) << 48;
  struct rlimit saved_ {};
  bool restore_ = false;
};

struct ErrorCase {
  int code;
  std::string expected;
};

TEST(ReportError, EveryCodeFormatsItsText) {
  const std::vector<ErrorCase> cases = {
      {0, "Undescribed error\n"},
      {1, "Fatal Error X\n"},
      {2, "Input error X\n"},
      {3, "Can't allocate memory for X\nClose other programs, or use a machine with more memory, and start again."},
      {4, "Not enough allocated memory. Increase parameter X\n"},
      {5, "Can't reallocate memory for X\nClose other programs, or use a machine with more memory, and start again."},
      {6, "Error: Intensity aRe & aIm > 0. File: X\n"},
      {7, "Can't open file X\n"},
      {8, "Incorrect Vibr Phase file X\n"},
      {9, "Incorrect Stat Weight file X\n"},
      {10, "Undescribed error\n"},
      {11, "Matrix Element X\n"},
      {12, "EigenVectors X\n"},
      {13, "Corrupted structure of vibrational tree. File X\n"},
      {14, "Internal error in source file X\n"},
      {15, "Can't load group X other than project group\n"},
      {16, "Polyad X not found in list of polyads\n"},
      {17, "Number (X) is too big or too little\n"},
      {18, "Intensities calculations error in file: 'X'\n"},
      {19, "Group reloading impossible\n"},
      {21, "Wrong format of vibrational tree: 'X'\n"},
      {22, "Wrong format. Line: 'X'\n"},
      {23, "Corrupted matrix elements file 'X'\n"},
      {24, "Wrong format of energy levels file. Line: X\n"},
      {25, "Corrupted tables file 'X'\n"},
      {26, "Wrong format of binary file\n"},
      {27, "Wrong format of Matrix Elements file X\n"},
      {28, "Wrong format of EigenVector file X\n"},
      {29, "Wrong IRREP of VibrMods: 'X'"},
      {30, "Wrong nuclear stat weights: 'X'"},
      {31, "Can't represent KSymbol for Td group in rational form"},
      {32, "Unknown type of file 'X'"},
      {33, "Dll file 'X' not found"},
      {34, "Wrong format of *.exp file. Line: 'X'"},
      {35, "Bad Threshold value"},
      {36, "Wrong number parameters in Statistic file 'X'"},
      {37, "X"},
      {38, "Unknown OneDimensional IrRep 'X'"},
      {39, "Too big (>31) # of scan parameters 'X'"},
      {40, "Wrong group name 'X'"},
      {41, "Wrong IrRep definition in function 'MakeRepr'"},
      {42, "Wrong 3J Symbol"},
      {43, "Undescribed error\n"},
      {-5, "Undescribed error\n"},
  };
  // Memory that ran out is followed by what to do; under a limit of the
  // address space (ulimit -v), by the limit and how to raise it: each is
  // seen with and without a limit, wherever the test runs.
  const std::string unlimited = "Close other programs, or use a machine with more memory, and start again.";
  ScopedRecordingSink sink;
  TakeAllocationFailure();  // the size of the request stays unknown
  bool unlimitedSeen = false;
  for (const bool limited : {true, false}) {
    const ScopedAddressSpaceLimit limit(limited);
    if (!limited && AddressSpaceLimit() != 0) continue;  // a hard limit stays
    unlimitedSeen = unlimitedSeen || !limited;
    SCOPED_TRACE(limited ? "under a limit of the address space" : "without a limit of the address space");
    for (const auto& c : cases) {
      sink->Clear();
      EXPECT_EQ(ReportError(c.code, "X"), 0) << c.code;
      ASSERT_EQ(sink->Count(), 1u);
      const bool memory = c.code == kErrorCantAllocateMemory || c.code == kErrorCantReallocateMemory;
      if (memory && limited) {
        const std::string head = c.expected.substr(0, c.expected.size() - unlimited.size());
        const std::string limitText =
            "The address space of this process is limited to " + Megabytes(AddressSpaceLimit()) + " (ulimit -v) and ";
        const std::string wayOut = " MB of it are in use. Raise the limit (ulimit -v), or lift it, and start again.";
        const std::string& shown = sink->Last();
        EXPECT_EQ(shown.substr(0, head.size() + limitText.size()), head + limitText) << shown;
        const std::size_t number = std::min(shown.size(), head.size() + limitText.size());
        const std::size_t digits = shown.find_first_not_of("0123456789", number);
        EXPECT_GT(digits, number) << shown;
        EXPECT_EQ(digits == std::string::npos ? std::string() : shown.substr(digits), wayOut) << shown;
      } else {
        EXPECT_EQ(sink->Last(), c.expected) << "code " << c.code;
      }
      EXPECT_EQ(sink->Entries()[0].type, static_cast<unsigned>(MB_OK));
    }
  }
  if (!unlimitedSeen)
    GTEST_SKIP() << "a hard limit of the address space keeps the texts without a limit from being seen";
}

// A request that could not be met is said once, by the message that reports
// it, with its size.
TEST(ReportError, MemoryThatRanOutSaysHowMuchWasAskedFor) {
  ScopedRecordingSink sink;
  NoteAllocationFailure(std::uint64_t(5) << 20);
  ReportError(kErrorCantAllocateMemory, "Couple R");
  EXPECT_NE(sink->Last().find("Can't allocate memory for Couple R\nIt asked for 5 MB more"), std::string::npos)
      << sink->Last();
  ReportError(kErrorCantAllocateMemory, "Couple R");
  EXPECT_EQ(sink->Last().find("It asked for"), std::string::npos) << sink->Last();

  // Under a limit, the limit and how far to raise it.
  const ScopedAddressSpaceLimit limit(true);
  NoteAllocationFailure(std::uint64_t(5) << 20);
  ReportError(kErrorCantAllocateMemory, "Couple R");
  EXPECT_NE(sink->Last().find(" of the " + Megabytes(AddressSpaceLimit()) +
                              " the address space of this process is limited to (ulimit -v) were in use. "
                              "Raise the limit to at least "),
            std::string::npos)
      << sink->Last();
  EXPECT_NE(sink->Last().find(" (ulimit -v "), std::string::npos) << sink->Last();
}

TEST(ReportError, Code20TakesAnInteger) {
  ScopedRecordingSink sink;
  ReportError(20, 17);
  EXPECT_EQ(sink->Last(), "Parameter '17' not found in Matrix Elements");
  ReportError(20, "17");
  EXPECT_EQ(sink->Last(), "Parameter '17' not found in Matrix Elements");
}

TEST(ReportError, PercentInArgumentIsNotAConversion) {
  ScopedRecordingSink sink;
  ReportError(19, "%s%s%n");
  EXPECT_EQ(sink->Last(), "Group reloading impossible\n");
  ReportError(7, "a%sb");
  EXPECT_EQ(sink->Last(), "Can't open file a%sb\n");
}

TEST(ReportError, LongArgumentIsKeptWhole) {
  ScopedRecordingSink sink;
  std::string path(5000, 'p');
  ReportError(7, path);
  EXPECT_EQ(sink->Last(), "Can't open file " + path + "\n");
}

TEST(ShowMessage, StringTableAndAnswers) {
  ScopedRecordingSink sink;
  sink->Answer({IDNO});
  EXPECT_EQ(ShowMessage(nullptr, MB_YESNOCANCEL, IDS_OTHER_DIRECTORY, "a.par", "/p/"), IDNO);
  EXPECT_EQ(sink->Last(),
            "You want to save file 'a.par' in another directory than the project directory '/p/'. We  recommend to "
            "save all files in the project directory.");
  EXPECT_EQ(ShowMessage(nullptr, MB_OK, IDS_DELETE_TRANSITIONS, 3), IDOK);
  EXPECT_EQ(sink->Last(), "Delete all(3) transitions for this polyad ?");
  // Identifiers without text give an empty message.
  ShowMessage(nullptr, MB_OK, IDS_NO_TEXT_62044);
  EXPECT_EQ(sink->Last(), "");
  ShowMessage(nullptr, MB_OK, 62045);
  EXPECT_EQ(sink->Last(), "");
  EXPECT_STREQ(MessageText(IDS_END_OF_CALCULATION), "End of calculation");
}

// "Not able to open the file" says why, from what the folder shows and from
// errno as the failed call left it.
TEST(ShowMessage, NotAbleToOpenAFileSaysWhy) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pelk_open_failure_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "existing.tbl") << "x";
  std::ofstream(dir / "read-only.par") << "x";
  fs::permissions(dir / "read-only.par", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string d = dir.string();
  const struct {
    std::string path;
    int error;
    std::string cause;  // empty: none can be told
  } cases[] = {
      {d + "/none/x.tbl", ENOENT, ": the folder '" + d + "/none' does not exist."},
      {d + "/existing.tbl/x.tbl", ENOTDIR, ": '" + d + "/existing.tbl' is not a folder."},
      {d + "/folder", EISDIR, ": it is a folder, not a file."},
      {d + "/missing.tbl", ENOENT, ": the file does not exist."},
      {d + "/missing.elv", ENOSPC, ": the disk is full."},
      {d + "/existing.tbl", EDQUOT, ": the disk is full."},
      {d + "/missing.elv", EROFS,
       ": the folder '" + d +
           "' is on a file system mounted read-only.\n"
           "Have the file system mounted read-write, or work in a folder you can write to."},
      {d + "/read-only.par", EACCES,
       ": the file is read-only.\nMake the file writable if it may be replaced, or work in a folder you can write to."},
      {d + "/missing.elv", EMFILE, ": too many files are open."},
      {d + "/existing.tbl", 0, ""},  // a readable file, no errno: no guess
      // A refusal errno holds from an earlier failure, which the file
      // system does not show: told from what the folder shows.
      {d + "/missing.tbl", EISDIR, ": the file does not exist."},
      {d + "/existing.tbl", EISDIR, ""},
      {d + "/existing.tbl", kNotRegularFile, ""},
      {d + "/existing.tbl", kUntrustedLink, ""},
  };
  ScopedRecordingSink sink;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    errno = c.error;
    ShowMessage(nullptr, MB_OK, IDS_CANT_OPEN_FILE, c.path.c_str());
    EXPECT_EQ(sink->Last(), "Not able to open the file '" + c.path + "'" + c.cause);
  }
  // The numbered "Can't open file" tells a refusal only, and only when the
  // file system shows it.
  const struct {
    std::string path;
    int error;
    std::string cause;
  } refusals[] = {
      {d + "/folder", EISDIR, ": it is a folder, not a file."},
      {d + "/missing.tbl", EISDIR, ""},
      {d + "/existing.tbl", EISDIR, ""},
      {d + "/existing.tbl", kNotRegularFile, ""},
      {d + "/existing.tbl", kUntrustedLink, ""},
      {d + "/missing.tbl", ENOENT, ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.path);
    errno = c.error;
    ReportError(7, c.path);
    EXPECT_EQ(sink->Last(), "Can't open file " + c.path + c.cause + "\n");
  }

  // What a user without the rights meets (run as root, a child that
  // becomes another user first): a file it may not read, a folder it may
  // not write in.
  const fs::perms openToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir, openToAll);
  std::ofstream(dir / "private.plk") << "x";
  fs::permissions(dir / "private.plk", fs::perms::owner_write);
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", openToAll & ~fs::perms::owner_write);
  // The other user passes through the folders above.
  const fs::perms above = fs::status(dir.parent_path()).permissions();
  fs::permissions(dir.parent_path(), fs::perms::others_exec, fs::perm_options::add);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const std::string text =
        OpenFailureCause(d + "/private.plk", EACCES) + "\n" + OpenFailureCause(d + "/locked/new.elv", EACCES) + "\n";
    _exit(write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 2);
  }
  close(channel[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, buffer + got);
  close(channel[0]);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "3: no other user to become";
  EXPECT_EQ(answer, "you have no permission to read it\nthe folder '" + d + "/locked' is read-only for you\n");
  fs::permissions(dir / "locked", openToAll);
  fs::remove_all(dir);
  fs::permissions(dir.parent_path(), above);
}

TEST(FormatString, UsesDecimalPointWhateverTheLocale) {
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no comma-decimal locale installed";
  EXPECT_EQ(FormatString("%.2f", 1.5), "1.50");
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST(MessageSink, MessagesFromManyThreadsArriveWhole) {
  ScopedRecordingSink sink;
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) ReportError(7, "thread" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  auto texts = sink->Texts();
  ASSERT_EQ(texts.size(), static_cast<size_t>(kThreads * kEach));
  std::set<std::string> unique(texts.begin(), texts.end());
  EXPECT_EQ(unique.size(), texts.size());
  for (const auto& t : texts) {
    EXPECT_EQ(t.rfind("Can't open file thread", 0), 0u);
    EXPECT_EQ(t.back(), '\n');
  }
}

// A capture holds the messages of its own thread only, answers questions
// with their default, nests, and shows them later in order.
TEST(MessageSink, CaptureHoldsTheMessagesOfItsThread) {
  ScopedRecordingSink sink;
  std::vector<ScopedMessageCapture::Message> held, inner;
  {
    ScopedMessageCapture capture;
    ReportError(7, "first");
    EXPECT_EQ(ShowText("a question", MB_YESNO | MB_ICONQUESTION), IDYES);
    std::thread([] { ReportError(7, "other thread"); }).join();
    {
      ScopedMessageCapture nested;
      ReportError(7, "nested");
      inner = nested.Take();
    }
    ReportError(7, "last");
    held = capture.Take();
  }
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"Can't open file other thread\n"});
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].text, "Can't open file nested\n");
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[1].type, unsigned(MB_YESNO | MB_ICONQUESTION));
  ShowMessages(held);
  EXPECT_EQ(sink->Texts(), (std::vector<std::string>{"Can't open file other thread\n", "Can't open file first\n",
                                                     "a question", "Can't open file last\n"}));
}

}  // namespace
