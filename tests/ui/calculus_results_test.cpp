// No old result is reported as new: a copy of the calculated example (made
// by the shipped pelk --build from examples/calculate.sh, the CTest fixture
// calculated_example), opened in the main window (offscreen) and changed as
// a user changes it, then calculated through the Calculus menu. A
// dipole-moment value edited before Predictions, observed lines attached or
// detached before Build, and a parameter file deleted and put back each
// leave files that the next command must write anew, or take as they are;
// none ends with "End of calculation" over an older file. The test program
// lies in the build's bin/ folder, beside pelk.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "main_window_session.h"
#include "ui/command_ids.h"

namespace {

namespace fs = std::filesystem;
using uitest::Child;
using uitest::ClickOk;
using uitest::ReadText;
using uitest::SetText;

// The parameter line of operator `number` with the value `value` (the
// freedom flag kept), as a user edits it.
bool SetValue(const std::string& path, int number, const char* value) {
  std::istringstream in(ReadText(path));
  std::string text;
  bool done = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    int first = 0;
    if (!done && !line.empty() && line[0] != '>' && (fields >> first) && first == number) {
      line = line.substr(0, line.find_last_of(' ') + 1) + value;
      done = true;
    }
    text += line + "\n";
  }
  std::ofstream(path, std::ios::binary) << text;
  return done;
}

// The O-C values of an energy-levels file (the column after the energy),
// those not observed ("******") left out.
int ObservedLevels(const std::string& path) {
  std::istringstream in(ReadText(path));
  int observed = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#' && line.size() > 39 && line.substr(32, 7) != " ******") ++observed;
  return observed;
}

// Lines of a predictions file with an observed-minus-calculated position.
int MatchedLines(const std::string& path) {
  std::istringstream in(ReadText(path));
  int matched = 0;
  for (std::string line; std::getline(in, line);)
    if (line.size() > 66 && line[66] == '+') ++matched;
  return matched;
}

class CalculusResults : public uitest::MainWindowSession {
 protected:
  // The example's project, opened in a copy of the calculated example.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainWindowSession::SetUp());
    ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
    ASSERT_NO_FATAL_FAILURE(Start({"ch3d.plk"}));
    ASSERT_EQ(frame().Children().size(), 1u);
    messages_.clear();
  }

  // Runs a Calculus command; true when it ended with "End of calculation".
  bool Calculate(int id) {
    messages_.clear();
    Command(id);
    return EndMessages() == 1;
  }
  // Transition Properties of the example's band: the observed lines used or
  // not.
  void UseObservedLines(bool used) {
    Command(ID_MODEL_TRANSITION_PROPERTIES, [used](QWidget* pick) {
      uitest::WhenModal([used](QWidget* dialog) {
        dialog->findChild<QCheckBox*>("useObserved")->setChecked(used);
        ClickOk(dialog);
      });
      ClickOk(pick);
    });
  }
  // Files are told apart by their modification times, in whole seconds.
  static void NextSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }
  std::vector<int> Statuses() {
    std::vector<int> statuses;
    for (const auto& p : document().m_polyads) statuses.push_back(p->m_nStatus);
    for (const auto& t : document().m_transitions) statuses.push_back(t->m_nStatus);
    return statuses;
  }
};

