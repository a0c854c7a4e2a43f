// The desktop's commands that read observations, fed the damaged observed
// files of tests/example/damaged_observations.cases (the table the console
// commands get in tests/example/damaged_observations.sh): Calculus > Level
// Info reads the observed levels of the Dyad and the observed lines, and
// Calculus > Combinational Differences the observed lines. Each names the
// damaged line in one message, by its file, line and reason (unless the
// line is no observation of the command), and a file of nothing but NUL
// bytes as no text file, reads a line typed with tabs as meant, says how
// many of the file's data lines it used and why it left the others out (the
// counts adding up to the file's data lines), and goes on to its end. A file
// that cannot be read when the command reads it (another program holds it,
// or a read of it fails) stops the command. Each case opens its own copy of
// the calculated example, whose Dyad is given a file of observed levels made
// from its calculated levels. The test program lies in the build's bin/ folder, beside pelk.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "main_window_session.h"
#include "ui/command_ids.h"

namespace {

const std::string kExamples = std::string(PELK_SOURCE_DIR) + "/tests/example/";
const std::string kTable = kExamples + "damaged_observations.cases";

struct DamageCase {
  std::string name;
  bool levels = false;  // a file of observed levels, else of observed lines
};

// The data lines of an observed file: neither comments nor blank.
int DataLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  int data = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find_first_not_of(" \t\f\v") != std::string::npos && line[0] != '*' && line[0] != '#') ++data;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return data;
}

// Fails unless every summary of the lines of `path` a command left out in
// `messages` gives the file's data lines as the lines used plus each count
// (and counts no more lines left out of the observed energy levels, "; of
// these N, K ... are not in the observed energy levels", than were used),
// and unless one is there with a reason that begins with `fragment` (its
// count aside) when `expected` is "yes", and none when it is "no".
void ExpectCensus(const std::vector<std::string>& messages, const std::string& path, const std::string& fragment,
                  const std::string& expected, const char* command) {
  std::string quoted;
  for (const char c : path) {
    if (std::string(".^$|()[]{}*+?\\").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  const std::regex head("Observed (?:lines|levels) of '" + quoted +
                        R"(' \([^)]*\): (\d+) of its (\d+) data lines? used(?:; left out: (.*?))?)"
                        R"((?:; of these (\d+), (\d+ .*))?\.)");
  const int data = DataLines(path);
  int summaries = 0;
  for (const std::string& message : messages) {
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_match(line, m, head)) continue;
      ++summaries;
      const int used = std::stoi(m[1]), total = std::stoi(m[2]);
      int left = 0;
      bool found = false;
      const std::string reasons = m[3];
      std::vector<std::string> parts;
      for (std::size_t at = 0; m[3].matched && at <= reasons.size();) {
        std::size_t end = reasons.find(", ", at);
        if (end == std::string::npos) end = reasons.size();
        parts.push_back(reasons.substr(at, end - at));
        at = end + 2;
      }
      for (const std::string& reason : parts) {
        std::smatch counted;
        if (std::regex_search(reason, counted, std::regex("^(\\d+) "))) left += std::stoi(counted[1]);
      }
      if (m[4].matched) {
        EXPECT_EQ(std::stoi(m[4]), used) << command << ": " << line;
        EXPECT_LE(std::stoi(m[5]), used) << command << ": " << line;
        parts.push_back(m[5]);
      }
      for (const std::string& reason : parts) {
        std::smatch counted;
        std::string uncounted = reason;
        if (std::regex_search(reason, counted, std::regex("^(\\d+) "))) uncounted = reason.substr(counted.length(0));
        if (!fragment.empty() && (reason.rfind(fragment, 0) == 0 || uncounted.rfind(fragment, 0) == 0)) found = true;
      }
      EXPECT_EQ(total, data) << command << ": " << line;
      EXPECT_EQ(used + left, total) << command << ": " << line;
      if (expected == "yes" && !fragment.empty()) {
        EXPECT_TRUE(found) << command << ": " << line << " lacks " << fragment;
      }
    }
  }
  if (expected == "yes") {
    EXPECT_GT(summaries, 0) << command << ": " << ::testing::PrintToString(messages);
  } else if (expected == "no") {
    EXPECT_EQ(summaries, 0) << command << ": " << ::testing::PrintToString(messages);
  }
}

