// The bundled example, calculated by the shipped console program, in the
// main window: dialogs check their fields when OK is pressed, before any
// file chooser opens, and keep what was typed; the Options dialog refuses
// what its help refuses, and Build says where to change an option it
// cannot use; every message box can be read whole, resized, selected and
// copied; the About box, the fit reports, the help and the project file
// name one version; Save As into another folder takes the statuses of the
// files there and says what stays behind and what it takes over, and never
// takes the place of another open project; Level Info clears its answer
// when the choice changes; and the lists of transitions number the polyads
// as the diagram does.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "arith/j_max_limit.h"
#include "fit/parameter_errors.h"
#include "main_window_session.h"
#include "platform/recording_sink.h"
#include "project/model_damage.h"
#include "ui/command_ids.h"
#include "ui/dialog_f.h"
#include "ui/file_dialogs.h"

namespace {

namespace fs = std::filesystem;
using uitest::Click;
using uitest::ClickOk;
using uitest::ReadText;
using uitest::SetText;
using uitest::Text;

class CalculatedExample : public uitest::MainWindowSession {
 protected:
  std::string Choose(const FileRequest&) override { return chosen_; }

  // A copy of the example's project as `name`, changed by `change` as an
  // earlier version (or another program) may have left it.
  void ChangedProject(const std::string& name, const std::function<void(CPELKDoc&)>& change) {
    CPELKDoc doc;
    ScopedRecordingSink quiet;
    ASSERT_TRUE(doc.LoadForReading(File("ch3d.plk")));
    change(doc);
    ASSERT_TRUE(doc.OnSaveDocument(File(name)));
  }

  // Types `text` into the field `field` of a dialog and presses `button`:
  // refused with `message`, no file chooser asked, the dialog open and the
  // text kept.
  void RefusedBeforeAnyChooser(QWidget* dialog, const char* field, const QString& text, const char* button,
                               const std::string& message) {
    SCOPED_TRACE(dialog->windowTitle().toStdString() + " " + field + " " + button);
    const size_t asked = asked_.size();
    messages_.clear();
    SetText(dialog, field, text);
    Click(dialog, button);
    EXPECT_EQ(messages_, std::vector<std::string>{message});
    EXPECT_EQ(asked_.size(), asked) << "a file chooser opened first";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Text(dialog, field), text);
  }

  std::string chosen_;  // what the choosers answer
};

TEST_F(CalculatedExample, FieldsAreCheckedBeforeAnyFileChooserOpens) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  Start({"ch3d.plk"});
  messages_.clear();
  // The fits: "OK(fit, save report)" asks for the report when the project
  // has none yet; "Save Report As" always does.
  for (int command : {ID_FIT_POSITIONS, ID_FIT_INTENSITIES}) {
    Command(command, [this](QWidget* dialog) {
      EXPECT_TRUE(static_cast<CDialogF*>(dialog)->Path().empty());
      RefusedBeforeAnyChooser(dialog, "jMax", "ten", "fileSave", "Please enter an integer.");
      RefusedBeforeAnyChooser(dialog, "jMax", "ten", "fileSaveAs", "Please enter an integer.");
      SetText(dialog, "jMax", "10");
      RefusedBeforeAnyChooser(dialog, "convergence", "1e-3x", "fileSaveAs", "Please enter a number.");
      static_cast<QDialog*>(dialog)->reject();
    });
  }

  // Fit > Statistics after a fit: the report's file first, then the limit
  // for undetermined parameters, checked before the two parameter files
  // are asked for.
  const double values[] = {5.25}, R[] = {0.01};
  const std::int32_t numbers[] = {2};
  ASSERT_EQ(WriteFitStatistics(File("statist.fit"), 1, values, numbers, R, 1.0, 10.0), 1);
  WriteCurrentPar({2}, {5.25});
  chosen_ = File("fiterror.out");
  asked_.clear();
  Command(ID_FIT_STATISTICS, [this](QWidget* dialog) {
    EXPECT_EQ(asked_, std::vector<std::string>{"out"});
    RefusedBeforeAnyChooser(dialog, "threshold", "five", "ok", "Please enter a number.");
    static_cast<QDialog*>(dialog)->reject();
  });
  EXPECT_TRUE(Said("End of calculation"));

  // Tools > Rewrite binary in ASCII of a matrix-element file: its J range
  // before the listing's file.
  chosen_ = File("Dyad.mte");
  asked_.clear();
  Command(ID_TOOLS_REWRITE_BINARY, [this](QWidget* dialog) {
    RefusedBeforeAnyChooser(dialog, "jUpMin", "0.5", "fileSave", "Please enter an integer.");
    RefusedBeforeAnyChooser(dialog, "jUpMax", "", "fileSaveAs", "Please enter an integer.");
    static_cast<QDialog*>(dialog)->reject();
  });
}

TEST_F(CalculatedExample, OptionsRefuseWhatTheHelpRefusesAndBuildSaysWhereToChangeThem) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  Start({"ch3d.plk"});
  Command(ID_CALCULUS_OPTIONS, [this](QWidget* dialog) {
    for (const auto& [field, text, message] :
         {std::tuple{"partitionFunction", "0", "Please enter a number above 0, at most 1000000000000."},
          std::tuple{"temperature", "0", "Please enter a number above 0, at most 1000000000000."},
          std::tuple{"principalComponents", "-1", "Please enter an integer of 0 or more."}}) {
      messages_.clear();
      SetText(dialog, field, text);
      ClickOk(dialog);
      EXPECT_EQ(messages_, std::vector<std::string>{message}) << field;
      EXPECT_TRUE(dialog->isVisible()) << field;
      SetText(dialog, field, field == std::string("principalComponents") ? "0" : "300");
    }
    static_cast<QDialog*>(dialog)->reject();
  });

  // A project whose partition function is 0 (from an earlier version).
  ChangedProject("q0.plk", [](CPELKDoc& doc) {
    doc.m_dPartitionFunction = 0.0;
    for (auto& transition : doc.m_transitions) transition->m_nStatus = 2;
  });
  const tooltest::RunResult run = Pelk({"--build", "q0.plk"});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.output.find("Input error partition function 0: it must be above 0; set it in Calculus > Options"),
            std::string::npos)
      << run.output;
}

// Watches for the program's message boxes while a command runs: `inspect`
// gets the one whose text holds `wanted`, which is then closed; the others
// are answered Yes (or OK).
class BoxWatch {
 public:
  BoxWatch(QString wanted, std::function<void(QMessageBox*)> inspect)
      : wanted_(std::move(wanted)), inspect_(std::move(inspect)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) continue;
        texts.push_back(box->text().toStdString());
        if (box->text().contains(wanted_)) {
          inspect_(box);
          box->reject();
        } else if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
          yes->click();
        } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
          ok->click();
        } else {
          box->reject();
        }
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> texts;

 private:
  QString wanted_;
  std::function<void(QMessageBox*)> inspect_;
  QTimer timer_;
};

