// A spectroscopist's session with the desktop program, driven through its
// menus and dialogs in the main window (offscreen): the default coefficient
// tables built, a Td project set up (pattern, ground state, the nu3
// fundamental, the band between them), built, given parameter values,
// built again, given observed lines made from a known band centre, and
// fitted from a wrong start. The program starts as shipped: this test
// program lies beside the libraries in the build's bin/ folder, and start-up
// finds them and the tables of its working folder by itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "fit/parameter_errors.h"
#include "main_window_session.h"
#include "operators/table_commands.h"
#include "operators/table_coverage.h"
#include "ui/command_ids.h"
#include "ui/interrupt_dialog.h"

namespace {

namespace fs = std::filesystem;
using uitest::Child;
using uitest::ClickOk;
using uitest::ReadText;
using uitest::SetText;

constexpr double kGroundB = 5.24;       // the ground state's B (cm-1)
constexpr double kBandCentre = 3019.5;  // nu3, the value the observed lines come from
constexpr double kFitStart = 3018.0;    // nu3, where the fit starts

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadText(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives the first parameter line of a parameter file that `wanted` picks a
// freedom flag and a value, as a user does in an editor.
template <class Pick>
bool SetParameter(const std::string& path, Pick wanted, int freedom, double value) {
  std::vector<std::string> lines = Lines(path);
  for (std::string& line : lines) {
    if (line.empty() || line[0] == '>' || !wanted(line)) continue;
    // The line ends with "<flag> <value>".
    const size_t valueStart = line.find_last_of(' ') + 1;
    const size_t flag = line.find_last_not_of(' ', valueStart - 1);
    char tail[64];
    std::snprintf(tail, sizeof tail, "%d %18.10E", freedom, value);
    line = line.substr(0, flag) + tail;
    std::ofstream out(path, std::ios::binary);
    for (const std::string& each : lines) out << each << '\n';
    return true;
  }
  return false;
}

// The value of the first parameter line that `wanted` picks.
template <class Pick>
double ParameterValue(const std::string& path, Pick wanted) {
  for (const std::string& line : Lines(path))
    if (!line.empty() && line[0] != '>' && wanted(line)) return std::stod(line.substr(line.find_last_of(' ') + 1));
  return NAN;
}

bool GroundB(const std::string& line) { return line.find(" 0 R 2( 0, 0A1)") != std::string::npos; }
bool Nu3BandCentre(const std::string& line) { return line.find(" 1 R 0( 0, 0A1)") != std::string::npos; }
bool FirstDipole(const std::string& line) { return line.rfind("     1 ", 0) == 0; }

// Observed lines in the layout of observed-line files, made from a
// predictions listing: its positions and intensities and the labels of the
// two levels.
int WriteObservedLines(const std::string& predictions, const std::string& observed) {
  std::ofstream out(observed);
  out << "*    #   position(cm-1)F  intensity  F  weight(cm-1) w(I) lower P J C N  upper P J C N\n";
  int count = 0;
  for (const std::string& line : Lines(predictions)) {
    if (line.size() < 62) continue;
    std::istringstream fields(line.substr(23));
    std::string label[8];
    bool whole = true;
    for (std::string& field : label) whole = whole && static_cast<bool>(fields >> field);
    if (!whole) continue;
    char text[256];
    std::snprintf(text, sizeof text, "%5d%14.6f+%12.3E %10.6f%8.3f %s %s %s %s %s %s %s %s\n", ++count,
                  std::stod(line.substr(0, 11)), std::stod(line.substr(11, 11)), 0.001, 1.0, label[0].c_str(),
                  label[1].c_str(), label[2].c_str(), label[3].c_str(), label[4].c_str(), label[5].c_str(),
                  label[6].c_str(), label[7].c_str());
    out << text;
  }
  return count;
}

class UserSession : public uitest::MainWindowSession {
 protected:
  // The file dialogs: the project's path, the observed lines, and no
  // eigenvector file to follow.
  std::string Choose(const FileRequest& request) override {
    if (request.defaultExtension == "plk") return File("td.plk");
    if (request.defaultExtension == "exp") return File("Ground_Polyad1.exp");
    return {};
  }

  // The bundled example in the working folder, opened and calculated
  // through the menus (Build Default J25, then Calculus > Build).
  void OpenCalculatedExample() {
    Command(ID_BUILD_DEFAULT_J25);
    for (const char* name : {"ch3d.plk", "Ground_Dyad.exp"})
      fs::copy_file(std::string(PELK_SOURCE_DIR) + "/examples/" + name, File(name));
    ASSERT_NE(frame().OpenDocumentFile(File("ch3d.plk")), nullptr);
    Command(ID_CALCULUS_BUILD);
    ASSERT_TRUE(fs::exists(File("Ground_Dyad.prd")));
  }
};

TEST_F(UserSession, BuildsATdProjectAndFitsItsBandCentreThroughTheMenus) {
  Start({});
  EXPECT_TRUE(messages_.empty()) << messages_.front();

  // Tools > Tables > Build Default > J25.
  Command(ID_BUILD_DEFAULT_J25);
  ASSERT_EQ(messages_, std::vector<std::string>{"End of calculation"});
  for (const char* table : {"K_Td.tbl", "G6_Td.tbl", "Y_Td.tbl"}) EXPECT_TRUE(fs::exists(File("tables/") + table));

  // Model > New Vibrational Pattern: Td, the nu3 mode (F2) alone.
  Command(ID_MODEL_NEW_PATTERN, [](QWidget* dialog) {
    Child<QComboBox>(dialog, "group")->setCurrentText("Td");
    SetText(dialog, "maxWavenumber", "3500");
    SetText(dialog, "separation", "300");
    SetText(dialog, "frequencies", "3019");
    SetText(dialog, "representations", "5");
    SetText(dialog, "nuclearWeights", "5|5|2|3|3");
    uitest::WhenModal(ClickOk);  // the polyad structure shown for acceptance
    ClickOk(dialog);
  });
  ASSERT_EQ(document().m_pattern.m_bDefined, 1) << (messages_.empty() ? "" : messages_.back());
  EXPECT_EQ(std::string(document().m_groupTable.Name), "Td");

  // Model > Add Polyad, twice: the ground state and the nu3 fundamental.
  for (const char* order : {"2", "2"}) {
    Command(ID_MODEL_ADD_POLYAD, [order](QWidget* dialog) {
      SetText(dialog, "jMax", "8");
      SetText(dialog, "order", order);
      ClickOk(dialog);
    });
  }
  ASSERT_EQ(document().m_polyads.size(), 2u);
  EXPECT_EQ(document().m_polyads[1]->m_strName, "Polyad1");

  // Model > Add Transition: the dialog offers Ground with itself; the user
  // takes the band from the ground state to nu3.
  Command(ID_MODEL_ADD_TRANSITION, [](QWidget* dialog) {
    Child<QComboBox>(dialog, "lower")->setCurrentIndex(0);
    Child<QComboBox>(dialog, "upper")->setCurrentIndex(1);
    SetText(dialog, "name", "Ground_Polyad1");
    ClickOk(dialog);
  });
  ASSERT_EQ(document().m_transitions.size(), 1u);

  // Calculus > Build: the project is saved first (the user says Yes and
  // names it), then the parameter files come with zero values.
  messages_.clear();
  Command(ID_CALCULUS_BUILD);
  EXPECT_EQ(document().m_strProjectPath, File("td.plk"));
  ASSERT_TRUE(fs::exists(File("Polyad1.par"))) << ::testing::PrintToString(messages_);
  ASSERT_TRUE(fs::exists(File("Ground_Polyad1.par")));

  // The user gives the values in the parameter files and builds again. The
  // project notices edited files by their modification times, which count
  // whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(SetParameter(File("Polyad1.par"), GroundB, 1, kGroundB));
  ASSERT_TRUE(SetParameter(File("Polyad1.par"), Nu3BandCentre, 1, kBandCentre)) << ReadText(File("Polyad1.par"));
  ASSERT_TRUE(SetParameter(File("Ground_Polyad1.par"), FirstDipole, 1, 0.1));
  document().VerifyProjectStatus(nullptr);
  messages_.clear();
  Command(ID_CALCULUS_BUILD);
  ASSERT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);

  // The levels: the J = 0 level of nu3 sits at its band centre, the ground
  // state's J = 1 level at 2B.
  const std::string levels = ReadText(File("Polyad1.elv"));
  EXPECT_NE(levels.find(" 3019.50000"), std::string::npos) << levels.substr(0, 400);
  EXPECT_NE(ReadText(File("Ground.elv")).find(" 10.48000"), std::string::npos);
  // Calculus > Level Info, "All J(Print in file)", before any level is
  // observed: every level of the polyad is one not found.
  const std::string levelsOut = File("levels.out");
  Command(ID_CALCULUS_LEVEL_INFO, [levelsOut](QWidget* dialog) {
    auto* j = Child<QComboBox>(dialog, "j");
    j->setCurrentIndex(j->count() - 1);
    emit j->activated(j->count() - 1);
    const FileChooser previous = SetFileChooser([levelsOut](const FileRequest&) { return levelsOut; });
    Child<QPushButton>(dialog, "outputFile")->click();
    ClickOk(dialog);
    SetFileChooser(previous);
    static_cast<QDialog*>(dialog)->reject();
  });
  std::size_t calculated = 0;
  {
    std::istringstream in(ReadText(File("Polyad1.elv")));
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') ++calculated;
  }
  std::string expected;
  for (std::size_t i = 0; i < calculated; ++i) expected += "Level not found\n";
  EXPECT_GT(calculated, 20u);
  EXPECT_EQ(ReadText(levelsOut), expected);

  // The predictions: the band's lines around the band centre.
  const int lines = WriteObservedLines(File("Ground_Polyad1.prd"), File("Ground_Polyad1.exp"));
  ASSERT_GT(lines, 20);

  // Model > Transition Properties: the observed lines are attached.
  Command(ID_MODEL_TRANSITION_PROPERTIES, [](QWidget* pick) {
    uitest::WhenModal([](QWidget* dialog) {
      Child<QCheckBox>(dialog, "useObserved")->setChecked(true);
      Child<QPushButton>(dialog, "observedFile")->click();
      ClickOk(dialog);
    });
    ClickOk(pick);
  });
  EXPECT_EQ(document().m_transitions[0]->m_strExpFile, File("Ground_Polyad1.exp"));

  // Fit > Positions, Simple Fit of the band centre from a wrong start.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(SetParameter(File("Polyad1.par"), Nu3BandCentre, 2, kFitStart));
  document().VerifyProjectStatus(nullptr);
  messages_.clear();
  const std::string report = File("td-fit.out");
  Command(ID_FIT_POSITIONS, [report](QWidget* dialog) {
    Child<QComboBox>(dialog, "task")->setCurrentText("Simple Fit");
    Child<QComboBox>(dialog, "polyad")->setCurrentText("All Polyads");
    Child<QComboBox>(dialog, "dataType")->setCurrentText("Transitions");
    SetText(dialog, "jMax", "8");
    SetText(dialog, "iterations", "10");
    SetText(dialog, "convergence", "1e-10");
    auto* fitDialog = static_cast<QDialog*>(dialog);
    // Save As names the report and runs the fit; a complete fit closes the
    // dialog.
    SetFileChooser(
        [report](const FileRequest& request) { return request.defaultExtension == "egn" ? std::string() : report; });
    Child<QPushButton>(dialog, "fileSaveAs")->click();
    if (fitDialog->isVisible()) fitDialog->reject();
  });
  ASSERT_TRUE(fs::exists(report)) << ::testing::PrintToString(messages_);
  // The end message says how the regression converged: by which test, at
  // which criterion.
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().rfind("End of calculation\nThe fit converged after ", 0), 0u) << messages_.back();
  EXPECT_NE(messages_.back().find(", ended by the "), std::string::npos) << messages_.back();
  const std::string text = ReadText(report);
  EXPECT_FALSE(text.empty());
  // The report: every observed line in the fit, which converges to the
  // band centre the lines came from (written to the fit's parameter file
  // "current.par") with residuals at rounding level.
  EXPECT_NE(text.find(FormatString("# of transitions(PolyadUpper= 1 PolyadLower= 0)=%d", lines)), std::string::npos)
      << text.substr(0, 2000);
  const size_t lastRms = text.rfind("RMS=");
  ASSERT_NE(lastRms, std::string::npos);
  EXPECT_LT(std::stod(text.substr(lastRms + 4)), 1e-6) << text.substr(lastRms, 80);
  EXPECT_NEAR(ParameterValue(File("current.par"), Nu3BandCentre), kBandCentre, 1e-6)
      << text.substr(0, 2000) << ::testing::PrintToString(messages_);
}