// Calculus > Predictions after a dipole-moment value is edited: the
// transition moments are calculated anew, then the predictions from them.
TEST_F(CalculusResults, PredictionsAfterADipoleValueIsEditedUseTheNewValue) {
  const std::string before = ReadText(File("Ground_Dyad.prd"));
  const std::string tir = ReadText(File("Ground_Dyad.tir"));
  NextSecond();
  ASSERT_TRUE(SetValue(File("Ground_Dyad.par"), 2, "6.0000000000E-02"));
  ASSERT_TRUE(Calculate(ID_CALCULUS_PREDICTIONS)) << ::testing::PrintToString(messages_);
  EXPECT_NE(ReadText(File("Ground_Dyad.tir")), tir);
  EXPECT_NE(ReadText(File("Ground_Dyad.prd")), before);
  EXPECT_EQ(Statuses(), (std::vector<int>{4, 4, 4}));

  // Its parameter file gone, the band has no dipole moment to predict
  // from: Predictions says so and ends without "End of calculation".
  fs::remove(File("Ground_Dyad.par"));
  const std::string kept = ReadText(File("Ground_Dyad.prd"));
  EXPECT_FALSE(Calculate(ID_CALCULUS_PREDICTIONS));
  ASSERT_FALSE(messages_.empty());
  EXPECT_NE(messages_.back().find("the parameter file of transition Ground_Dyad must be made first"), std::string::npos)
      << messages_.back();
  EXPECT_EQ(ReadText(File("Ground_Dyad.prd")), kept);
}

// Calculus > EigenVectors after the matrix-element file of the dyad was
// touched (its time no longer the one the project recorded): the matrix
// elements are calculated anew before the eigenvectors.
TEST_F(CalculusResults, EigenVectorsAfterTheMatrixElementsChangedCalculateThemFirst) {
  NextSecond();
  fs::last_write_time(File("Dyad.mte"), fs::file_time_type::clock::now());
  const auto inode = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto mte = inode(File("Dyad.mte"));
  ASSERT_TRUE(Calculate(ID_CALCULUS_EIGENVECTORS)) << ::testing::PrintToString(messages_);
  EXPECT_NE(inode(File("Dyad.mte")), mte);  // written anew
  EXPECT_GE(fs::last_write_time(File("Dyad.egn")), fs::last_write_time(File("Dyad.mte")));
  for (int status : Statuses()) EXPECT_GE(status, 3);
}

// Observed lines detached, attached again, then edited: each Build writes
// anew the predictions and the energy levels of the dyad, which show their
// differences.
TEST_F(CalculusResults, ObservedLinesChangedReachTheEnergyLevelsAtTheNextBuild) {
  const int observed = ObservedLevels(File("Dyad.elv"));
  const int matched = MatchedLines(File("Ground_Dyad.prd"));
  ASSERT_GT(observed, 20);
  ASSERT_GT(matched, 20);

  UseObservedLines(false);
  ASSERT_TRUE(Calculate(ID_CALCULUS_BUILD)) << ::testing::PrintToString(messages_);
  EXPECT_EQ(MatchedLines(File("Ground_Dyad.prd")), 0);
  EXPECT_EQ(ObservedLevels(File("Dyad.elv")), 0);

  NextSecond();
  UseObservedLines(true);
  ASSERT_TRUE(Calculate(ID_CALCULUS_BUILD)) << ::testing::PrintToString(messages_);
  EXPECT_EQ(MatchedLines(File("Ground_Dyad.prd")), matched);
  EXPECT_EQ(ObservedLevels(File("Dyad.elv")), observed);

  // The file edited outside the program: half of its lines kept.
  NextSecond();
  std::istringstream in(ReadText(File("Ground_Dyad.exp")));
  std::string half;
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.empty() || line[0] == '*' || count++ % 2 == 0) half += line + "\n";
  std::ofstream(File("Ground_Dyad.exp"), std::ios::binary) << half;
  ASSERT_TRUE(Calculate(ID_CALCULUS_BUILD)) << ::testing::PrintToString(messages_);
  EXPECT_LT(MatchedLines(File("Ground_Dyad.prd")), matched);
  EXPECT_LT(ObservedLevels(File("Dyad.elv")), observed);
  EXPECT_GT(ObservedLevels(File("Dyad.elv")), 0);
}