// Whether every line of a message box's text can be read: none is cut, a
// command line is on one line, what does not fit scrolls into view, and
// the box fits on the screen. Then Ctrl+C copies the whole text, or the
// selection.
void ExpectReadableAndCopyable(QMessageBox* box) {
  auto* view = box->findChild<QTextEdit*>("messageText");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  EXPECT_EQ(view->toPlainText(), box->text());
  const QRect screen = box->screen()->availableGeometry();
  EXPECT_LE(box->frameGeometry().width(), screen.width());
  EXPECT_LE(box->frameGeometry().height(), screen.height());
  const QSizeF document = view->document()->size();
  const QSize shown = view->viewport()->size();
  EXPECT_LE(document.width() - shown.width(), view->horizontalScrollBar()->maximum() + 1);
  EXPECT_LE(document.height() - shown.height(), view->verticalScrollBar()->maximum() + 1);
  QTextBlock command;
  for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
    if (block.text().contains("pelk --build-tables")) command = block;
  ASSERT_TRUE(command.isValid());
  EXPECT_EQ(command.layout()->lineCount(), 1);
  EXPECT_LT(box->minimumWidth(), box->maximumWidth());  // it can be resized
  EXPECT_LT(box->minimumHeight(), box->maximumHeight());
  EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByKeyboard);

  const auto copy = [](QWidget* to) {
    QApplication::clipboard()->clear();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(to, &key);
    return QApplication::clipboard()->text();
  };
  // Ctrl+C where the box has its focus (on its button).
  QWidget* focus = box->focusWidget() != nullptr ? box->focusWidget() : box;
  EXPECT_EQ(copy(focus).toStdString(), box->text().toStdString());
  QTextCursor line(command);
  line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  view->setTextCursor(line);
  view->setFocus();
  EXPECT_EQ(copy(view).toStdString(), command.text().toStdString());
}

class InsufficientTables : public CalculatedExample {
 protected:
  // Build, in the program's own message boxes, of the example calculated
  // in the folder `name` with polyads beyond the J of its tables: the
  // message that says so can be read whole and copied.
  void BuildBeyondTheTables(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample(name));
    ChangedProject("j40.plk", [](CPELKDoc& doc) {
      for (auto& polyad : doc.m_polyads) {
        polyad->m_nJMax = 40;
        polyad->m_nStatus = 1;
      }
    });
    bool seen = false;
    BoxWatch watch("Insufficient KSymbols table", [&seen](QMessageBox* box) {
      seen = true;
      ExpectReadableAndCopyable(box);
    });
    Start({"j40.plk"}, true);
    Command(ID_CALCULUS_BUILD);
    EXPECT_TRUE(seen) << ::testing::PrintToString(watch.texts);
  }
};

TEST_F(InsufficientTables, TheMessageCanBeReadWholeAndCopied) { BuildBeyondTheTables("example"); }

// The folder's path makes the command line in the message wider than the
// screen.
TEST_F(InsufficientTables, AMessageWiderThanTheScreenCanBeReadWholeAndCopied) {
  BuildBeyondTheTables(
      "analysis of the nu3 and nu6 bands of CH3D, with a rather long folder name/and a second level of folders below "
      "it");
}

// The version in each place that names it.
std::string VersionIn(const std::string& text, const char* pattern) {
  const QRegularExpressionMatch match = QRegularExpression(pattern).match(QString::fromStdString(text));
  return match.hasMatch() ? match.captured(1).toStdString() : "(none in: " + text.substr(0, 80) + ")";
}

TEST_F(CalculatedExample, TheAboutBoxTheFitReportsAndTheProjectFileNameOneVersion) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  const tooltest::RunResult positions = Pelk({"--fit", "ch3d.plk", "--task", "estimates"});
  ASSERT_EQ(positions.exit_code, 0) << positions.output;
  const tooltest::RunResult intensities = Pelk({"--fit", "ch3d.plk", "--intensities", "--task", "estimates"});
  ASSERT_EQ(intensities.exit_code, 0) << intensities.output;
  Start({"ch3d.plk"});
  std::string about, version;
  Command(ID_APP_ABOUT, [&](QWidget* dialog) {
    about = dialog->findChild<QLabel*>("program")->text().toStdString();
    version = dialog->findChild<QLabel*>("version")->text().toStdString();
    static_cast<QDialog*>(dialog)->accept();
  });
  const std::string named = VersionIn(about, "PELK ([0-9.]+)");
  EXPECT_EQ(VersionIn(version, "^Version ([0-9.]+),"), named);
  EXPECT_EQ(VersionIn(frame().Action(ID_APP_ABOUT)->text().toStdString(), "About Pelk ([0-9.]+) "), named);
  EXPECT_EQ(VersionIn(uitest::ReadText(File("ch3d.out")), "^Pelk ([0-9.]+) position fit report\\."), named);
  EXPECT_EQ(VersionIn(uitest::ReadText(File("ch3d_int.out")), "^Pelk ([0-9.]+) intensity fit report\\."), named);
  // The project file's header: "PELK", the version, the layout's date.
  EXPECT_EQ(VersionIn(uitest::ReadText(File("ch3d.plk")), "PELK([0-9]+\\.[0-9]+)\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}"),
            named);
  // The help window of Help Topics, and every version any help page names.
  Command(ID_HELP_FINDER);
  QTextBrowser* help = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* text = window->findChild<QTextBrowser*>("helpText"); text != nullptr && window->isVisible()) help = text;
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(VersionIn(help->toPlainText().toStdString(), "PELK ([0-9.]+) help"), named);
  help->window()->close();
  size_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(std::getenv("PELK_BIN")) + "/Help")) {
    if (entry.path().extension() != ".htm") continue;
    ++pages;
    const QString text = QString::fromStdString(uitest::ReadText(entry.path().string()));
    const QRegularExpression versionNamed("\\bpelk\\s+v?([0-9]+\\.[0-9]+)", QRegularExpression::CaseInsensitiveOption);
    for (auto match = versionNamed.globalMatch(text); match.hasNext();)
      EXPECT_EQ(match.next().captured(1).toStdString(), named) << entry.path();
  }
  EXPECT_GT(pages, 20u);
}

// Gives the operators `values` (number from 1, value) of the parameter file
// at `path` the freedom flag `freedom`, as a user edits the file after the
// calculation of the project at `project` (dated after it, as the project
// knows its files by their times).
void EditParameters(const std::string& path, const std::string& project, const std::map<int, double>& values,
                    int freedom) {
  std::ifstream in(path);
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    int number = 0;
    std::string next;  // an operator's line goes on with its order, a tree's with "V("
    if (line.size() > 6 && line[0] != '>' && (fields >> number >> next) && std::isdigit(next[0]) &&
        values.count(number) != 0) {
      const std::size_t value = line.find_last_of(' ');
      const std::size_t flag = line.find_last_not_of(' ', value);
      line = line.substr(0, flag) + FormatString("%d   %.10E", freedom, values.at(number));
    }
    out << line << "\n";
  }
  std::ofstream(path) << out.str();
  fs::last_write_time(path, fs::last_write_time(project) + std::chrono::seconds(2));
}