// Tools > Tables > Build Default over a table that covers more (here a
// J_Raman the default tables leave at 0) asks first: No keeps it and the
// end message says so, Yes replaces it.
TEST_F(UserSession, BuildDefaultAsksBeforeReplacingATableThatCoversMore) {
  Start({});
  ASSERT_EQ(BuildParticularTable(kTableK, "C3v", "2|2|2|2|2"), 1);
  auto kTable = [this] {
    KTableRequest k;
    EXPECT_TRUE(ReadKTableCoverage(File("tables/K_C3v.tbl"), k));
    return ParticularParameters(k);
  };

  messages_.clear();
  answers_ = {IDNO};
  Command(ID_BUILD_DEFAULT_J25);
  ASSERT_EQ(messages_.size(), 2u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_[0].rfind("The table K_C3v.tbl in the tables folder '" + File("tables/") +
                                   "' covers more than the one asked for:\n"
                                   "  in the folder: J_Ham 2, J_Commut 2, J_Matr 2, J_Dip 2, J_Raman 2\n"
                                   "  asked for: J_Ham 8, J_Commut 8, J_Matr 25, J_Dip 25, J_Raman 0\n",
                               0),
            0u)
      << messages_[0];
  EXPECT_EQ(messages_[1],
            "End of calculation\nKept, since they cover more than asked for: K_C3v.tbl in '" + File("tables/") + "'.");
  EXPECT_EQ(kTable(), "2|2|2|2|2");
  EXPECT_TRUE(fs::exists(File("tables/K_Td.tbl")));

  messages_.clear();
  answers_ = {IDYES};
  Command(ID_BUILD_DEFAULT_J25);
  EXPECT_EQ(messages_.size(), 2u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_.back(), "End of calculation");
  EXPECT_EQ(kTable(), "8|8|25|25|0");
}