// A parameter file deleted behind the program's back, "Rebuild All ?"
// answered No, the file put back: Verify Status takes it again, and Build
// calculates from its values without making it anew.
// A file of observed lines whose symmetry labels the point group lacks (the
// example's A1 lines read B1, which C3v does not have): Build names them in
// one message for the file, with the first ten and their reason, and lists
// them all in the project's "ch3d.passed"; it shows the message after its
// steps, so that no message box stops the worker while it works and
// Interrupt answers throughout. Build ends with "End of calculation";
// Fit > Positions names them in one message too, and lists them in its
// report.
TEST_F(CalculusResults, AFileOfBadObservedLinesGivesOneMessageAfterTheSteps) {
  const std::string path = File("Ground_Dyad.exp");
  std::istringstream in(ReadText(path));
  std::string text;
  int bad = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == ' ')
      for (std::size_t at; (at = line.find(" A1 ")) != std::string::npos; ++bad) line.replace(at, 4, " B1 ");
    text += line + "\n";
  }
  ASSERT_GT(bad, 10);
  NextSecond();
  std::ofstream(path, std::ios::binary) << text;
  const int matched = MatchedLines(File("Ground_Dyad.prd"));
  const std::string reason = "a symmetry label the point group does not have: 'B1' (C3v has A1, A2, E)";
  const auto told = [&] {
    std::vector<std::string> notices;
    for (const std::string& message : messages_)
      if (message.find("passed over") != std::string::npos) notices.push_back(message);
    return notices;
  };
  const auto lines = [&reason](const std::string& message) {
    int count = 0;
    for (std::size_t at = 0; (at = message.find(": " + reason, at)) != std::string::npos; ++at) ++count;
    return count;
  };
  int matchedWhenTold = -1;
  answer_ = [&](const std::string& message, unsigned type) {
    if (message.find("passed over") != std::string::npos) matchedWhenTold = MatchedLines(File("Ground_Dyad.prd"));
    return DefaultAnswer(type);
  };

  ASSERT_TRUE(Calculate(ID_CALCULUS_BUILD)) << ::testing::PrintToString(messages_);
  std::vector<std::string> notices = told();
  ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(messages_);
  const std::string& notice = notices.front();
  EXPECT_EQ(notice.rfind("Observed lines passed over in '" + path + "': ", 0), 0u) << notice;
  EXPECT_NE(notice.find(" lines, the first ten:\n  line "), std::string::npos) << notice;
  const std::string listing = File("ch3d.passed");
  EXPECT_EQ(notice.substr(notice.rfind('\n') + 1), "The full list: '" + listing + "'.") << notice;
  EXPECT_EQ(lines(notice), 10) << notice;
  const std::string full = ReadText(listing);
  const int listed = lines(full);
  EXPECT_GT(listed, 10);
  EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), listed) << full;
  EXPECT_EQ(full.rfind("Observed line passed over, line ", 0), 0u) << full;
  EXPECT_NE(notice.find(FormatString(": %d lines, the first ten", listed)), std::string::npos) << notice;
  // Told once the predictions were written without the lines.
  EXPECT_LT(matchedWhenTold, matched);
  EXPECT_EQ(matchedWhenTold, MatchedLines(File("Ground_Dyad.prd")));

  // The position fit, run from its dialog, names them once too, and lists
  // them in its report.
  messages_.clear();
  const std::string report = File("bad.out");
  SetFileChooser(
      [report](const FileRequest& request) { return request.defaultExtension == "egn" ? std::string() : report; });
  Command(ID_FIT_POSITIONS, [](QWidget* dialog) {
    Child<QComboBox>(dialog, "task")->setCurrentText("Statistical Estimates");
    SetText(dialog, "jMax", "10");
    Child<QPushButton>(dialog, "fileSaveAs")->click();
    if (auto* fit = static_cast<QDialog*>(dialog); fit->isVisible()) fit->reject();
  });
  ASSERT_TRUE(fs::exists(report)) << ::testing::PrintToString(messages_);
  notices = told();
  ASSERT_EQ(notices.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(lines(notices.front()), 10) << notices.front();
  EXPECT_NE(notices.front().find(FormatString(": %d lines, the first ten", listed)), std::string::npos)
      << notices.front();
  EXPECT_NE(notices.front().find("The full list: the report '" + File("bad.out") + "'."), std::string::npos)
      << notices.front();
  const std::string inReport = ReadText(report);
  EXPECT_EQ(lines(inReport), listed) << inReport;
}