// Fit > Statistics after the console fits of the example, each fit run as a
// user runs it: the statistics are reported only when they are those of the
// fit whose values current.par holds, and the closing message names that
// fit; otherwise a refusal says why and nothing is written. A task that
// writes no statistics leaves none of an earlier fit, and those of the
// intensity fit's Advanced Fit (Del) give every parameter its error.
TEST_F(CalculatedExample, FitStatisticsReportOnlyTheFitWhoseValuesCurrentParHolds) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  const std::vector<std::string> settings = {"--jmax", "10", "--iterations", "20", "--convergence", "1e-10"};
  const std::string current = File("current.par");
  struct Case {
    const char* name;
    std::function<void()> before;  // what the user changes first
    std::vector<std::string> fit;  // the options of the console fit run then, none: no fit
    std::string said;              // in the last message
    bool reported;                 // the error report written
  };
  const std::vector<Case> cases = {
      {"simple fit",
       [&] {
         EditParameters(File("Dyad.par"), File("ch3d.plk"), {{1, 3.27}, {14, 1300.3}, {20, 1160.8}}, 2);
       },
       {"--task", "simple"},
       "The errors are those of the position fit whose values current.par ('" + current +
           "') holds: 3 fitted parameters, standard deviation 0.87",
       true},
      {"current.par of the starting values",
       [&] { fs::copy_file(File("parametr.bak"), current, fs::copy_options::overwrite_existing); },
       {},
       "is not that of the fit whose values current.par ('" + current + "') holds: parameter 1 is 3.27999",
       false},
      {"current.par removed",
       [&] { fs::remove(current); },
       {},
       "cannot be told to belong to a fit: current.par ('" + current + "')",
       false},
      {"advanced fit (add)",
       [&] {
         EditParameters(File("Dyad.par"), File("ch3d.plk"), {{2, 0.665}, {17, 0.0}}, 3);
       },
       {"--task", "add"},
       "The errors are those of the position fit whose values current.par ('" + current +
           "') holds: 4 fitted parameters",
       true},
      {"advanced fit (del)", {}, {"--task", "delete"}, "No fit has written its statistics yet", false},
      {"intensity advanced fit (del)",
       [&] {
         // The Hamiltonian back at its stated values.
         EditParameters(File("Dyad.par"), File("ch3d.plk"), {{1, 3.28}, {2, 0.66}, {14, 1300}, {17, 0}, {20, 1161}}, 1);
         EditParameters(File("Ground_Dyad.par"), File("ch3d.plk"), {{1, 0.09}, {2, 0.055}}, 2);
       },
       {"--intensities", "--task", "delete"},
       "The errors are those of the intensity fit whose values current.par ('" + current +
           "') holds: 2 fitted parameters, standard deviation 0.98",
       true},
  };
  Start({"ch3d.plk"});
  chosen_ = File("fiterror.out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    if (!c.fit.empty()) {
      std::vector<std::string> args = {"--fit", "ch3d.plk"};
      args.insert(args.end(), c.fit.begin(), c.fit.end());
      args.insert(args.end(), settings.begin(), settings.end());
      const tooltest::RunResult run = Pelk(args);
      ASSERT_EQ(run.exit_code, 0) << run.output;
    }
    fs::remove(File("fiterror.out"));
    messages_.clear();
    uitest::ModalRejecter threshold;
    Command(ID_FIT_STATISTICS);
    ASSERT_FALSE(messages_.empty());
    EXPECT_NE(messages_.back().find(c.said), std::string::npos) << messages_.back();
    EXPECT_EQ(fs::exists(File("fiterror.out")), c.reported);
    EXPECT_EQ(threshold.Rejected(), c.reported ? 1 : 0);
  }
  // The intensity fit's deletion: each parameter with its error, none
  // undefined.
  const std::string report = uitest::ReadText(File("fiterror.out"));
  EXPECT_NE(report.find(" NumberVarParm=2 "), std::string::npos) << report;
  EXPECT_EQ(report.find("Undefined"), std::string::npos) << report;
}

// The names of the regular files in `folder`.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}

// File > Save As into another folder writes the project file alone. The
// project then works on the files of that folder, which holds none: nothing
// is calculated there, also for the project file written there (the
// console's check of it asks for no parameter file), and Verify Status asks
// no "Rebuild All ?" that would start the parameter files from zeros. One
// message names the files left behind and says how to bring the values
// along; done as it says, Build there gives the levels of the old folder.
TEST_F(CalculatedExample, SaveAsIntoAnotherFolderTakesItsFilesAndSaysWhatStaysBehind) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  const std::string old = folder_;
  const std::set<std::string> oldFiles = FilesIn(old);
  Start({"ch3d.plk"});
  std::vector<std::string> parameterFiles, calculatedFiles;
  for (const auto& polyad : document().m_polyads) {
    ASSERT_EQ(polyad->m_nStatus, 4);
    parameterFiles.push_back(polyad->m_strParFile);
    for (const std::string* file :
         {&polyad->m_strFunFile, &polyad->m_strMteFile, &polyad->m_strEgnFile, &polyad->m_strElvFile})
      calculatedFiles.push_back(*file);
  }
  for (const auto& transition : document().m_transitions) {
    ASSERT_EQ(transition->m_nStatus, 4);
    parameterFiles.push_back(transition->m_strParFile);
    for (const std::string* file : {&transition->m_strMteFile, &transition->m_strTirFile, &transition->m_strPrdFile})
      calculatedFiles.push_back(*file);
  }
  fs::create_directories(work_ / "variant");
  const std::string variant = work_ / "variant/";
  chosen_ = variant + "ch3d.plk";
  messages_.clear();
  Command(ID_FILE_SAVE_AS);
  // The project file, and the mark that tells other programs it is open
  // here.
  EXPECT_EQ(FilesIn(variant), (std::set<std::string>{"ch3d.plk", ".ch3d.plk.pelk-open"}));
  EXPECT_EQ(FilesIn(old), oldFiles);
  for (const auto& polyad : document().m_polyads) EXPECT_EQ(polyad->m_nStatus, 0) << polyad->m_strName;
  for (const auto& transition : document().m_transitions) EXPECT_EQ(transition->m_nStatus, 0) << transition->m_strName;
  EXPECT_FALSE(document().IsModified());
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  const std::string message = messages_.front();
  EXPECT_NE(message.find("stay in '" + old + "'"), std::string::npos) << message;
  for (const auto* files : {&parameterFiles, &calculatedFiles})
    for (const std::string& file : *files) EXPECT_NE(message.find(file), std::string::npos) << file;
  EXPECT_NE(message.find("observed data keep their place: " + old + "Ground_Dyad.exp"), std::string::npos) << message;
  EXPECT_NE(message.find("Verify Status"), std::string::npos) << message;

  folder_ = variant;
  const tooltest::RunResult check = Pelk({"--check", "ch3d.plk"});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  EXPECT_EQ(check.output.find("Not able to open parameter file"), std::string::npos) << check.output;

  messages_.clear();
  Command(ID_CALCULUS_VERIFY_STATUS);
  EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
  for (const auto& polyad : document().m_polyads) EXPECT_EQ(polyad->m_nStatus, 0) << polyad->m_strName;

  // The message's last line copies the parameter files, run as a user runs
  // it; then Verify Status and Build.
  const std::string copy = message.substr(message.rfind('\n') + 1);
  ASSERT_EQ(copy.rfind("cd ", 0), 0u) << copy;
  ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
  for (const std::string& file : parameterFiles)
    EXPECT_EQ(uitest::ReadText(variant + file), uitest::ReadText(old + file)) << file;
  messages_.clear();
  Command(ID_CALCULUS_VERIFY_STATUS);
  EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
  for (const auto& polyad : document().m_polyads) EXPECT_EQ(polyad->m_nStatus, 1) << polyad->m_strName;
  // The observed lines are read in the old folder, where they are.
  answer_ = [](const std::string& text, unsigned type) {
    return text.rfind("You want to save file '", 0) == 0 ? IDNO : DefaultAnswer(type);
  };
  Command(ID_CALCULUS_BUILD);
  EXPECT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);
  for (const std::string& file : parameterFiles)
    EXPECT_EQ(uitest::ReadText(variant + file), uitest::ReadText(old + file)) << file;
  for (const auto& polyad : document().m_polyads)
    EXPECT_EQ(uitest::ReadText(variant + polyad->m_strElvFile), uitest::ReadText(old + polyad->m_strElvFile));
}

