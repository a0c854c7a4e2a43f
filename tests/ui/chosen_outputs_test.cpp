// Every command of the main window that writes a file whose name the user
// chooses refuses a file of an open project, a table of the tables folder
// and a file of the project reached through a symbolic link with "..":
// one message names the clash, the dialog stays open with what was typed,
// nothing is written, and OK then asks for another name instead of
// refusing the same one again; so is a path through another user's link
// in a shared sticky folder. The refusal comes before any question: only
// a file that may be replaced is asked about, by the program, never by the
// file dialog first. The choosers that only name a file to read or to refer
// to never ask to replace it. The console's writer, the fits'
// --report, is driven in tests/example/report_paths.sh.
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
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
    // The outputs named before are new: nothing asks to replace them.
    for (const std::string& output : writer.before) fs::remove(output);
    outputs_.assign(writer.before.begin(), writer.before.end());
    outputs_.push_back(target);
    if (writer.write == nullptr) {
      uitest::ModalRejecter dialogs;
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

  // The inputs of the writers of the project in `folder` (a path ending
  // in '/'): its parameter and pattern files, and for Rewrite binary in
  // ASCII the eigenvectors or matrix elements that `writer` rewrites.
  void ChooseInputs(const Writer& writer, const std::string& folder) {
    inputs_["par"] = folder + "Dyad.par";
    inputs_["mod"] = folder + "pattern.mod";
    inputs_["mte"] =
        folder + (std::string(writer.name).find("eigenvectors") != std::string::npos ? "Ground.egn" : "Dyad.mte");
  }

  std::map<std::string, std::string> kept_;
  std::map<std::string, std::string> inputs_;  // by default extension
  std::deque<std::string> outputs_;
  std::vector<FileRequest> requests_;
  int saveAsked_ = 0;
};

// Every command of the main window that writes a file whose name the user
// chooses, as the project's first window runs it.
std::vector<Writer> Writers(const std::string& folder) {
  const auto allJ = [](QWidget* dialog) {
    auto* j = Child<QComboBox>(dialog, "j");
    j->setCurrentIndex(j->count() - 1);
    emit j->activated(j->count() - 1);
    Click(dialog, "outputFile");
  };
  const auto chooseOutput = [](QWidget* dialog) { Click(dialog, "output"); };
  const std::vector<Writer> writers = {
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
       {folder + "fiterror.out"},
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
  return writers;
}

TEST_F(ChosenOutputs, EveryWriterRefusesTheFilesOfTheProjectAndTheTables) {
  Start({"ch3d.plk"});
  const std::vector<Writer> writers = Writers(folder_);
  const std::vector<std::pair<std::string, std::string>> targets = {
      {File("Dyad.par"), "the parameter file of polyad Ground"},
      {File("tables/K_C3v.tbl"), "the coefficient table K_C3v.tbl of the tables folder"},
      {File("through.out"), "the observed lines of transition Ground_Dyad"},
  };
  for (const Writer& writer : writers) {
    ChooseInputs(writer, folder_);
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

// Another user's link in a shared sticky folder, to a file of the user's:
// refused by every writer, naming the link and its owner, the file as it
// was. Making another user's link takes root; elsewhere the test is
// skipped.
TEST_F(ChosenOutputs, EveryWriterRefusesAnotherUsersLinkInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may make another user's link";
  const std::string shared = File("shared"), link = File("shared/planted.out");
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  std::ofstream(File("notes")) << "the user's own notes\n";
  fs::create_symlink(File("notes"), link);
  ASSERT_EQ(lchown(link.c_str(), 65533, 65533), 0);
  Start({"ch3d.plk"});
  const std::string what = "not written: it leads through the symbolic link '" + link + "' of the user '65533'";
  for (const Writer& writer : Writers(folder_)) {
    ChooseInputs(writer, folder_);
    Run(writer, link, what);
  }
  EXPECT_EQ(ReadText(File("notes")), "the user's own notes\n");
  EXPECT_TRUE(fs::is_symlink(link));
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
  const std::string project = File("example/");
  for (const Writer& writer : Writers(project)) {
    ChooseInputs(writer, project);
    for (const auto& [target, what] : targets) Run(writer, target, what);
  }
  EXPECT_EQ(ReadText(File("example/tables/K_C3v.tbl")), kept_["tables/K_C3v.tbl"]);
  EXPECT_FALSE(fs::exists(File("example/tables/pelk.lock")));
}

// Drives the program's own file dialogs while it lives: an open dialog gets
// the input of its kind (none: cancelled), a save dialog the next of the
// outputs (none left: cancelled). A message box a file dialog shows by
// itself (Qt's "already exists" question) is recorded and answered No.
class FileDialogDriver {
 public:
  FileDialogDriver(const std::map<std::string, std::string>& inputs, std::deque<std::string>& outputs) {
    QObject::connect(&timer_, &QTimer::timeout, [this, &inputs, &outputs] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        qtQuestions_.push_back(box->text().toStdString());
        if (QAbstractButton* no = box->button(QMessageBox::No)) return no->click();
        return box->reject();
      }
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr || pending_) return;
      if (dialog == last_) return dialog->reject();  // still open after an answer: cancelled
      last_ = dialog;
      std::string path;
      if (dialog->acceptMode() == QFileDialog::AcceptOpen) {
        const auto input = inputs.find(dialog->defaultSuffix().toStdString());
        if (input != inputs.end()) path = input->second;
      } else {
        ++saveDialogs_;
        if (!outputs.empty()) {
          path = outputs.front();
          outputs.pop_front();
        }
      }
      if (path.empty()) return dialog->reject();
      dialog->selectFile(QString::fromStdString(path));
      // As its Save or Open button does, once this call has returned: what
      // the dialog then shows by itself is met by the next call.
      pending_ = true;
      QMetaObject::invokeMethod(
          dialog,
          [this, dialog] {
            pending_ = false;
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
          },
          Qt::QueuedConnection);
    });
    timer_.start(5);
  }
  const std::vector<std::string>& QtQuestions() const { return qtQuestions_; }
  int SaveDialogs() const { return saveDialogs_; }

 private:
  QTimer timer_;
  QPointer<QFileDialog> last_;
  bool pending_ = false;  // a file is given to the last dialog, not yet taken
  std::vector<std::string> qtQuestions_;
  int saveDialogs_ = 0;
};