TEST_F(CalculusResults, AParameterFilePutBackIsTakenAsItIs) {
  const std::string dyad = ReadText(File("Dyad.par"));
  const std::string dipole = ReadText(File("Ground_Dyad.par"));
  fs::rename(File("Dyad.par"), File("Dyad.par.away"));
  fs::rename(File("Ground_Dyad.par"), File("Ground_Dyad.par.away"));
  answers_ = {IDNO};
  Command(ID_CALCULUS_VERIFY_STATUS);
  ASSERT_FALSE(messages_.empty());
  EXPECT_NE(messages_.front().find("Rebuild All ?"), std::string::npos) << messages_.front();
  EXPECT_EQ(Statuses(), (std::vector<int>{0, 0, 0}));

  fs::rename(File("Dyad.par.away"), File("Dyad.par"));
  fs::rename(File("Ground_Dyad.par.away"), File("Ground_Dyad.par"));
  messages_.clear();
  Command(ID_CALCULUS_VERIFY_STATUS);
  EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
  EXPECT_EQ(Statuses(), (std::vector<int>{1, 1, 1}));

  ASSERT_TRUE(Calculate(ID_CALCULUS_BUILD)) << ::testing::PrintToString(messages_);
  for (const std::string& message : messages_)  // no question to make a file anew
    EXPECT_EQ(message.find("zero values"), std::string::npos) << message;
  EXPECT_EQ(ReadText(File("Dyad.par")), dyad);
  EXPECT_EQ(ReadText(File("Ground_Dyad.par")), dipole);
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().string().find(".bak"), std::string::npos) << entry.path();
  EXPECT_EQ(Statuses(), (std::vector<int>{4, 4, 4}));
  // The values are those of the file: the J = 0 level of nu3 at its band
  // centre.
  EXPECT_NE(ReadText(File("Dyad.elv")).find("1300.00000"), std::string::npos);
}

// Calculus > Options, J MIN FUNCTION 2: the next Build calculates every
// file anew from J 2.
TEST_F(CalculusResults, ANewJMinimumReachesTheFilesAtTheNextBuild) {
  UseObservedLines(false);  // they hold lines of J below 2
  Command(ID_CALCULUS_OPTIONS, [](QWidget* dialog) {
    dialog->findChild<QLineEdit*>("jMinFunction")->setText("2");
    ClickOk(dialog);
  });
  ASSERT_EQ(document().m_nJMinFunction, 2);
  ASSERT_TRUE(Calculate(ID_CALCULUS_BUILD)) << ::testing::PrintToString(messages_);
  for (const char* listing : {"Ground.elv", "Dyad.elv"}) {
    std::istringstream in(ReadText(File(listing)));
    int levels = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      ++levels;
      EXPECT_GE(std::stoi(line.substr(9, 2)), 2) << listing << ": " << line;
    }
    EXPECT_GT(levels, 0) << listing;
  }
  EXPECT_EQ(Statuses(), (std::vector<int>{4, 4, 4}));
}

// Calculus > Partition function after a Hamiltonian value is edited: the
// eigenvectors are out of date, and no sum is shown from them.
TEST_F(CalculusResults, ThePartitionFunctionIsNotSummedFromEigenvectorsOutOfDate) {
  NextSecond();
  ASSERT_TRUE(SetValue(File("Dyad.par"), 14, "1.3005000000E+03"));
  messages_.clear();
  Command(ID_CALCULUS_PARTITION_FUNCTION);
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_NE(messages_[0].find("are not complete"), std::string::npos) << messages_[0];
}

}  // namespace