// Saved as another name in its own folder, or into a folder that holds its
// files already, the project keeps what it had and nothing is said.
TEST_F(CalculatedExample, SaveAsBesideItsFilesKeepsTheStatuses) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  const std::string copy = "cp -a '" + folder_ + ".' '" + work_ / "with files" + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
  Start({"ch3d.plk"});
  answer_ = [](const std::string& text, unsigned type) {
    return text.find(" already exists.") != std::string::npos ? IDYES : DefaultAnswer(type);
  };
  for (const std::string& path : {File("variant.plk"), work_ / "with files/ch3d.plk"}) {
    chosen_ = path;
    const bool there = fs::exists(path);
    messages_.clear();
    Command(ID_FILE_SAVE_AS);
    EXPECT_TRUE(fs::exists(path)) << path;
    // Only the question before the copy of the project file there is
    // replaced.
    EXPECT_EQ(messages_, there ? std::vector<std::string>{path + " already exists.\nDo you want to replace it?"}
                               : std::vector<std::string>{})
        << path;
    for (const auto& polyad : document().m_polyads) EXPECT_EQ(polyad->m_nStatus, 4) << path;
    for (const auto& transition : document().m_transitions) EXPECT_EQ(transition->m_nStatus, 4) << path;
  }
}

// The bytes and the modification time of a file: whether it was written.
std::pair<std::string, fs::file_time_type> Written(const std::string& path) {
  return {uitest::ReadText(path), fs::last_write_time(path)};
}

// Save As into a folder with something at its lock file's place, answered
// No at "replace?": the chooser only looks whether another process holds
// that folder. What lies at pelk.lock (a lock file a run left, a hard link
// to a file there) stays as it was, as does every name in the folder.
TEST_F(CalculatedExample, SaveAsAskedAboutAFolderChangesNothingThere) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  const std::string there = work_ / "other/";
  const std::string copy = "cp -a '" + folder_ + ".' '" + there + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
  const std::string lock = there + "pelk.lock";
  const struct {
    const char* name;
    std::function<void()> place;
  } cases[] = {
      {"a lock file a run left", [&] { std::ofstream(lock) << "pelk (process 99999) running --build b.plk\n"; }},
      {"a hard link to a parameter file", [&] { fs::create_hard_link(there + "Dyad.par", lock); }},
  };
  Start({"ch3d.plk"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(lock);
    c.place();
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(there)) names.insert(entry.path().filename().string());
    struct stat before {};
    ASSERT_EQ(lstat(lock.c_str(), &before), 0);
    const auto kept = Written(lock);
    chosen_ = there + "ch3d.plk";
    answer_ = [this](const std::string& text, unsigned type) -> int {
      if (text.find(" already exists.") == std::string::npos) return DefaultAnswer(type);
      chosen_.clear();  // the chooser again: cancelled
      return IDNO;
    };
    messages_.clear();
    Command(ID_FILE_SAVE_AS);
    EXPECT_EQ(messages_, std::vector<std::string>{there + "ch3d.plk already exists.\nDo you want to replace it?"});
    EXPECT_EQ(document().m_strProjectPath, File("ch3d.plk"));
    struct stat after {};
    ASSERT_EQ(lstat(lock.c_str(), &after), 0) << "the file at pelk.lock was removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Written(lock), kept);
    std::set<std::string> namesAfter;
    for (const auto& entry : fs::directory_iterator(there)) namesAfter.insert(entry.path().filename().string());
    EXPECT_EQ(namesAfter, names);
  }
}

// Two projects open in one main window: Save As in the second never takes
// the first one's place, under any name of its file, and is refused before
// any question; the first project's file stays as it was, byte for byte,
// and both windows keep their projects. File > Exit, after No to "Save
// changes", writes neither.
TEST_F(CalculatedExample, SaveAsNeverTakesThePlaceOfAnotherOpenProject) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  fs::create_directories(work_ / "ch4");
  ChangedProject("../ch4/ch4b.plk", [](CPELKDoc& doc) { doc.m_strComments = "the other project"; });
  const std::string first = File("ch3d.plk"), second = work_ / "ch4/ch4b.plk";
  fs::create_symlink(first, work_ / "ch4/link.plk");
  fs::create_hard_link(first, work_ / "ch4/hard.plk");
  const auto kept = Written(first);
  const auto secondKept = Written(second);
  Start({"ch3d.plk", "../ch4/ch4b.plk"});
  ASSERT_EQ(frame().Children().size(), 2u);
  CChildFrame* other = frame().Children().at(1);
  ASSERT_EQ(other->Document().m_strProjectPath, second);
  for (const std::string& target :
       {first, File("./ch3d.plk"), work_ / "ch4/../example/ch3d.plk", work_ / "ch4/link.plk", work_ / "ch4/hard.plk"}) {
    SCOPED_TRACE(target);
    frame().MdiArea()->setActiveSubWindow(other);
    chosen_ = target;
    messages_.clear();
    Command(ID_FILE_SAVE_AS);
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_EQ(messages_[0].rfind("The file '" + target +
                                     "' is the project file of another project open in this "
                                     "program ('" +
                                     first + "')",
                                 0),
              0u)
        << messages_[0];
    EXPECT_EQ(Written(first), kept);
    EXPECT_EQ(other->Document().m_strProjectPath, second);
    EXPECT_EQ(document().m_strProjectPath, first);
    EXPECT_EQ(other->Document().m_strComments, "the other project");
  }
  // Both edited, then File > Exit with No to each "Save changes": nothing
  // is written.
  for (CChildFrame* window : frame().Children()) {
    window->Document().m_strComments += " edited";
    window->Document().SetModifiedFlag();
  }
  messages_.clear();
  answer_ = [](const std::string& text, unsigned type) {
    return text.rfind("Save changes to ", 0) == 0 ? IDNO : DefaultAnswer(type);
  };
  Command(ID_APP_EXIT);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Save changes to ch3d.plk?", "Save changes to ch4b.plk?"}));
  EXPECT_TRUE(frame().Children().empty());
  EXPECT_EQ(Written(first), kept);
  EXPECT_EQ(Written(second), secondKept);
}