// The size of every regular file under `folder`.
std::map<std::string, uintmax_t> FileSizes(const std::string& folder) {
  std::map<std::string, uintmax_t> sizes;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink()) sizes[entry.path().string()] = entry.file_size();
  return sizes;
}

// Whether the calculation under `window` stands at a poll and writes nothing
// for a while: it is waiting for the answer to the interrupt question.
bool HeldStill(const CInterrupt& window, const std::string& folder) {
  for (int i = 0; i < 1000 && window.PausedThreads() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto before = FileSizes(folder);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return window.PausedThreads() > 0 && FileSizes(folder) == before;
}

constexpr const char* kInterruptQuestion = "Do you really want to interrupt calculation";

// The progress window's Interrupt, pressed at once: the calculation waits
// at its next poll while the question is open; No lets it run to its end,
// Yes stops it there.
TEST_F(UserSession, TheInterruptQuestionHoldsTheCalculationUntilItIsAnswered) {
  int answer = IDNO;
  std::vector<bool> heldStill;
  answer_ = [&](const std::string& text, unsigned type) {
    if (text != kInterruptQuestion) return DefaultAnswer(type);
    CInterrupt* window = ShownProgressWindow();
    heldStill.push_back(window != nullptr && HeldStill(*window, folder_));
    return answer;
  };
  Start({});
  const auto pressInterrupt = [](QWidget* window) { Child<QPushButton>(window, "interrupt")->click(); };

  // Tools > Tables > Build Default > J25, and No.
  WhenProgressShown(pressInterrupt);
  Command(ID_BUILD_DEFAULT_J25);
  EXPECT_EQ(messages_, (std::vector<std::string>{kInterruptQuestion, "End of calculation"}));
  for (const char* table : {"K_C3v.tbl", "K_Td.tbl"}) EXPECT_TRUE(fs::exists(File("tables/") + table)) << table;

  // Calculus > Rebuild of the bundled example, and Yes.
  for (const char* name : {"ch3d.plk", "Ground_Dyad.exp"})
    fs::copy_file(std::string(PELK_SOURCE_DIR) + "/examples/" + name, File(name));
  CChildFrame* example = frame().OpenDocumentFile(File("ch3d.plk"));
  ASSERT_NE(example, nullptr);
  // Model > Polyad Properties: both polyads up to J = 25, for a calculation
  // that takes a while.
  for (int row : {0, 1}) {
    Command(ID_MODEL_POLYAD_PROPERTIES, [row](QWidget* pick) {
      Child<QComboBox>(pick, "list")->setCurrentIndex(row);
      uitest::WhenModal([](QWidget* dialog) {
        SetText(dialog, "jMax", "25");
        ClickOk(dialog);
      });
      ClickOk(pick);
    });
  }
  ASSERT_EQ(example->Document().m_polyads.size(), 2u);
  ASSERT_EQ(example->Document().m_polyads[1]->m_nJMax, 25) << ::testing::PrintToString(messages_);
  messages_.clear();
  answer = IDYES;
  WhenProgressShown(pressInterrupt);
  Command(ID_CALCULUS_REBUILD);  // the edited project is saved first
  ASSERT_GE(messages_.size(), 2u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_.end()[-2], kInterruptQuestion);
  EXPECT_EQ(messages_.back().rfind("Calculation interrupted.\nKept:", 0), 0u) << messages_.back();
  EXPECT_FALSE(fs::exists(File("Ground_Dyad.prd")));
  EXPECT_EQ(heldStill, (std::vector<bool>{true, true}));
}

// Notes whether a window is blocked by a modal one: the window system's
// close button of a blocked window reaches nothing.
class BlockWatch : public QObject {
 public:
  explicit BlockWatch(QWindow* window) { window->installEventFilter(this); }
  bool blocked = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowBlocked) blocked = true;
    return QObject::eventFilter(watched, event);
  }
};