std::vector<DamageCase> Cases() {
  std::vector<DamageCase> cases;
  std::ifstream in(kTable);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t bar = line.find('|');
    cases.push_back({line.substr(0, bar), line.compare(bar + 1, 7, "levels|") == 0});
  }
  return cases;
}

// Line `number` (from 1) of the file `path`, as it stands, without its
// line end.
std::string LineOf(const std::string& path, int number) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int n = 0; n < number && std::getline(in, line); ++n) {
  }
  return line;
}

// The output of a shell command, and whether it ended well.
bool Output(const std::string& command, std::string& output) {
  output.clear();
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return pclose(pipe) == 0;
}

class DamagedObservations : public uitest::MainWindowSession, public ::testing::WithParamInterface<DamageCase> {
 protected:
  // The case's damaged copy of the example, opened in the main window; the
  // damaged line's number and the reason its message must give.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainWindowSession::SetUp());
    ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample(GetParam().name));
    file_ = GetParam().levels ? "Dyad.obs.elv" : "Ground_Dyad.exp";
    const std::string in = "cd '" + folder_ + "' && ";
    std::string output;
    ASSERT_TRUE(Output(in + "awk -f '" + kExamples + "observed_levels.awk' Dyad.elv > Dyad.obs.elv && python3 '" +
                           kExamples + "attach_levels.py' ch3d.plk Dyad Dyad.obs.elv && python3 '" + kExamples +
                           "damage_observations.py' '" + kTable + "' '" + GetParam().name + "' " + file_,
                       output))
        << output;
    // number|reason|quiet commands|fits|"file" for a file replaced whole|census
    output.erase(output.find_last_not_of('\n') + 1);
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t bar = output.find('|', start);
      fields.push_back(output.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    ASSERT_EQ(fields.size(), 6u) << output;
    line_ = std::stoi(fields[0]);
    reason_ = fields[1];
    quiet_ = " " + fields[2] + " ";
    whole_ = fields[4] == "file";
    census_ = fields[5];
    ASSERT_NO_FATAL_FAILURE(Start({"ch3d.plk"}));
    ASSERT_EQ(frame().Children().size(), 1u);
    ASSERT_EQ(document().m_polyads[1]->m_strObsLevelsFile, "Dyad.obs.elv");
    messages_.clear();
  }

  // The messages that name lines passed over.
  std::vector<std::string> Named() const {
    std::vector<std::string> named;
    for (const std::string& message : messages_)
      if (message.find("passed over") != std::string::npos) named.push_back(message);
    return named;
  }

  // Fails unless the messages of `command` name the damaged line once, as
  // the table says, and no other line, and say of a file the case replaced
  // whole that it is no text file.
  void ExpectNamed(const std::string& command) const {
    const std::vector<std::string> named = Named();
    if (reason_.empty() || quiet_.find(" " + command + " ") != std::string::npos) {
      EXPECT_TRUE(named.empty()) << command << ": " << ::testing::PrintToString(messages_);
      return;
    }
    const std::string what = GetParam().levels ? "level" : "line";
    std::string message = "Observed " + what + " passed over, line " + std::to_string(line_) + " of '" + File(file_) +
                          "': " + reason_ + ".";
    if (whole_)
      message += "\n'" + File(file_) +
                 "' is not a text file: it holds nothing but lines of NUL bytes or other control characters, as a "
                 "crash or a program that writes no text leaves a file.";
    EXPECT_EQ(named, std::vector<std::string>{message}) << command << ": " << ::testing::PrintToString(messages_);
  }

  // Fails unless what `command` said of the lines it left out adds up to
  // the file's data lines and is there as the case says: with its census
  // (one of another command aside), or with a line passed over.
  void ExpectCensusOf(const char* command, const std::string& quietName, bool casesCensus = true) const {
    std::string census = census_;
    // "command:text", several separated by ';': this command's alone.
    if (census.find(':') != std::string::npos) {
      std::string own;
      std::istringstream entries(census);
      for (std::string entry; std::getline(entries, entry, ';');)
        if (entry.rfind(quietName + ":", 0) == 0) own = entry.substr(quietName.size() + 1);
      census = own;
    }
    // A quiet command takes the line as no observation of its own, and may
    // leave it out with a count (an empty position cell is no marked flag).
    const bool quiet = !reason_.empty() && quiet_.find(" " + quietName + " ") != std::string::npos;
    const std::string expected = !casesCensus || (quiet && census.empty()) ? "any"
                                 : census.empty() && reason_.empty()       ? "no"
                                                                           : "yes";
    ExpectCensus(messages_, File(file_), census, expected, command);
  }

  std::string file_, reason_, quiet_, census_;
  bool whole_ = false;
  int line_ = 0;
};