// Saved into a folder that holds files by the names of its items' files,
// other than its own (another project's), the project takes them for its
// own: the message names each and what it is taken for, counts those of its
// old folder among the files left behind, and its copy line brings them
// along too. A project never saved before is told the same of the files it
// finds. Files that are copies of its own are not named.
TEST_F(CalculatedExample, SaveAsNamesTheFilesAlreadyThereAndWhatTheyAreTakenFor) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  const std::string old = folder_;
  const std::string there = work_ / "other/";
  const std::string copy = "cp -a '" + old + ".' '" + there + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
  fs::remove(there + "ch3d.plk");
  fs::remove(there + "Dyad.par");
  // Another project's dipole moments and predictions.
  std::ofstream(there + "Ground_Dyad.par", std::ios::app) << "\n";
  std::ofstream(there + "Ground_Dyad.prd", std::ios::app) << "\n";
  const std::string otherParameters = uitest::ReadText(there + "Ground_Dyad.par");
  Start({"ch3d.plk"});
  chosen_ = there + "ch3d.plk";
  messages_.clear();
  Command(ID_FILE_SAVE_AS);
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  const std::string message = messages_.front();
  EXPECT_EQ(uitest::ReadText(there + "Ground_Dyad.par"), otherParameters);
  for (const char* said :
       {"parameter files: Dyad.par, Ground_Dyad.par\n", "calculated files: Ground_Dyad.prd\n",
        "Files by the names of its polyads' and transitions' files were in '",
        "and the project now takes them for its own: Ground_Dyad.par as the "
        "dipole-moment parameter file of transition Ground_Dyad, Ground_Dyad.prd as the line predictions of "
        "transition Ground_Dyad.",
        "(this replaces Ground_Dyad.par there)"})
    EXPECT_NE(message.find(said), std::string::npos) << said << "\n" << message;
  for (const char* unsaid : {"Dyad.mte", "Ground.egn", "Ground_Dyad.tir"})
    EXPECT_EQ(message.find(unsaid), std::string::npos) << unsaid << "\n" << message;
  // The copy line brings both parameter files along.
  const std::string line = message.substr(message.rfind('\n') + 1);
  ASSERT_EQ(line.rfind("cd ", 0), 0u) << line;
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
  for (const char* name : {"Dyad.par", "Ground_Dyad.par"})
    EXPECT_EQ(uitest::ReadText(there + name), uitest::ReadText(old + name)) << name;

  // A project never saved, with the items of the example, saved into the
  // example's folder: every file there is named.
  Command(ID_FILE_NEW);
  CPELKDoc& fresh = frame().Children().at(1)->Document();
  {
    ScopedRecordingSink quiet;
    ASSERT_TRUE(fresh.LoadForReading(old + "ch3d.plk"));
  }
  fresh.m_bOpened = 0;
  fresh.m_strProjectPath.clear();
  fresh.SetModifiedFlag();
  chosen_ = old + "fresh.plk";
  messages_.clear();
  Command(ID_FILE_SAVE_AS);
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  for (const char* said :
       {"Dyad.par as the parameter file of polyad Ground and the parameter file of polyad Dyad",
        "Ground.egn as the eigenvectors of polyad Ground", "Ground_Dyad.prd as the line predictions"})
    EXPECT_NE(messages_.front().find(said), std::string::npos) << said << "\n" << messages_.front();
  for (const char* unsaid : {"stay in", "diagram"})
    EXPECT_EQ(messages_.front().find(unsaid), std::string::npos) << unsaid << "\n" << messages_.front();
}

// Level Info shows the answer of the level it was given for: another
// choice (a block without levels, All J, another polyad, the number again)
// clears it.
TEST_F(CalculatedExample, LevelInfoClearsTheAnswerWhenTheChoiceChanges) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  Start({"ch3d.plk"});
  bool ran = false;
  Command(ID_CALCULUS_LEVEL_INFO, [&](QWidget* dialog) {
    ran = true;
    const auto choose = [dialog](const char* list, int index) {
      auto* combo = uitest::Child<QComboBox>(dialog, list);
      combo->setCurrentIndex(index);
      emit combo->activated(index);
    };
    auto* result = uitest::Child<QPlainTextEdit>(dialog, "result");
    const struct {
      const char* list;
      int index;  // -1: the last
    } choices[] = {{"symmetry", 1}, {"j", -1}, {"polyad", 1}, {"number", 0}};
    for (const auto& choice : choices) {
      SCOPED_TRACE(choice.list);
      // The J = 0 level of A1 symmetry of the ground state: an answer.
      choose("polyad", 0);
      choose("j", 0);
      choose("symmetry", 0);
      choose("number", 0);
      ClickOk(dialog);
      ASSERT_FALSE(result->toPlainText().isEmpty());
      auto* combo = uitest::Child<QComboBox>(dialog, choice.list);
      choose(choice.list, choice.index < 0 ? combo->count() - 1 : choice.index);
      EXPECT_EQ(result->toPlainText().toStdString(), "");
    }
    // A2 symmetry of J = 0 has no level: OK is off.
    choose("polyad", 0);
    choose("j", 0);
    choose("symmetry", 1);
    EXPECT_EQ(uitest::Child<QComboBox>(dialog, "number")->count(), 0);
    static_cast<QDialog*>(dialog)->reject();
  });
  EXPECT_TRUE(ran);
}