// The main window's close button during a calculation asks as Interrupt
// does (the main window is not blocked, so the button reaches it): No lets
// the calculation run to its end and the window stays; Yes interrupts it,
// and the window closes once the command has ended.
TEST_F(UserSession, TheCloseButtonDuringABuildAsksAndClosesOnceTheCalculationHasStopped) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  // Both polyads up to J = 25, for a calculation that takes a while.
  {
    CPELKDoc doc;
    ASSERT_TRUE(doc.LoadForReading(File("ch3d.plk")));
    for (auto& polyad : doc.m_polyads) polyad->m_nJMax = 25;
    ASSERT_TRUE(doc.OnSaveDocument(File("ch3d.plk")));
  }
  int answer = IDNO;
  std::vector<std::string> questions;
  bool shownAtTheEnd = false;
  answer_ = [&](const std::string& text, unsigned type) {
    if (text.rfind(kInterruptQuestion, 0) == 0) {
      questions.push_back(text);
      return answer;
    }
    if (text.rfind("End of calculation", 0) == 0 || text.rfind("Calculation interrupted", 0) == 0)
      shownAtTheEnd = frame().isVisible();
    return DefaultAnswer(type);
  };
  Start({"ch3d.plk"});
  const BlockWatch watch(frame().windowHandle());
  bool blockedWhileShown = true;
  const auto pressClose = [&](QWidget*) {
    blockedWhileShown = watch.blocked;
    // What the window system delivers for the close button of a window that
    // no modal window blocks.
    QCloseEvent close;
    QApplication::sendEvent(frame().windowHandle(), &close);
  };

  WhenProgressShown(pressClose);
  Command(ID_CALCULUS_REBUILD);
  EXPECT_FALSE(blockedWhileShown);
  ASSERT_EQ(questions.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_NE(questions[0].find("closes once the calculation has stopped"), std::string::npos) << questions[0];
  EXPECT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_TRUE(frame().isVisible());

  answer = IDYES;
  messages_.clear();
  shownAtTheEnd = false;
  WhenProgressShown(pressClose);
  Command(ID_CALCULUS_REBUILD);
  EXPECT_FALSE(blockedWhileShown);
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(EndMessages(), 0u) << ::testing::PrintToString(messages_);
  EXPECT_TRUE(Said("Calculation interrupted")) << ::testing::PrintToString(messages_);
  EXPECT_TRUE(shownAtTheEnd);  // the window waited for the calculation to stop
  EXPECT_FALSE(frame().isVisible());
}

