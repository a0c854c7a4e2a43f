// Every command of the main window that writes a file whose name the user
// chooses refuses a file of an open project, a table of the tables folder
// and a file of the project reached through a symbolic link with "..":
// one message names the clash, the dialog stays open with what was typed,
// nothing is written, and OK then asks for another name instead of
// refusing the same one again. The choosers that only name a file to read
// or to refer to never ask to replace it. The console's writer, the fits'
// --report, is driven in tests/example/report_paths.sh.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>

#include "fit/parameter_errors.h"
#include "main_window_session.h"
#include "ui/command_ids.h"

namespace {

namespace fs = std::filesystem;
using uitest::Child;
using uitest::Click;
using uitest::ReadText;
using uitest::SetText;
using uitest::Text;

// Rejects every modal dialog that shows up while it lives, counting them:
// a writer that should have stopped before its dialog.
class ModalRejecter {
 public:
  ModalRejecter() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ++rejected_;
        dialog->reject();
      }
    });
    timer_.start(5);
  }
  int Rejected() const { return rejected_; }

 private:
  QTimer timer_;
  int rejected_ = 0;
};

// A command that writes a file the user names: how it is run in its dialog
// (null `dialog` for a command without one).
struct Writer {
  const char* name;
  int command;
  std::vector<std::string> before;            // outputs named before the one refused
  std::function<void(QWidget*)> prepare;      // fields typed, files chosen, ...
  const char* write = nullptr;                // the button that names the output or writes it
  const char* again = nullptr;                // the OK that must then ask for a name
  std::pair<const char*, const char*> typed;  // a field and its text, kept through the refusal
};

class ChosenOutputs : public uitest::MainWindowSession {
 protected:
  void SetUp() override {
    MainWindowSession::SetUp();
    CopyCalculatedExample();
    // other/e/.. is the project's folder: through.out is the observed
    // lines, although its text says other/Ground_Dyad.exp.
    fs::create_directories(File("q"));
    fs::create_directories(File("other"));
    fs::create_directory_symlink(File("q"), File("other/e"));
    fs::create_symlink("other/e/../Ground_Dyad.exp", File("through.out"));
    const double values[] = {5.25}, R[] = {0.01};
    const std::int32_t numbers[] = {2};
    ASSERT_EQ(WriteFitStatistics(File("statist.fit"), 1, values, numbers, R, 1.0, 10.0), 1);
    WriteCurrentPar({2}, {5.25});
    for (const std::string name : {"Dyad.par", "Ground_Dyad.exp", "tables/K_C3v.tbl", "ch3d.plk"})
      kept_[name] = ReadText(File(name));
  }

  // Save choosers name the outputs, one each from `outputs_` (none left:
  // cancelled); open choosers the file of their kind from `inputs_`.
  std::string Choose(const FileRequest& request) override {
    requests_.push_back(request);
    if (!request.save) return inputs_[request.defaultExtension];
    ++saveAsked_;
    if (outputs_.empty()) return {};
    const std::string output = outputs_.front();
    outputs_.pop_front();
    return output;
  }

  // One message, naming `what`.
  void Refused(const std::string& target, const std::string& what) {
    ASSERT_FALSE(messages_.empty()) << target;
    EXPECT_EQ(messages_.size(), 1u) << target << "\n" << ::testing::PrintToString(messages_);
    EXPECT_NE(messages_[0].find("The file '" + target + "' is " + what), std::string::npos) << messages_[0];
  }