// Level Info loads the observations (the levels of the Dyad, then the
// lines) and shows the level it offers first; Combinational Differences
// reads the observed lines of the transitions into the Dyad and runs its
// search to its end.
TEST_P(DamagedObservations, EachCommandNamesTheLineAndGoesOn) {
  std::string shown;
  Command(ID_CALCULUS_LEVEL_INFO, [&shown](QWidget* dialog) {
    uitest::ClickOk(dialog);
    shown = uitest::Child<QPlainTextEdit>(dialog, "result")->toPlainText().toStdString();
    static_cast<QDialog*>(dialog)->reject();
  });
  ExpectNamed("level-info");
  ExpectCensusOf("Level Info", "level-info");
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.find("Level not found"), std::string::npos) << shown;
  if (GetParam().levels) return;  // Combinational Differences reads no observed levels

  messages_.clear();
  Command(ID_CALCULUS_COMBINATIONAL_DIFFERENCES, [](QWidget* dialog) { uitest::ClickOk(dialog); });
  ExpectNamed("combination-differences");
  // The search takes unmarked lines and lines of other polyads above the
  // one searched: its counts hold, whichever lines it leaves out.
  ExpectCensusOf("Combinational Differences", "combination-differences", false);
  EXPECT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);
  // Its result comes last, after what it said of the file.
  ASSERT_GE(messages_.size(), 2u);
  EXPECT_EQ(messages_.back(), "End of calculation") << ::testing::PrintToString(messages_);
  EXPECT_TRUE(std::regex_match(messages_[messages_.size() - 2], std::regex("\\d+ lines was add")))
      << ::testing::PrintToString(messages_);
  // Its copy of the observed lines holds a damaged line as it stands,
  // whole.
  ASSERT_TRUE(std::filesystem::exists(File("Ground_Dyad.exp.1")));
  if (!reason_.empty()) EXPECT_EQ(LineOf(File("Ground_Dyad.exp.1"), line_), LineOf(File(file_), line_));
}

// A file that another program holds (a lease: it is being written or
// replaced), which every open then refuses: the command that reads it names
// it and stops, shows no result and writes nothing.
class HeldFiles : public uitest::MainWindowSession {
 protected:
  // Opens a copy of the example named `name`, its Dyad given observed
  // levels.
  void OpenExample(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample(name));
    const std::string in = "cd '" + folder_ + "' && ";
    ASSERT_EQ(std::system((in + "awk -f '" + kExamples + "observed_levels.awk' Dyad.elv > Dyad.obs.elv && python3 '" +
                           kExamples + "attach_levels.py' ch3d.plk Dyad Dyad.obs.elv")
                              .c_str()),
              0);
    ASSERT_NO_FATAL_FAILURE(Start({"ch3d.plk"}));
    messages_.clear();
  }
  void TearDown() override {
    Release();
    MainWindowSession::TearDown();
  }
  std::string Choose(const FileRequest&) override { return File("levels.out"); }

  // Whether a message names `path` and says that it cannot be opened.
  bool Refused(const std::string& path, const std::string& why) const {
    for (const std::string& message : messages_)
      if (message.find(path) != std::string::npos && message.find(why) != std::string::npos) return true;
    return false;
  }

  // Another process takes a write lease on the file: until it ends, an open
  // that must not wait fails at once (EWOULDBLOCK). Where no lease can be
  // taken the case skips: the caller then returns (IsSkipped).
  void Hold(const std::string& path) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    holder_ = fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      signal(SIGIO, SIG_IGN);  // the lease's break is not waited for
      close(ready[0]);
      close(release[1]);
      const int fd = open(path.c_str(), O_RDONLY);
      const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 1 : 0;
      if (write(ready[1], &held, 1) != 1) _exit(1);
      char none = 0;
      while (read(release[0], &none, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    if (!held) GTEST_SKIP() << "no lease can be taken on " << path << " here";
  }
  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (holder_ > 0) waitpid(holder_, nullptr, 0);
    holder_ = -1;
  }

  pid_t holder_ = -1;
  int release_ = -1;
};