// Setup Vibrational Pattern, where no point group is remembered: OK with no
// group chosen says to choose one (with an icon), not "Wrong group name ''";
// a wavenumber that is not a number is reported under a heading that names
// the wavenumbers. The dialog stays open with what was typed.
TEST_F(UserSession, ThePatternDialogNamesTheFieldAtFault) {
  std::vector<unsigned> types;
  answer_ = [&types](const std::string&, unsigned type) {
    types.push_back(type);
    return DefaultAnswer(type);
  };
  Start({});
  Command(ID_MODEL_NEW_PATTERN, [&](QWidget* dialog) {
    auto* group = Child<QComboBox>(dialog, "group");
    EXPECT_EQ(group->currentIndex(), -1);
    SetText(dialog, "maxWavenumber", "3500");
    SetText(dialog, "separation", "300");
    SetText(dialog, "frequencies", "1300|abc");
    SetText(dialog, "representations", "1|3");
    SetText(dialog, "nuclearWeights", "4|4|4");
    ClickOk(dialog);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              "No point group is chosen. Choose the point group of the molecule in the list \"Point Group\".");
    EXPECT_EQ(types[0] & MB_ICONMASK, static_cast<unsigned>(MB_ICONEXCLAMATION));
    EXPECT_TRUE(dialog->isVisible());

    group->setCurrentText("C3v");
    ClickOk(dialog);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].substr(0, messages_[1].find('\n')), "Wrong wavenumbers of VibrMods: '1300|abc'");
    EXPECT_NE(messages_[1].find("The wavenumber 'abc' of mode 2"), std::string::npos) << messages_[1];
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(uitest::Text(dialog, "frequencies"), "1300|abc");
    static_cast<QDialog*>(dialog)->reject();
  });
  EXPECT_EQ(document().m_pattern.m_bDefined, 0);
}

// Tools > Tables > Build Particular > K: fields the build cannot read are
// refused before anything runs, and the dialog stays open with them.
TEST_F(UserSession, BuildParticularKeepsItsDialogOpenOnBadFields) {
  Start({});
  bool progressShown = false;
  Command(ID_TABLES_K, [&](QWidget* dialog) {
    Child<QComboBox>(dialog, "group")->setCurrentText("C3v");
    for (const char* typed : {"", "4|4|x|10|0", "4|4|10|10|0|1"}) {
      SetText(dialog, "parameters", typed);
      ClickOk(dialog);
      EXPECT_TRUE(dialog->isVisible()) << typed;
      EXPECT_EQ(Child<QLineEdit>(dialog, "parameters")->text(), typed);
      EXPECT_EQ(messages_.size(), 1u) << typed;
      if (!messages_.empty()) EXPECT_NE(messages_.back().find("'" + std::string(typed) + "'"), std::string::npos);
      messages_.clear();
    }
    SetText(dialog, "parameters", "4|4|10|10|0");
    WhenProgressShown([&](QWidget*) { progressShown = true; });
    ClickOk(dialog);
    EXPECT_FALSE(dialog->isVisible());
  });
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(fs::exists(File("tables/K_C3v.tbl"))) << ::testing::PrintToString(messages_);
}