// Level Info's file of every level (All J) of a polyad whose J max lies
// above the J its eigenvectors were calculated to (as a project file made
// elsewhere may hold) lists the levels the file holds and says once where
// it stopped and why.
TEST_F(CalculatedExample, LevelInfoAllJStopsAtTheFirstJTheEigenvectorsLack) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  Start({"ch3d.plk"});
  chosen_ = File("levels.out");
  const auto allJ = [this] {
    bool ran = false;
    Command(ID_CALCULUS_LEVEL_INFO, [&ran](QWidget* dialog) {
      ran = true;
      EXPECT_EQ(uitest::Child<QComboBox>(dialog, "polyad")->currentIndex(), 1);
      auto* j = uitest::Child<QComboBox>(dialog, "j");
      j->setCurrentIndex(j->count() - 1);
      emit j->activated(j->count() - 1);
      ClickOk(dialog);
      static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_TRUE(ran);
  };
  allJ();
  EXPECT_EQ(messages_, std::vector<std::string>{"End of calculation"});
  const std::string calculated = ReadText(chosen_);
  ASSERT_NE(calculated.find("Level not found\n"), std::string::npos);

  ASSERT_EQ(document().m_polyads[1]->m_nJMax, 10);
  document().m_polyads[1]->m_nJMax = 12;
  fs::remove(chosen_);
  messages_.clear();
  allJ();
  EXPECT_EQ(messages_,
            std::vector<std::string>{
                "Level Info stopped at J 11: the eigenvector file '" + File("Dyad.egn") +
                "' of polyad 1 holds no block of J 11 (symmetry A1), as when it was calculated to a "
                "smaller J max than the polyad's 12. '" +
                chosen_ + "' lists the levels of J 0 to 10. Calculus > Build calculates the polyad to its J max."});
  EXPECT_EQ(ReadText(chosen_), calculated);
}

// Every list of transitions numbers the polyads from 0, as the diagram and
// the list of polyads do: the example's band joins polyads 0 and 1.
TEST_F(CalculatedExample, TransitionListsNumberThePolyadsAsTheDiagramDoes) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  Start({"ch3d.plk"});
  const auto listed = [this](int command, const char* list) {
    QStringList items;
    Command(command, [&](QWidget* dialog) {
      auto* combo = dialog->findChild<QComboBox*>(list);
      if (combo != nullptr)
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
      static_cast<QDialog*>(dialog)->reject();
    });
    return items.join(", ").toStdString();
  };
  EXPECT_EQ(listed(ID_MODEL_POLYAD_PROPERTIES, "list"), "0 Ground, 1 Dyad");
  EXPECT_EQ(listed(ID_MODEL_TRANSITION_PROPERTIES, "list"), "0 1 Ground_Dyad");
  EXPECT_EQ(listed(ID_MODEL_DELETE_TRANSITION, "list"), "0 1 Ground_Dyad");
  EXPECT_EQ(listed(ID_FIT_INTENSITIES, "transition"), "0 1 Ground_Dyad");
}

// A project whose transition names polyads the project does not have, and
// whose top polyad's number is not its place, as a damaged file holds them:
// the window opens it and names each damaged item once, its name as text,
// with its repair, asking nothing about its files, and draws the rest;
// Build stops with that message without saving the project, and so do the
// commands that compare or delete the items' files; File > Save saves it
// as it is; once both items are deleted, Build runs to its end.
TEST_F(CalculatedExample, DamagedProjectIsToldOnceAndNotSavedByACommand) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  ChangedProject("damaged.plk", [](CPELKDoc& doc) {
    doc.m_polyads[1]->m_nNumber = -7;
    CTransition& band = *doc.m_transitions[0];
    band.m_nLower = std::numeric_limits<std::int32_t>::min();
    band.m_nUpper = std::numeric_limits<std::int32_t>::max();
    band.m_strName =
        "Ground\x1b"
        "Dyad";
  });
  const std::string saved = ReadText(File("damaged.plk"));
  const std::vector<std::string> named = {
      "The polyad 'Dyad' is damaged: it has the number -7 in place 1 of the polyads, whose numbers are their places "
      "(0 the ground polyad). Delete it and the polyads above it (Model > Delete Polyad",
      "The transition 'Ground\\x1BDyad' (lower -2147483648, upper 2147483647) is damaged: the project has no polyad "
      "-2147483648 (its polyads are 0 to 1). Delete it (Model > Delete Transition)"};
  // How many messages name every damaged item of `items`, and how many times
  // the messages name each.
  const auto told = [this](const std::vector<std::string>& items, const std::string& ending) {
    size_t count = 0;
    for (const std::string& message : messages_) {
      bool all = message.find(ending) != std::string::npos;
      for (const std::string& item : items)
        all = all && message.find(item) != std::string::npos && message.find(item) == message.rfind(item);
      count += all ? 1 : 0;
    }
    return count;
  };
  Start({"damaged.plk"});
  EXPECT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(told(named, "Until then the calculation commands and the fits stop on the project without saving it"), 1u)
      << ::testing::PrintToString(messages_);
  view().grab();  // the diagram, without the damaged items

  // Build, and the commands that compare or delete the items' files, stop
  // with that message, the project not saved, no file deleted.
  const struct {
    int command;
    const char* stopped;
  } commands[] = {
      {ID_CALCULUS_BUILD, "The command has stopped without saving the project."},
      {ID_CALCULUS_VERIFY_STATUS, "Calculus > Verify Status has stopped: no file was compared."},
      {ID_CALCULUS_PARTITION_FUNCTION, "The partition function was not calculated."},
      {ID_EDIT_CLEAR_ALL, "Clean Up has stopped: no file was deleted."},
  };
  for (const auto& c : commands) {
    messages_.clear();
    Command(c.command);
    EXPECT_EQ(messages_.size(), 1u) << c.stopped << ::testing::PrintToString(messages_);
    EXPECT_EQ(told(named, c.stopped), 1u) << ::testing::PrintToString(messages_);
  }
  EXPECT_EQ(ReadText(File("damaged.plk")), saved);
  EXPECT_TRUE(fs::exists(File("Ground_Dyad.prd")));

  // File > Save saves it as it is, having said which items are damaged.
  document().SetModifiedFlag();
  messages_.clear();
  Command(ID_FILE_SAVE);
  EXPECT_FALSE(document().IsModified()) << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(told(named, "The project is saved with them as they are."), 1u) << ::testing::PrintToString(messages_);

  // The repairs the message gives: the band deleted, Build still stops on
  // the polyad; the polyad deleted too, it runs.
  Command(ID_MODEL_DELETE_TRANSITION, [](QWidget* dialog) { ClickOk(dialog); });
  ASSERT_TRUE(document().m_transitions.empty());
  messages_.clear();
  Command(ID_CALCULUS_BUILD);
  EXPECT_EQ(told({named[0]}, "The command has stopped without saving the project."), 1u)
      << ::testing::PrintToString(messages_);
  Command(ID_MODEL_DELETE_POLYAD, [](QWidget* dialog) { ClickOk(dialog); });
  ASSERT_EQ(document().m_polyads.size(), 1u);
  messages_.clear();
  Command(ID_CALCULUS_BUILD);
  EXPECT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);
}

// The files of `folder` with their sizes and modification times: whether a
// command wrote one.
std::set<std::string> FolderFiles(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    files.insert(FormatString("%s %lld %lld.%09ld", entry.path().filename().c_str(),
                              static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
                              status.st_mtim.tv_nsec));
  }
  return files;
}