// The observed file, and what keeps the command from reading it: another
// program holds it, or its reads fail with an input/output error after the
// open (as on a failing disk: the file is a link to this process's
// /proc/self/mem, whose first bytes cannot be read).
struct Unreadable {
  const char* file;
  bool failingRead;
};

class UnreadableObservations : public HeldFiles, public ::testing::WithParamInterface<Unreadable> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainWindowSession::SetUp());
    ASSERT_NO_FATAL_FAILURE(
        OpenExample(std::string("unreadable-") + GetParam().file + (GetParam().failingRead ? "-read" : "")));
  }
};

TEST_P(UnreadableObservations, EachCommandNamesTheFileAndStops) {
  const std::string path = File(GetParam().file);
  std::string why = "another program holds it";
  if (GetParam().failingRead) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/proc/self/mem", path);
    why = "' cannot be read to its end: input/output error.";
  } else {
    ASSERT_NO_FATAL_FAILURE(Hold(path));
    if (IsSkipped()) return;
  }
  // The command's one message names the file and why it cannot be read:
  // it stops at its first read of the file.
  const auto named = [this, &path, &why] { return messages_.size() == 1 && Refused(path, why); };
  std::string shown;
  Command(ID_CALCULUS_LEVEL_INFO, [&shown](QWidget* dialog) {
    uitest::ClickOk(dialog);
    shown = uitest::Child<QPlainTextEdit>(dialog, "result")->toPlainText().toStdString();
    static_cast<QDialog*>(dialog)->reject();
  });
  EXPECT_TRUE(named()) << ::testing::PrintToString(messages_);
  EXPECT_EQ(shown, "") << "Level Info showed levels without the observations of " << path;
  if (std::string(GetParam().file) != "Ground_Dyad.exp") return;  // Combinational Differences reads no observed levels

  messages_.clear();
  Command(ID_CALCULUS_COMBINATIONAL_DIFFERENCES, [](QWidget* dialog) { uitest::ClickOk(dialog); });
  EXPECT_TRUE(named()) << ::testing::PrintToString(messages_);
  EXPECT_EQ(EndMessages(), 0u) << ::testing::PrintToString(messages_);
  EXPECT_FALSE(std::filesystem::exists(File("Ground_Dyad.exp.1")));
  EXPECT_FALSE(std::filesystem::exists(File("CombDiff.out")));
}

// Combinational Differences reads its observed file twice: for the search,
// then again for its ".1" copy. A read that fails after either open (the
// second read after it fails with an input/output error, as replace_at_open
// makes it fail; this test program runs itself under it, with the argument
// kFailingReadSession, in a copy of the example) stops the command at once:
// it names the file, opens it no more, shows no result and writes neither
// the copy nor the report.
constexpr const char* kFailingReadSession = "--failing-read-session";

bool IsFailingReadSession() {
  const std::vector<std::string> arguments = ::testing::internal::GetArgvs();
  return std::find(arguments.begin(), arguments.end(), kFailingReadSession) != arguments.end();
}