// A report that is a file of the project is refused in the fit dialogs: a
// message names the file, the dialog stays open and nothing is written. So
// is one that a Yes to "another directory than the project directory"
// moves onto a file of the project.
TEST_F(UserSession, TheFitDialogsRefuseAReportThatIsAFileOfTheProject) {
  Start({});  // a question answered Yes: into the project directory
  ASSERT_NO_FATAL_FAILURE(OpenCalculatedExample());
  fs::create_symlink("ch3d.plk", File("link.out"));
  fs::create_directories(File("elsewhere"));
  const std::vector<std::string> kept = {"Ground_Dyad.exp", "ch3d.plk", "Dyad.par", "Ground_Dyad.prd"};
  std::map<std::string, std::string> before;
  for (const std::string& name : kept) before[name] = ReadText(File(name));

  struct Case {
    int command;
    std::string chosen, named;
  };
  const std::vector<Case> cases = {
      {ID_FIT_POSITIONS, File("Ground_Dyad.exp"), "is the observed lines of transition Ground_Dyad"},
      {ID_FIT_POSITIONS, File("link.out"), "is the project file"},
      {ID_FIT_POSITIONS, File("elsewhere/Dyad.par"), "is the parameter file of polyad Ground"},
      {ID_FIT_INTENSITIES, File("Ground_Dyad.prd"), "is the line predictions of transition Ground_Dyad"},
  };
  for (const Case& c : cases) {
    messages_.clear();
    bool stayedOpen = false;
    Command(c.command, [&](QWidget* dialog) {
      const FileChooser previous = SetFileChooser([&c](const FileRequest&) { return c.chosen; });
      Child<QPushButton>(dialog, "fileSaveAs")->click();
      SetFileChooser(previous);
      stayedOpen = dialog->isVisible();
      static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_TRUE(stayedOpen) << c.chosen;
    ASSERT_FALSE(messages_.empty()) << c.chosen;
    EXPECT_NE(messages_.back().find(c.named), std::string::npos) << c.chosen << "\n" << messages_.back();
    EXPECT_EQ(std::count_if(messages_.begin(), messages_.end(),
                            [](const std::string& m) { return m.find("End of calculation") != std::string::npos; }),
              0)
        << c.chosen;
  }
  for (const std::string& name : kept) EXPECT_EQ(ReadText(File(name)), before[name]) << name;
  EXPECT_TRUE(fs::is_symlink(File("link.out")));
  EXPECT_FALSE(fs::exists(File("elsewhere/Dyad.par")));
  EXPECT_FALSE(fs::exists(File("current.par")));
}

// A fit's report into a FIFO whose reader closes it at once (a viewer that
// ended, say): both fits run to their end, a message names the broken pipe,
// and the program goes on, with no temporary or lock file left.
TEST_F(UserSession, AFitReportIntoAPipeWhoseReaderClosedItNamesTheBrokenPipe) {
  Start({});
  ASSERT_NO_FATAL_FAILURE(OpenCalculatedExample());
  const std::string fifo = File("report.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The user says Yes to writing into the FIFO that "already exists".
  answer_ = [](const std::string& text, unsigned type) {
    return text.find(" already exists.") != std::string::npos ? IDYES : DefaultAnswer(type);
  };
  for (const int command : {ID_FIT_POSITIONS, ID_FIT_INTENSITIES}) {
    SCOPED_TRACE(command);
    // The reader: it opens the FIFO once the fit does, and closes it.
    std::thread reader([&fifo] {
      const int descriptor = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor >= 0) close(descriptor);
    });
    messages_.clear();
    Command(command, [&fifo](QWidget* dialog) {
      Child<QComboBox>(dialog, "task")->setCurrentText("Statistical Estimates");
      const FileChooser previous = SetFileChooser([&fifo](const FileRequest&) { return fifo; });
      Child<QPushButton>(dialog, "fileSaveAs")->click();
      SetFileChooser(previous);
      if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
    });
    reader.join();
    const std::string broken = "Not able to write the report '" + fifo + "' in the folder '" +
                               fs::path(fifo).parent_path().string() +
                               "': the program reading it through the pipe closed the pipe before it was whole (a "
                               "broken pipe).";
    EXPECT_EQ(std::count_if(messages_.begin(), messages_.end(),
                            [&](const std::string& m) { return m.rfind(broken, 0) == 0; }),
              1)
        << ::testing::PrintToString(messages_);
    for (const auto& entry : fs::directory_iterator(folder_))
      EXPECT_EQ(entry.path().filename().string().find(".pelk-tmp-"), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(File("pelk.lock")));
  }
}

// A console fit of the project `project` in `folder`, started as a user
// starts pelk, that holds the folder: its report is a FIFO that no one
// reads. Its process id, or -1.
pid_t StartHoldingFit(const std::string& folder, const std::string& project, const std::string& home) {
  const std::string fifo = folder + "hold.fifo";
  if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
  const std::string program = std::string(std::getenv("PELK_BIN")) + "/pelk";
  const tooltest::UserEnvironmentBlock environment(home);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    const char* args[] = {program.c_str(), "--fit", project.c_str(), "--task",    "estimates",
                          "--jmax",        "10",    "--report",      "hold.fifo", nullptr};
    if (!freopen((folder + "holder.log").c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
    execve(program.c_str(), const_cast<char* const*>(args), environment.data());
    _exit(127);
  }
  return child;
}

// While another process holds the project's folder (a fit of another
// project there, a copy of its file that shares its files), the desktop's
// Calculus and Fit commands, Clean Up, Fit > Statistics, File > Save and
// Save As into that folder are refused at once with a message that says
// the folder is in use and names the holder, and write nothing; once it has
// ended (here killed) they run.
TEST_F(UserSession, CommandsAreRefusedWhileAnotherProcessHoldsTheProject) {
  Start({});
  ASSERT_NO_FATAL_FAILURE(OpenCalculatedExample());
  fs::copy_file(File("ch3d.plk"), File("variant.plk"));
  // A Build now has predictions to write.
  fs::remove(File("Ground_Dyad.prd"));
  const pid_t holder = StartHoldingFit(folder_, "variant.plk", config_.str());
  ASSERT_GT(holder, 0);
  // Ended (killed) whatever happens.
  tooltest::KilledAtEnd ended(holder);
  const std::string holderText = FormatString("pelk (process %d) running --fit variant.plk", static_cast<int>(holder));
  // The fit has read the project once it says what it fits.
  for (int i = 0; i < 600; ++i) {
    if (ReadText(File("pelk.lock")).find(holderText) != std::string::npos &&
        ReadText(File("holder.log")).find("Position fit of") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(ReadText(File("pelk.lock")).find(holderText), std::string::npos) << ReadText(File("holder.log"));
  // The folder is in use, by a run of another project there.
  const std::string refusal = "The folder '" + File("") + "' of the project '" + File("ch3d.plk") +
                              "' is in use by another process: " + holderText;
  const std::string project = ReadText(File("ch3d.plk"));

  messages_.clear();
  Command(ID_CALCULUS_BUILD);
  EXPECT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_.front().rfind(refusal, 0), 0u) << messages_.front();
  EXPECT_FALSE(fs::exists(File("Ground_Dyad.prd")));

  // Fit > Positions and Fit > Intensities, Save Report As: refused, the
  // dialog open, no report and no working file written.
  const struct {
    int command;
    const char* report;
    const char* workingFile;
  } fits[] = {{ID_FIT_POSITIONS, "fit.out", "current.par"},
              {ID_FIT_INTENSITIES, "intensities.out", "Ground_Dyad.fit.tir"}};
  for (const auto& fit : fits) {
    SCOPED_TRACE(fit.report);
    messages_.clear();
    bool stayedOpen = false;
    Command(fit.command, [&](QWidget* dialog) {
      const FileChooser previous = SetFileChooser([this, &fit](const FileRequest&) { return File(fit.report); });
      Child<QPushButton>(dialog, "fileSaveAs")->click();
      SetFileChooser(previous);
      stayedOpen = dialog->isVisible();
      static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_TRUE(stayedOpen);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back().rfind(refusal, 0), 0u) << messages_.back();
    EXPECT_FALSE(fs::exists(File(fit.report)));
    EXPECT_FALSE(fs::exists(File(fit.workingFile)));
    EXPECT_EQ(ReadText(File("ch3d.plk")), project);
    EXPECT_FALSE(document().IsModified());  // the dialog's settings were not taken
  }

  // Edit > Clean Up, answered Yes: no result file deleted.
  messages_.clear();
  Command(ID_EDIT_CLEAR_ALL);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().rfind(refusal, 0), 0u) << messages_.back();
  EXPECT_TRUE(fs::exists(File("Dyad.egn")));

  // Fit > Statistics of the statistics a fit left: no report written.
  const std::vector<double> values = {1.0}, R = {1.0};
  const std::vector<std::int32_t> numbers = {0};
  ASSERT_EQ(WriteFitStatistics(File("statist.fit"), 1, values, numbers, R, 1.0, 1.0), 1);
  messages_.clear();
  {
    const FileChooser previous = SetFileChooser([this](const FileRequest&) { return File("fiterror.out"); });
    Command(ID_FIT_STATISTICS);
    SetFileChooser(previous);
  }
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back().rfind(refusal, 0), 0u) << messages_.back();
  EXPECT_FALSE(fs::exists(File("fiterror.out")));

  // File > Save of an edited project: not saved, and says why.
  document().m_strComments += " edited";
  document().SetModifiedFlag();
  messages_.clear();
  Command(ID_FILE_SAVE);
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_.front().rfind("The project was not saved.\n" + refusal, 0), 0u) << messages_.front();
  EXPECT_EQ(ReadText(File("ch3d.plk")), project);
  EXPECT_TRUE(document().IsModified());

  // File > Save As onto the copy in that folder, a file that exists:
  // refused, naming the folder and the holder, before any question whether
  // to replace it; the holder's lock file stays its own.
  const std::string variant = ReadText(File("variant.plk"));
  messages_.clear();
  {
    const FileChooser previous = SetFileChooser([this](const FileRequest&) { return File("variant.plk"); });
    Command(ID_FILE_SAVE_AS);
    SetFileChooser(previous);
  }
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_.front().rfind("The project was not saved.\nThe folder '" + File("") + "' of the project '" +
                                        File("variant.plk") + "' is in use by another process: " + holderText,
                                    0),
            0u)
      << messages_.front();
  EXPECT_EQ(ReadText(File("variant.plk")), variant);
  EXPECT_EQ(frame().ActiveChild()->Document().m_strProjectPath, File("ch3d.plk"));
  EXPECT_NE(ReadText(File("pelk.lock")).find(holderText), std::string::npos);

  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  ended.Reaped();
  messages_.clear();
  Command(ID_CALCULUS_BUILD);
  EXPECT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_TRUE(fs::exists(File("Ground_Dyad.prd")));
}

// A console table build of the default tables in `folder` ("pelk
// --build-tables", started as a user starts it), stopped (SIGSTOP) while it
// holds the tables folder. Its process id, or -1 when it could not be
// caught holding it.
pid_t StoppedTableBuild(const std::string& folder, const std::string& home) {
  const std::string program = std::string(std::getenv("PELK_BIN")) + "/pelk";
  const tooltest::UserEnvironmentBlock environment(home);
  for (int attempt = 0; attempt < 20; ++attempt) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      const char* args[] = {program.c_str(), "--build-tables", nullptr};
      if (!freopen((folder + "tables.log").c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
      execve(program.c_str(), const_cast<char* const*>(args), environment.data());
      _exit(127);
    }
    const std::string holderText = FormatString("(process %d) running --build-tables", static_cast<int>(child));
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (ReadText(folder + "tables/pelk.lock").find(holderText) == std::string::npos) continue;
      kill(child, SIGSTOP);
      if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) break;  // it ended first
      if (ReadText(folder + "tables/pelk.lock").find(holderText) != std::string::npos) return child;
      kill(child, SIGCONT);  // stopped after it gave the folder back
      waitpid(child, &status, 0);
      break;
    }
  }
  return -1;
}

