// The desktop's commands that read observations, fed the damaged observed
// files of tests/example/damaged_observations.cases (the table the console
// commands get in tests/example/damaged_observations.sh): Calculus > Level
// Info reads the observed levels of the Dyad and the observed lines, and
// Calculus > Combinational Differences the observed lines. Each names the
// damaged line in one message, by its file, line and reason, reads a line
// typed with tabs as meant, and goes on to its end. Each case opens its own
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
    const std::size_t tab = output.find('\t');
    ASSERT_NE(tab, std::string::npos) << output;
    line_ = std::stoi(output.substr(0, tab));
    reason_ = output.substr(tab + 1);
    reason_.erase(reason_.find_last_not_of('\n') + 1);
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

  // Fails unless the messages name the damaged line once, as the table
  // says, and no other line.
  void ExpectNamed(const char* command) const {
    const std::vector<std::string> named = Named();
    if (reason_.empty()) {
      EXPECT_TRUE(named.empty()) << command << ": " << ::testing::PrintToString(messages_);
      return;
    }
    const std::string what = GetParam().levels ? "level" : "line";
    EXPECT_EQ(named, std::vector<std::string>{"Observed " + what + " passed over, line " + std::to_string(line_) +
                                              " of '" + File(file_) + "': " + reason_ + "."})
        << command << ": " << ::testing::PrintToString(messages_);
  }

  std::string file_, reason_;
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
  ExpectNamed("Level Info");
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.find("Level not found"), std::string::npos) << shown;
  if (GetParam().levels) return;  // Combinational Differences reads no observed levels

  messages_.clear();
  Command(ID_CALCULUS_COMBINATIONAL_DIFFERENCES, [](QWidget* dialog) { uitest::ClickOk(dialog); });
  ExpectNamed("Combinational Differences");
  EXPECT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_TRUE(std::filesystem::exists(File("Ground_Dyad.exp.1")));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedObservations, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