TEST_F(HeldFiles, CombinationalDifferencesStopsAtAFailingReadOfItsObservedFile) {
  if (IsFailingReadSession()) {
    // The session under replace_at_open, in the copy it was started in:
    // what the command said and wrote.
    folder_ = std::filesystem::current_path().string() + "/";
    ASSERT_NO_FATAL_FAILURE(Start({"ch3d.plk"}));
    messages_.clear();
    Command(ID_CALCULUS_COMBINATIONAL_DIFFERENCES, [](QWidget* dialog) { uitest::ClickOk(dialog); });
    for (std::string message : messages_) {
      message.erase(message.find_last_not_of('\n') + 1);
      std::replace(message.begin(), message.end(), '\n', ' ');
      std::printf("session message: %s\n", message.c_str());
    }
    std::printf("session end: %zu, copy: %d, report: %d\n", EndMessages(),
                std::filesystem::exists(File("Ground_Dyad.exp.1")) ? 1 : 0,
                std::filesystem::exists(File("CombDiff.out")) ? 1 : 0);
    return;
  }
#ifndef PELK_REPLACE_AT_OPEN
  GTEST_SKIP() << "replace_at_open is not built";
#else
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string opens = work_ / "opens";
  std::filesystem::create_directories(work_ / "home");
  // The search's open, then the copy's.
  for (const int k : {1, 2}) {
    ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample("failing-read-" + std::to_string(k)));
    const tooltest::RunResult run =
        tooltest::RunProgramIn(folder_, PELK_REPLACE_AT_OPEN,
                               {"--count", opens, "Ground_Dyad.exp", std::to_string(k), "fail-read", "--", self,
                                "--gtest_filter=HeldFiles." + test, kFailingReadSession},
                               work_ / "home");
    if (run.exit_code == 125) GTEST_SKIP() << "replace_at_open cannot follow a program here: " << run.output;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(tooltest::ReadFile(opens), std::to_string(k) + "\n") << "open " << k << ":\n" << run.output;
    std::istringstream lines(run.output);
    const std::string message =
        "session message: The file '" + File("Ground_Dyad.exp") + "' cannot be read to its end: input/output error.";
    int named = 0;
    for (std::string line; std::getline(lines, line);) named += line == message ? 1 : 0;
    EXPECT_EQ(named, 1) << "open " << k << ":\n" << run.output;
    EXPECT_NE(run.output.find("session end: 0, copy: 0, report: 0\n"), std::string::npos) << "open " << k << ":\n"
                                                                                          << run.output;
  }
#endif
}

// Level Info's file of every level (All J) reads each block of the
// polyad's eigenvectors again: when they cannot be read, it writes nothing
// rather than a file without their levels.
TEST_F(HeldFiles, LevelInfoWritesNoFileWithoutItsEigenvectors) {
  ASSERT_NO_FATAL_FAILURE(OpenExample("unreadable-eigenvectors"));
  Command(ID_CALCULUS_LEVEL_INFO, [this](QWidget* dialog) {
    uitest::ClickOk(dialog);  // one level: the observations are loaded
    ASSERT_NO_FATAL_FAILURE(Hold(File("Dyad.egn")));
    auto* j = uitest::Child<QComboBox>(dialog, "j");
    j->setCurrentIndex(j->count() - 1);  // All J
    uitest::ClickOk(dialog);
    static_cast<QDialog*>(dialog)->reject();
  });
  if (IsSkipped()) return;
  EXPECT_TRUE(Refused(File("Dyad.egn"), "Can't open file")) << ::testing::PrintToString(messages_);
  EXPECT_FALSE(std::filesystem::exists(File("levels.out")));
  EXPECT_EQ(EndMessages(), 0u) << ::testing::PrintToString(messages_);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableObservations,
                         ::testing::Values(Unreadable{"Ground_Dyad.exp", false}, Unreadable{"Dyad.obs.elv", false},
                                           Unreadable{"Ground_Dyad.exp", true}, Unreadable{"Dyad.obs.elv", true}),
                         [](const ::testing::TestParamInfo<Unreadable>& info) {
                           return std::string(std::string(info.param.file) == "Ground_Dyad.exp" ? "ObservedLines"
                                                                                                : "ObservedLevels") +
                                  (info.param.failingRead ? "ReadFails" : "");
                         });

INSTANTIATE_TEST_SUITE_P(Table, DamagedObservations, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