// While a console table build holds the tables folder, Tools > Tables >
// Build Default and Build Particular are refused at once with a message
// that names it, and write nothing; once it has ended they build.
TEST_F(UserSession, TableCommandsAreRefusedWhileAnotherProcessBuildsTables) {
  Start({});
  const pid_t holder = StoppedTableBuild(folder_, config_.str());
  ASSERT_GT(holder, 0) << ReadText(File("tables.log"));
  tooltest::KilledAtEnd ended(holder);
  const auto tables = [this] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(File("tables")))
      if (entry.is_regular_file() && entry.path().filename() != "pelk.lock")
        files[entry.path().filename().string()] =
            std::to_string(fs::file_size(entry.path())) + " " +
            std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    return files;
  };
  const std::map<std::string, std::string> before = tables();
  const std::string refusal = FormatString(
      "The tables folder '%stables/' is in use by another process: pelk (process %d) running --build-tables",
      folder_.c_str(), static_cast<int>(holder));

  Command(ID_BUILD_DEFAULT_J25);
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_[0].rfind(refusal, 0), 0u) << messages_[0];
  messages_.clear();
  Command(ID_TABLES_K, [](QWidget* dialog) {
    Child<QComboBox>(dialog, "group")->setCurrentText("C3v");
    SetText(dialog, "parameters", "4|4|10|10|0");
    ClickOk(dialog);
  });
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_[0].rfind(refusal, 0), 0u) << messages_[0];
  EXPECT_EQ(tables(), before);

  kill(holder, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  ended.Reaped();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(File("tables.log"));
  messages_.clear();
  Command(ID_BUILD_DEFAULT_J25);
  EXPECT_EQ(messages_, std::vector<std::string>{"End of calculation"});
}

}  // namespace