// Projects that hold one item the commands must not compute with: a
// transition to the first polyad past either end of polyads 0 and 1, a
// polyad numbered 5 in place 1, an order of either expansion outside what
// its dialog takes, a J max outside the calculation's limit. Every command
// that calculates, fits or reads what was calculated (Level Info and
// Combinational Differences among them) stops at once with one message
// that names the item and its repair and says that it stopped: no dialog,
// no file chooser, no question, no file written, the project neither saved
// nor marked modified. Clean Up, Verify Status and the partition function
// stop so on damage, and go on past a J max.
TEST_F(CalculatedExample, EveryCommandStopsFirstOnAnItemItMustNotComputeWith) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  const struct {
    const char* project;
    std::function<void(CPELKDoc&)> change;
    std::string named;
    bool damaged;  // else a J max outside the limit
  } projects[] = {
      {"past.plk", [](CPELKDoc& doc) { doc.m_transitions[0]->m_nUpper = 2; },
       "The transition 'Ground_Dyad' (lower 0, upper 2) is damaged: the project has no polyad 2 (its polyads are 0 to "
       "1). Delete it (Model > Delete Transition)",
       true},
      {"below.plk", [](CPELKDoc& doc) { doc.m_transitions[0]->m_nLower = -1; },
       "The transition 'Ground_Dyad' (lower -1, upper 1) is damaged: the project has no polyad -1 (its polyads are 0 "
       "to 1). Delete it (Model > Delete Transition)",
       true},
      {"five.plk", [](CPELKDoc& doc) { doc.m_polyads[1]->m_nNumber = 5; },
       "The polyad 'Dyad' is damaged: it has the number 5 in place 1 of the polyads, whose numbers are their places "
       "(0 the ground polyad). Delete it and the polyads above it (Model > Delete Polyad",
       true},
      {"order.plk", [](CPELKDoc& doc) { doc.m_polyads[0]->m_nOrder = -5; },
       "The polyad 'Ground' is damaged: its order of the Hamiltonian expansion is -5, outside 0 to 63. Give it an "
       "order from 0 to 63 in Model > Polyad Properties.",
       true},
      {"order64.plk", [](CPELKDoc& doc) { doc.m_polyads[1]->m_nOrder = 64; },
       "The polyad 'Dyad' is damaged: its order of the Hamiltonian expansion is 64, outside 0 to 63.", true},
      {"dipole.plk", [](CPELKDoc& doc) { doc.m_transitions[0]->m_nDipoleOrder = 1000000; },
       "The transition 'Ground_Dyad' is damaged: its order of the dipole moment expansion is 1000000, outside 0 to 12. "
       "Give it an order from 0 to 12 in Model > Transition Properties.",
       true},
      {"dipole13.plk", [](CPELKDoc& doc) { doc.m_transitions[0]->m_nDipoleOrder = 13; },
       "its order of the dipole moment expansion is 13, outside 0 to 12.", true},
      {"dipole-1.plk", [](CPELKDoc& doc) { doc.m_transitions[0]->m_nDipoleOrder = -1; },
       "its order of the dipole moment expansion is -1, outside 0 to 12.", true},
      {"jmax.plk", [](CPELKDoc& doc) { doc.m_polyads[0]->m_nJMax = kLargestJMax + 1; },
       JMaxOutsideLimitText("The J max of the polyad Ground", kLargestJMax + 1), false},
  };
  const struct {
    int command;
    const char* stopped;
    bool onDamageAlone;
  } commands[] = {
      {ID_CALCULUS_BUILD, "The command has stopped without saving the project.", false},
      {ID_CALCULUS_PARAMETERS, "The command has stopped without saving the project.", false},
      {ID_CALCULUS_LEVEL_INFO, "Calculus > Level Info has stopped.", false},
      {ID_CALCULUS_COMBINATIONAL_DIFFERENCES, "Calculus > Combinational Differences has stopped: no file was written.",
       false},
      {ID_FIT_POSITIONS, "Fit > Positions has stopped without saving the project.", false},
      {ID_FIT_INTENSITIES, "Fit > Intensities has stopped without saving the project.", false},
      {ID_FIT_STATISTICS, "The command has stopped without saving the project.", false},
      {ID_CALCULUS_VERIFY_STATUS, "Calculus > Verify Status has stopped: no file was compared.", true},
      {ID_CALCULUS_PARTITION_FUNCTION, "The partition function was not calculated.", true},
      {ID_EDIT_CLEAR_ALL, "Clean Up has stopped: no file was deleted.", true},
  };
  for (const auto& p : projects) ChangedProject(p.project, p.change);
  bool started = false;
  for (const auto& p : projects) {
    SCOPED_TRACE(p.project);
    if (started) {
      child().close();
      messages_.clear();
      ASSERT_NE(frame().OpenDocumentFile(File(p.project)), nullptr);
    } else {
      Start({p.project});
      started = true;
    }
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);  // the reading's
    ASSERT_NE(messages_[0].find(p.named), std::string::npos) << messages_[0];
    const std::set<std::string> files = FolderFiles(folder_);
    for (const auto& c : commands) {
      if (c.onDamageAlone && !p.damaged) continue;
      SCOPED_TRACE(c.stopped);
      messages_.clear();
      asked_.clear();
      uitest::ModalRejecter dialogs;
      Command(c.command);
      EXPECT_EQ(dialogs.Rejected(), 0) << "a dialog opened";
      EXPECT_TRUE(asked_.empty()) << "a file chooser opened";
      ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
      const std::string& message = messages_[0];
      EXPECT_NE(message.find(p.named), std::string::npos) << message;
      EXPECT_EQ(message.find(p.named), message.rfind(p.named)) << message;
      EXPECT_EQ(message.substr(message.rfind('\n') + 1), c.stopped) << message;
      EXPECT_FALSE(document().IsModified());
      EXPECT_EQ(FolderFiles(folder_), files);
    }
  }
}