// With the program's own file dialogs, every output chooser refuses a
// protected file before any question, and asks "replace?" only of a file
// that may be replaced; No to that question opens the chooser again, and
// the file stays as it was, and No is the answer of Return. Qt's own
// question is never asked.
TEST_F(ChosenOutputs, TheGuardSpeaksFirstAndOnlyAReplaceableFileIsAskedAbout) {
  Start({"ch3d.plk"});
  SetFileChooser({});
  std::ofstream(File("old.out")) << "kept\n";
  std::ofstream(File("pattern.mod")) << "a model file to read\n";
  const std::string protectedFile = File("Dyad.par"), replaceable = File("old.out");
  answer_ = [&replaceable](const std::string& text, unsigned type) -> int {
    if (text.rfind(replaceable + " already exists.", 0) != 0) return DefaultAnswer(type);
    EXPECT_EQ(type & MB_DEFMASK, MB_DEFBUTTON2) << "Return would replace the file";
    return IDNO;
  };
  // The command's own dialog: the first modal window that is no file
  // dialog and no message box.
  const auto commandDialog = [] {
    QWidget* modal = QApplication::activeModalWidget();
    return qobject_cast<QFileDialog*>(modal) == nullptr && qobject_cast<QMessageBox*>(modal) == nullptr ? modal
                                                                                                        : nullptr;
  };
  for (const Writer& writer : Writers(folder_)) {
    ChooseInputs(writer, folder_);
    for (const std::string& target : {protectedFile, replaceable}) {
      SCOPED_TRACE(std::string(writer.name) + " on " + target);
      messages_.clear();
      for (const std::string& output : writer.before) fs::remove(output);
      outputs_.assign(writer.before.begin(), writer.before.end());
      outputs_.push_back(target);
      const int before = static_cast<int>(writer.before.size());
      FileDialogDriver dialogs(inputs_, outputs_);
      frame().UpdateCommandStates();
      if (writer.write != nullptr) {
        uitest::WhenFound(commandDialog, [&](QWidget* dialog) {
          if (writer.prepare) writer.prepare(dialog);
          Click(dialog, writer.write);
          static_cast<QDialog*>(dialog)->reject();
        });
      }
      frame().Action(writer.command)->trigger();
      EXPECT_TRUE(dialogs.QtQuestions().empty()) << ::testing::PrintToString(dialogs.QtQuestions());
      std::vector<std::string> said;
      for (const std::string& message : messages_)
        if (message.find(target) != std::string::npos) said.push_back(message);
      ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(messages_);
      if (target == protectedFile) {
        EXPECT_EQ(said[0].rfind("The file '" + target + "' is the parameter file", 0), 0u) << said[0];
      } else {
        EXPECT_EQ(said[0], target + " already exists.\nDo you want to replace it?");
        EXPECT_GE(dialogs.SaveDialogs(), before + 2) << "No did not open the chooser again";
      }
    }
    EXPECT_EQ(ReadText(replaceable), "kept\n");
  }
  for (const auto& [name, text] : kept_) EXPECT_EQ(ReadText(File(name)), text) << name;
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

// Drives the print dialog of File > Print, or of the Print button of File
// > Print Preview, as a user does: names `target` as the file to print
// into and presses OK; a question the dialog asks by itself (Qt's
// "already exists ... overwrite?") is recorded and answered No; once OK
// has been answered, whether the dialog stayed open is noted and it is
// cancelled, and so is the preview.
class PrintDialogDriver {
 public:
  explicit PrintDialogDriver(const std::string& target) {
    QObject::connect(&timer_, &QTimer::timeout, [this, target] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        qtQuestions_.push_back(box->text().toStdString());
        if (QAbstractButton* no = box->button(QMessageBox::No)) return no->click();
        return box->reject();
      }
      if (pending_) return;
      if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
        if (answered_) {
          stayedOpen_ = dialog->isVisible();
          return dialog->reject();
        }
        auto* file = dialog->findChild<QLineEdit*>("filename");
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (file == nullptr || buttons == nullptr) return dialog->reject();
        file->setText(QString::fromStdString(target));
        Later([this, buttons] {
          buttons->button(QDialogButtonBox::Ok)->click();
          answered_ = true;
        });
      } else if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
        if (previewPrinted_) return preview->reject();
        previewPrinted_ = true;
        for (QAction* action : preview->findChildren<QAction*>())
          if (action->text() == "Print") return Later([action] { action->trigger(); });
        preview->reject();
      }
    });
    timer_.start(5);
  }
  const std::vector<std::string>& QtQuestions() const { return qtQuestions_; }
  bool StayedOpen() const { return stayedOpen_; }

 private:
  // As a click does, once this call has returned: what it opens is met by
  // the next call.
  void Later(std::function<void()> action) {
    pending_ = true;
    QMetaObject::invokeMethod(
        &timer_,
        [this, action] {
          pending_ = false;
          action();
        },
        Qt::QueuedConnection);
  }

  QTimer timer_;
  bool pending_ = false;
  bool answered_ = false;
  bool previewPrinted_ = false;
  bool stayedOpen_ = false;
  std::vector<std::string> qtQuestions_;
};

