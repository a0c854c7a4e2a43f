// The desktop's commands that read observations, fed the damaged observed
// files of tests/example/damaged_observations.cases (the table the console
// commands get in tests/example/damaged_observations.sh): Calculus > Level
// Info reads the observed levels of the Dyad and the observed lines, and
// Calculus > Combinational Differences the observed lines. Each names the
// damaged line in one message, by its file, line and reason (unless the
// line is no observation of the command), and a file of nothing but NUL
// bytes as no text file, reads a line typed with tabs as meant, and goes
// on to its end. Each case opens its own
// copy of the calculated example, whose Dyad is given a file of observed
// levels made from its calculated levels. The test program lies in the
// build's bin/ folder, beside pelk.
#include <QDialog>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    // number|reason|quiet commands|fits|"file" for a file replaced whole
    output.erase(output.find_last_not_of('\n') + 1);
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t bar = output.find('|', start);
      fields.push_back(output.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    ASSERT_EQ(fields.size(), 5u) << output;
    line_ = std::stoi(fields[0]);
    reason_ = fields[1];
    quiet_ = " " + fields[2] + " ";
    whole_ = fields[4] == "file";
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

  std::string file_, reason_, quiet_;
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
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.find("Level not found"), std::string::npos) << shown;
  if (GetParam().levels) return;  // Combinational Differences reads no observed levels

  messages_.clear();
  Command(ID_CALCULUS_COMBINATIONAL_DIFFERENCES, [](QWidget* dialog) { uitest::ClickOk(dialog); });
  ExpectNamed("combination-differences");
  EXPECT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);
  // Its copy of the observed lines holds a damaged line as it stands,
  // whole.
  ASSERT_TRUE(std::filesystem::exists(File("Ground_Dyad.exp.1")));
  if (!reason_.empty()) EXPECT_EQ(LineOf(File("Ground_Dyad.exp.1"), line_), LineOf(File(file_), line_));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedObservations, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