  // Runs `writer` with its output named `target`.
  void Run(const Writer& writer, const std::string& target, const std::string& what) {
    SCOPED_TRACE(std::string(writer.name) + " on " + target);
    messages_.clear();
    outputs_.assign(writer.before.begin(), writer.before.end());
    outputs_.push_back(target);
    if (writer.write == nullptr) {
      ModalRejecter dialogs;
      Command(writer.command);
      Refused(target, what);
      EXPECT_EQ(dialogs.Rejected(), 0);
      return;
    }
    bool ran = false;
    Command(writer.command, [&](QWidget* dialog) {
      ran = true;
      if (writer.typed.first != nullptr) SetText(dialog, writer.typed.first, writer.typed.second);
      if (writer.prepare) writer.prepare(dialog);
      Click(dialog, writer.write);
      Refused(target, what);
      EXPECT_TRUE(dialog->isVisible());
      if (writer.typed.first != nullptr) {
        EXPECT_EQ(Text(dialog, writer.typed.first), writer.typed.second);
      }
      outputs_.clear();
      const int asked = saveAsked_;
      Click(dialog, writer.again);
      EXPECT_GT(saveAsked_, asked) << "OK refused the name again instead of asking for another";
      static_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_TRUE(ran);
  }

  // Every writer of the main window, for the project `project` (a name in
  // the working folder) open in it.
  std::vector<Writer> Writers(const std::string& project) {
    inputs_ = {{"par", File(project + "Dyad.par")}, {"mod", File(project + "pattern.mod")}};
    const auto allJ = [](QWidget* dialog) {
      auto* j = Child<QComboBox>(dialog, "j");
      j->setCurrentIndex(j->count() - 1);
      emit j->activated(j->count() - 1);
      Click(dialog, "outputFile");
    };
    const auto chooseOutput = [](QWidget* dialog) { Click(dialog, "output"); };
    return {
        {"Calculus > Level Info, All J (Print in file)",
         ID_CALCULUS_LEVEL_INFO,
         {},
         allJ,
         "ok",
         "ok",
         {"threshold", "0.25"}},
        {"Calculus > Combinational Differences",
         ID_CALCULUS_COMBINATIONAL_DIFFERENCES,
         {},
         {},
         "saveAs",
         "ok",
         {"searchRange", "3"}},
        {"Fit > Positions", ID_FIT_POSITIONS, {}, {}, "fileSaveAs", "fileSave", {"jMax", "7"}},
        {"Fit > Intensities", ID_FIT_INTENSITIES, {}, {}, "fileSaveAs", "fileSave", {"jMax", "7"}},
        {"Fit > Statistics, the report", ID_FIT_STATISTICS, {}, {}, nullptr, nullptr, {}},
        {"Fit > Statistics, the new parameter file",
         ID_FIT_STATISTICS,
         {File(project + "fiterror.out")},
         chooseOutput,
         "ok",
         "ok",
         {"threshold", "7"}},
        {"Tools > Rewrite binary in ASCII, eigenvectors", ID_TOOLS_REWRITE_BINARY, {}, {}, nullptr, nullptr, {}},
        {"Tools > Rewrite binary in ASCII, matrix elements",
         ID_TOOLS_REWRITE_BINARY,
         {},
         {},
         "fileSaveAs",
         "fileSave",
         {"jUpMax", "7"}},
        {"Tools > Commutators", ID_TOOLS_COMMUTATORS, {}, {}, "ok", "ok", {}},
        {"Tools > Build parameters", ID_TOOLS_BUILD_PARAMETERS, {}, {}, "ok", "ok", {"development", "0,2"}},
        {"File > Save As", ID_FILE_SAVE_AS, {}, {}, nullptr, nullptr, {}},
    };
  }

  // The input of Rewrite binary in ASCII for `writer`: eigenvectors or
  // matrix elements of the project `project`.
  void ChooseBinaryInput(const Writer& writer, const std::string& project) {
    inputs_["mte"] = File(
        project + (std::string(writer.name).find("eigenvectors") != std::string::npos ? "Ground.egn" : "Dyad.mte"));
  }

  std::map<std::string, std::string> kept_;
  std::map<std::string, std::string> inputs_;  // by default extension
  std::deque<std::string> outputs_;
  std::vector<FileRequest> requests_;
  int saveAsked_ = 0;
};

TEST_F(ChosenOutputs, EveryWriterRefusesTheFilesOfTheProjectAndTheTables) {
  Start({"ch3d.plk"});
  const std::vector<Writer> writers = Writers("");
  const std::vector<std::pair<std::string, std::string>> targets = {
      {File("Dyad.par"), "the parameter file of polyad Ground"},
      {File("tables/K_C3v.tbl"), "the coefficient table K_C3v.tbl of the tables folder"},
      {File("through.out"), "the observed lines of transition Ground_Dyad"},
  };
  for (const Writer& writer : writers) {
    ChooseBinaryInput(writer, "");
    for (const auto& [target, what] : targets) Run(writer, target, what);
  }

  // The pattern file of another project window: the first one's files
  // stay refused while it is open.
  Command(ID_FILE_NEW);
  ASSERT_EQ(frame().Children().size(), 2u);
  const Writer pattern = {"Model > New Vibrational Pattern, Save As",
                          ID_MODEL_NEW_PATTERN,
                          {},
                          [](QWidget* dialog) { Child<QComboBox>(dialog, "group")->setCurrentText("C3v"); },
                          "fileSaveAs",
                          "fileSave",
                          {"frequencies", "2200|1300"}};
  for (const auto& [target, what] : targets) Run(pattern, target, what);

  for (const auto& [name, text] : kept_) EXPECT_EQ(ReadText(File(name)), text) << name;
  EXPECT_TRUE(fs::is_symlink(File("through.out")));
  EXPECT_EQ(document().m_strProjectPath, File("ch3d.plk"));
}

// Started from a folder whose tables folder is another, with the project
// in a folder of its own that holds tables beside it (which the program
// reads when it starts there): those tables are refused too, as is the
// lock file of any folder.
TEST_F(ChosenOutputs, TheTablesBesideTheProjectAndEveryLockFileAreRefused) {
  folder_ = work_.str();
  Start({"example/ch3d.plk"});
  ASSERT_EQ(g_TablesDir, File("tables/"));
  const std::vector<std::pair<std::string, std::string>> targets = {
      {File("example/tables/K_C3v.tbl"), "the coefficient table K_C3v.tbl of the tables folder beside the project"},
      {File("example/tables/pelk.lock"), "the lock file of a folder"},
  };
  for (const Writer& writer : Writers("example/")) {
    ChooseBinaryInput(writer, "example/");
    for (const auto& [target, what] : targets) Run(writer, target, what);
  }
  EXPECT_EQ(ReadText(File("example/tables/K_C3v.tbl")), kept_["tables/K_C3v.tbl"]);
  EXPECT_FALSE(fs::exists(File("example/tables/pelk.lock")));
}

// Change File Names names the parameter file a Build writes later, and an
// observed file is one to read: neither chooser asks to replace a file.
TEST_F(ChosenOutputs, ChoosersThatNameAFileToReadOrReferToNeverAskToReplaceIt) {
  Start({"ch3d.plk"});
  inputs_ = {{"exp", File("Ground_Dyad.exp")}, {"elv", File("Dyad.elv")}};
  for (int command : {ID_MODEL_ADD_POLYAD, ID_MODEL_ADD_TRANSITION}) {
    requests_.clear();
    Command(command, [](QWidget* dialog) {
      Click(dialog, "changeFileNames");
      Child<QCheckBox>(dialog, "useObserved")->setChecked(true);
      Click(dialog, "observedFile");
      static_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_EQ(requests_.size(), 2u) << command;
    EXPECT_TRUE(requests_[0].save);
    EXPECT_FALSE(requests_[0].overwritePrompt) << "Change File Names asks to replace the parameter file";
    EXPECT_FALSE(requests_[1].save) << "the observed file's chooser is a save dialog";
  }
}

// File > Print into a PDF file: the file the print dialog names is a
// file named for output.
TEST_F(ChosenOutputs, PrintingIntoAFileRefusesTheFilesOfTheProject) {
  Start({"ch3d.plk"});
  for (const std::string& target : {File("Dyad.par"), File("tables/K_C3v.tbl"), File("through.out")}) {
    SCOPED_TRACE(target);
    messages_.clear();
    bool named = false;
    Command(ID_FILE_PRINT, [&](QWidget* dialog) {
      for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->objectName() == "filename") {
          edit->setText(QString::fromStdString(target));
          named = true;
        }
      static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(named);
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_NE(messages_[0].find("The file '" + target + "' is "), std::string::npos) << messages_[0];
  }
  for (const auto& [name, text] : kept_) EXPECT_EQ(ReadText(File(name)), text) << name;
  EXPECT_TRUE(fs::is_symlink(File("through.out")));
}

}  // namespace