// Print to File, from File > Print and from the Print button of the print
// preview, with OK pressed: a file of the project is refused before the
// print dialog asks anything, and the dialog stays open; only a file that
// may be replaced meets the dialog's own question (No: the dialog stays
// open). Nothing is written.
TEST_F(ChosenOutputs, PrintToFileMeetsTheGuardBeforeTheDialogsQuestion) {
  Start({"ch3d.plk"});
  std::ofstream(File("old.pdf")) << "kept\n";
  const struct {
    int command;
    std::string target;
    bool refused;
  } cases[] = {
      {ID_FILE_PRINT, File("Dyad.par"), true},
      {ID_FILE_PRINT, File("old.pdf"), false},
      {ID_FILE_PRINT_PREVIEW, File("Dyad.par"), true},
      {ID_FILE_PRINT_PREVIEW, File("old.pdf"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " + c.target);
    messages_.clear();
    PrintDialogDriver driver(c.target);
    Command(c.command);
    EXPECT_TRUE(driver.StayedOpen());
    if (c.refused) {
      ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
      EXPECT_EQ(messages_[0].rfind("The file '" + c.target + "' is the parameter file", 0), 0u) << messages_[0];
      EXPECT_TRUE(driver.QtQuestions().empty()) << ::testing::PrintToString(driver.QtQuestions());
    } else {
      EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
      ASSERT_EQ(driver.QtQuestions().size(), 1u) << ::testing::PrintToString(driver.QtQuestions());
      EXPECT_NE(driver.QtQuestions()[0].find("already exists"), std::string::npos) << driver.QtQuestions()[0];
    }
  }
  EXPECT_EQ(ReadText(File("old.pdf")), "kept\n");
  for (const auto& [name, text] : kept_) EXPECT_EQ(ReadText(File(name)), text) << name;
}

}  // namespace