// The repair the message gives for an order outside its range, tried to its
// end: Model > Polyad Properties (Transition Properties) opens on the stored
// order, refuses it as it stands, takes one in range; the project saved and
// read back is whole, and Build runs on it.
TEST_F(CalculatedExample, AnOrderOutsideItsRangeIsRepairedInItsPropertiesDialog) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  int polyadOrder = 0, dipoleOrder = 0;
  ChangedProject("order.plk", [&](CPELKDoc& doc) {
    polyadOrder = doc.m_polyads[0]->m_nOrder;
    doc.m_polyads[0]->m_nOrder = -5;
  });
  ChangedProject("dipole.plk", [&](CPELKDoc& doc) {
    dipoleOrder = doc.m_transitions[0]->m_nDipoleOrder;
    doc.m_transitions[0]->m_nDipoleOrder = 1000000;
  });
  const struct {
    const char* project;
    int command;
    QString stored;
    int repaired;
    const char* refusal;
  } cases[] = {
      {"order.plk", ID_MODEL_POLYAD_PROPERTIES, "-5", polyadOrder, "Please enter an integer between 0 and 63."},
      {"dipole.plk", ID_MODEL_TRANSITION_PROPERTIES, "1000000", dipoleOrder,
       "Please enter an integer between 0 and 12."},
  };
  bool started = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    if (started) {
      child().close();
      messages_.clear();
      ASSERT_NE(frame().OpenDocumentFile(File(c.project)), nullptr);
    } else {
      Start({c.project});
      started = true;
    }
    ASSERT_TRUE(Said("is damaged")) << ::testing::PrintToString(messages_);
    messages_.clear();
    QString shown;
    std::vector<std::string> refused;
    Command(c.command, [&](QWidget* pick) {
      uitest::WhenModal([&](QWidget* dialog) {
        shown = Text(dialog, "order");
        ClickOk(dialog);
        refused = messages_;
        SetText(dialog, "order", QString::number(c.repaired));
        ClickOk(dialog);
      });
      pick->findChild<QComboBox*>("list")->setCurrentIndex(0);
      ClickOk(pick);
    });
    EXPECT_EQ(shown, c.stored);
    EXPECT_EQ(refused, std::vector<std::string>{c.refusal});
    ASSERT_TRUE(document().IsModified());
    messages_.clear();
    Command(ID_FILE_SAVE);
    EXPECT_FALSE(document().IsModified()) << ::testing::PrintToString(messages_);
    EXPECT_FALSE(Said("is damaged")) << ::testing::PrintToString(messages_);

    {
      CPELKDoc saved;
      ScopedRecordingSink quiet;
      ASSERT_TRUE(saved.LoadForReading(File(c.project)));
      EXPECT_EQ(DamagedItemsText(saved.m_polyads, saved.m_transitions), "");
      EXPECT_EQ(saved.m_polyads[0]->m_nOrder, polyadOrder);
      EXPECT_EQ(saved.m_transitions[0]->m_nDipoleOrder, dipoleOrder);
    }
    messages_.clear();
    Command(ID_CALCULUS_BUILD);
    EXPECT_EQ(EndMessages(), 1u) << ::testing::PrintToString(messages_);
  }
}

// Model > Delete Polyad, the repair of a polyad whose number is not its
// place, deletes the transitions that name its place, whatever number the
// polyad holds, and no other: for Dyad numbered 5, and numbered 0 beside a
// transition of the ground polyad with itself, the question counts the one
// band; the project saved and read back has no transition of a missing
// polyad, and keeps the ground polyad's own.
TEST_F(CalculatedExample, DeletePolyadDeletesTheTransitionsThatNameItsPlace) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  const auto withinGround = [](CPELKDoc& doc) {
    CTransition& within = *doc.AddTransition();
    within.m_strName = "Ground_Ground";
    within.m_nLower = within.m_nUpper = 0;
    within.m_nDipoleOrder = 1;
    for (auto [field, extension] : {std::pair{&within.m_strParFile, ".par"},
                                    {&within.m_strMteFile, ".mte"},
                                    {&within.m_strTirFile, ".tir"},
                                    {&within.m_strPrdFile, ".prd"}})
      *field = within.m_strName + extension;
  };
  for (const int number : {5, 0})
    ChangedProject(FormatString("dyad%d.plk", number), [&](CPELKDoc& doc) {
      doc.m_polyads[1]->m_nNumber = number;
      withinGround(doc);
    });
  bool started = false;
  for (const int number : {5, 0}) {
    const std::string project = FormatString("dyad%d.plk", number);
    SCOPED_TRACE(project);
    if (started) {
      child().close();
      messages_.clear();
      ASSERT_NE(frame().OpenDocumentFile(File(project)), nullptr);
    } else {
      Start({project});
      started = true;
    }
    ASSERT_EQ(document().m_transitions.size(), 2u);
    messages_.clear();
    Command(ID_MODEL_DELETE_POLYAD, [](QWidget* dialog) { ClickOk(dialog); });
    EXPECT_EQ(std::count(messages_.begin(), messages_.end(), "Delete all(1) transitions for this polyad ?"), 1)
        << ::testing::PrintToString(messages_);
    ASSERT_EQ(document().m_polyads.size(), 1u);
    messages_.clear();
    Command(ID_FILE_SAVE);
    EXPECT_FALSE(document().IsModified()) << ::testing::PrintToString(messages_);
    EXPECT_FALSE(Said("is damaged")) << ::testing::PrintToString(messages_);

    CPELKDoc saved;
    ScopedRecordingSink quiet;
    ASSERT_TRUE(saved.LoadForReading(File(project)));
    ASSERT_EQ(saved.m_polyads.size(), 1u);
    std::vector<std::string> names;
    for (const auto& transition : saved.m_transitions) {
      names.push_back(transition->m_strName);
      EXPECT_TRUE(TransitionPolyadsExist(*transition, saved.m_polyads.size())) << transition->m_strName;
    }
    EXPECT_EQ(names, std::vector<std::string>{"Ground_Ground"});
    EXPECT_EQ(DamagedItemsText(saved.m_polyads, saved.m_transitions), "");
  }
}

// Return in the program's own questions, in real message boxes: "
// already exists. Do you want to replace it?", which every output chooser
// asks (File > Save As here), answers No, as Qt's own question does, so
// the file stays as it was and the chooser asks again; a question whose
// default is to go on keeps it ("Save changes to ...?": Yes).
TEST_F(CalculatedExample, ReturnAtTheReplaceQuestionKeepsTheFile) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample());
  fs::copy_file(File("ch3d.plk"), File("copy.plk"));
  Start({"ch3d.plk"}, true);
  const struct {
    const char* question;
    std::function<void()> ask;
    QMessageBox::StandardButton byDefault;
    bool pressReturn;  // else Cancel
  } cases[] = {
      {"already exists",
       [this] {
         chosen_ = File("copy.plk");
         Command(ID_FILE_SAVE_AS);
       },
       QMessageBox::No, true},
      {"Save changes to",
       [this] {
         document().m_strComments = "changed";
         document().SetModifiedFlag();
         child().close();
       },
       QMessageBox::Yes, false},
  };
  const auto kept = Written(File("copy.plk"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    const size_t choosers = asked_.size();
    std::string asked;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* expected = nullptr;
    uitest::WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      asked = box->text().toStdString();
      // The button Return presses: the one marked default.
      for (QAbstractButton* button : box->buttons())
        if (auto* push = qobject_cast<QPushButton*>(button); push != nullptr && push->isDefault()) defaultButton = push;
      expected = box->button(c.byDefault);
      chosen_.clear();  // a chooser asked again is cancelled
      if (c.pressReturn) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
      } else {
        box->button(QMessageBox::Cancel)->click();
      }
    });
    c.ask();
    EXPECT_NE(asked.find(c.question), std::string::npos) << asked;
    EXPECT_NE(expected, nullptr);
    EXPECT_EQ(defaultButton, expected);
    if (c.pressReturn) {
      EXPECT_EQ(Written(File("copy.plk")), kept);
      EXPECT_EQ(asked_.size(), choosers + 2) << "No did not open the chooser again";
      EXPECT_EQ(document().m_strProjectPath, File("ch3d.plk"));
    }
  }
  EXPECT_EQ(frame().Children().size(), 1u);
}

}  // namespace
