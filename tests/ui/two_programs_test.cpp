// Two running programs on one project: the main window here, and the
// shipped desktop program started offscreen from another folder, as a user
// starts it ("pelk e/ch3d.plk &"), or the shipped console program. Opening
// a project that the other program has open says so; Save As never takes
// the file of a project open in the other program, also once this program
// has saved that project itself (a new file renamed over the old one), and
// a program that was killed blocks no one; Save, and every command that
// saves first, asks before it writes over a version another program saved
// (Save Elsewhere, which proposes the project's name with _1, Overwrite,
// Cancel). The mark holds through the file dialogs of this program over
// the project's folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QPrintDialog>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "main_window_session.h"
#include "platform/project_open_mark.h"
#include "platform/recording_sink.h"
#include "project/save_as_target.h"
#include "ui/command_ids.h"

namespace {

namespace fs = std::filesystem;
using uitest::ReadText;

// The bytes and the inode of a file: whether it was written.
std::pair<std::string, ino_t> Written(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return {};
  return {ReadText(path), file.st_ino};
}

// The comments of the project saved at `path`.
std::string CommentsOf(const std::string& path) {
  CPELKDoc doc;
  ScopedRecordingSink quiet;
  return doc.LoadForReading(path) ? doc.m_strComments : "(not readable)";
}

using uitest::Settle;

// What File > Save As of a new project onto `path` says in another running
// program (a process of its own, started from this one): the refusal, or
// "" when it would save there.
std::string SaveAsRefusalOfAnotherProgram(const std::string& path) {
  int channel[2];
  if (pipe(channel) != 0) return "(no pipe)";
  const pid_t other = fork();
  if (other == 0) {
    close(channel[0]);
    const CPELKDoc project;
    const std::string refusal = SaveAsRefusal(project, {&project}, path);
    const bool said = write(channel[1], refusal.data(), refusal.size()) == static_cast<ssize_t>(refusal.size());
    _exit(said ? 0 : 1);
  }
  close(channel[1]);
  std::string refusal;
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    refusal.append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  if (other > 0) waitpid(other, nullptr, 0);
  return refusal;
}

// Closes the file dialog `window` once its folder is listed and the list
// shown (another modal window is closed at once).
void CloseWhenListed(QWidget* window) {
  auto* dialog = qobject_cast<QFileDialog*>(window);
  if (dialog == nullptr) return window->close(), void();
  auto* model = dialog->findChild<QFileSystemModel*>();
  const QString folder = dialog->directory().absolutePath();
  const bool listed =
      Settle([&] { return model != nullptr && !model->isReadOnly() && model->rowCount(model->index(folder)) > 0; });
  EXPECT_TRUE(listed) << folder.toStdString();
  Settle([] { return false; }, 300);  // the list drawn, with its icons
  dialog->reject();
}

// Types `text` into the field `edit` as a user does, key by key, and lets
// the field's completer list what it finds.
void TypeInto(QLineEdit* edit, const QString& text) {
  QApplication::setActiveWindow(edit->window());
  edit->setFocus();
  edit->clear();
  for (const QChar c : text) {
    const int key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &release);
  }
  Settle([] { return false; }, 500);
}

class TwoPrograms : public uitest::MainWindowSession {
 protected:
  // The chooser answers chosen_ once; asked again, it is cancelled.
  // The file it proposed is kept in proposed_.
  std::string Choose(const FileRequest& request) override {
    proposed_ = request.initialPath;
    return std::exchange(chosen_, std::string());
  }

  // The shipped desktop program, started offscreen on `project` from the
  // folder `from` (which gets the tables) as a user starts it; its output
  // goes to from/desktop.log. Once it has the
  // project open, its process id; else -1.
  pid_t StartOtherProgram(const std::string& from, const std::string& project) {
    fs::create_directories(from);
    LinkTables(from);
    const std::string program = tooltest::BuiltProgram("pelk");
    const std::string log = from + "/desktop.log";
    const tooltest::UserEnvironmentBlock environment(config_.str());
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(from.c_str()) != 0) _exit(127);
      const char* args[] = {program.c_str(), "--offscreen", project.c_str(), nullptr};
      if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
      execve(program.c_str(), const_cast<char* const*>(args), environment.data());
      _exit(127);
    }
    if (child < 0) return -1;
    const std::string opened = (fs::path(from) / project).lexically_normal().string();
    for (int i = 0; i < 600; ++i) {
      if (const auto holder = ProjectOpenElsewhere(opened); holder && holder->process == child) return child;
      if (waitpid(child, nullptr, WNOHANG) == child) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the other program did not open " << opened << ":\n" << ReadText(log);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }

  std::string chosen_, proposed_;
};

// The other program has e/ch3d.plk open. Save As of this program's project
// onto that file, by any name of it, is refused before any question, and
// the file stays as it was; this program opening it too hears that the
// other has it; saving and closing it here leaves the other's mark as it
// was. Killed, the other program blocks nothing: Save As only asks
// "replace?", opening says nothing, and the mark it left goes with the
// last program that holds the project.
TEST_F(TwoPrograms, SaveAsNeverTakesTheFileOfAProjectOpenInAnotherProgram) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample("e"));
  const std::string other = File("ch3d.plk");
  const std::string mark = File(".ch3d.plk.pelk-open");
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample("d"));
  fs::create_symlink(other, work_ / "link.plk");
  const pid_t holder = StartOtherProgram(work_ / "elsewhere", "../e/ch3d.plk");
  ASSERT_GT(holder, 0);
  tooltest::KilledAtEnd ended(holder);
  const std::string holderText = FormatString("process %d (pelk-window)", static_cast<int>(holder));
  Start({"ch3d.plk"});
  CChildFrame* own = &child();
  const std::string ownPath = document().m_strProjectPath;

  // Save As onto it, by each name: refused, nothing asked or written.
  const auto refused = [&](const std::string& target) {
    SCOPED_TRACE(target);
    const auto kept = Written(other);
    frame().MdiArea()->setActiveSubWindow(own);
    chosen_ = target;
    messages_.clear();
    Command(ID_FILE_SAVE_AS);
    ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
    EXPECT_EQ(messages_[0].rfind("The file '" + target +
                                     "' is the project file of a project open in another running program (" +
                                     holderText + ")",
                                 0),
              0u)
        << messages_[0];
    EXPECT_EQ(Written(other), kept);
    EXPECT_EQ(own->Document().m_strProjectPath, ownPath);
  };
  for (const std::string& target : {other, work_ / "e/./ch3d.plk", work_ / "d/../e/ch3d.plk", work_ / "link.plk"})
    refused(target);

  // Opened here too: said. Saved here (a new file in its place) and closed:
  // the other program still has it, and its mark stays.
  messages_.clear();
  CChildFrame* second = frame().OpenDocumentFile(other);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(messages_.size(), 1u) << ::testing::PrintToString(messages_);
  EXPECT_EQ(
      messages_[0].rfind("The project '" + other + "' is open in another running program too (" + holderText + ")", 0),
      0u)
      << messages_[0];
  // What a save here does: Save As onto this same file is a Save.
  EXPECT_NE(messages_[0].find("before a save here (File > Save, or File > Save As onto this same file) writes over a "
                              "version saved there, this program asks"),
            std::string::npos)
      << messages_[0];
  const ino_t before = Written(other).second;
  messages_.clear();
  Command(ID_FILE_SAVE);
  EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
  EXPECT_NE(Written(other).second, before) << "the save did not put a new file in place";
  second->close();
  EXPECT_TRUE(fs::exists(mark));
  refused(other);

  // Killed: nothing holds the project any more.
  kill(holder, SIGKILL);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
  ended.Reaped();
  EXPECT_FALSE(ProjectOpenElsewhere(other).has_value());
  const auto kept = Written(other);
  frame().MdiArea()->setActiveSubWindow(own);
  chosen_ = other;
  messages_.clear();
  answer_ = [](const std::string& text, unsigned type) {
    return text.find(" already exists.") != std::string::npos ? IDNO : DefaultAnswer(type);
  };
  Command(ID_FILE_SAVE_AS);
  EXPECT_EQ(messages_, std::vector<std::string>{other + " already exists.\nDo you want to replace it?"});
  EXPECT_EQ(Written(other), kept);
  messages_.clear();
  second = frame().OpenDocumentFile(other);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
  second->close();
  EXPECT_FALSE(fs::exists(mark)) << "the mark left by the killed program stays";
}

// This program has e/ch3d.plk open. A file dialog over its folder opens
// and closes the files there (the mark too): File > Open and File > Save
// As, cancelled; the eigenvector chooser that a Simple Fit opens. After
// each, another program's Save As onto the project's file is still
// refused, naming this program. The print dialog with a path typed in it
// is tried the same way as a check that it does no harm, not that the mark
// holds through it: offscreen it could not be made to drop the mark.
TEST_F(TwoPrograms, TheMarkHoldsThroughTheFileDialogsOverTheFolder) {
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample("e"));
  // The first parameter of Dyad.par free, for the Simple Fit.
  {
    std::istringstream lines(ReadText(File("Dyad.par")));
    std::string text;
    bool freed = false;
    for (std::string line; std::getline(lines, line);) {
      static const std::regex first(R"(^( +1 .*) [0-9]( +[-+0-9.E]+ *)$)");
      if (!freed && std::regex_match(line, first)) {
        line = std::regex_replace(line, first, "$1 2$2");
        freed = true;
      }
      text += line + "\n";
    }
    ASSERT_TRUE(freed);
    std::ofstream(File("Dyad.par")) << text;
  }
  Start({});
  const std::string project = File("ch3d.plk");
  const std::string refusal = "The file '" + project +
                              "' is the project file of a project open in another running program (process " +
                              std::to_string(getpid()) + " (";
  // The dialogs themselves, not the tests' chooser.
  const auto withDialogs = [this](const std::function<void()>& command) {
    const FileChooser replaced = SetFileChooser({});
    command();
    SetFileChooser(replaced);
  };
  const struct {
    const char* path;
    std::function<void()> run;
  } paths[] = {
      {"File > Open, cancelled",
       [&] {
         withDialogs([&] {
           uitest::WhenModal(CloseWhenListed);
           Command(ID_FILE_OPEN);
         });
       }},
      {"File > Save As, cancelled",
       [&] {
         withDialogs([&] {
           uitest::WhenModal(CloseWhenListed);
           Command(ID_FILE_SAVE_AS);
         });
       }},
      {"a path typed in the print dialog (no harm done)",
       [&] {
         Command(ID_FILE_PRINT, [this](QWidget* window) {
           auto* edit = qobject_cast<QPrintDialog*>(window) != nullptr
                            ? window->findChild<QLineEdit*>(QStringLiteral("filename"))
                            : nullptr;
           EXPECT_NE(edit, nullptr) << "no file field in " << window->metaObject()->className();
           if (edit != nullptr && edit->isEnabled()) TypeInto(edit, QString::fromStdString(File("")));
           static_cast<QDialog*>(window)->reject();
         });
       }},
      {"the eigenvector chooser of a Simple Fit",
       [&] {
         Command(ID_FIT_POSITIONS, [this](QWidget* dialog) {
           uitest::Child<QComboBox>(dialog, "task")->setCurrentText("Simple Fit");
           uitest::SetText(dialog, "jMax", "3");
           uitest::SetText(dialog, "iterations", "1");
           const std::string report = File("fit.out");
           const FileChooser replaced = SetFileChooser([report](const FileRequest& request) {
             if (request.defaultExtension != "egn") return report;
             // The eigenvector chooser itself, closed once it has listed
             // the folder.
             const FileChooser chooser = SetFileChooser({});
             uitest::WhenModal(CloseWhenListed);
             const std::string chosen = ChooseFile(nullptr, request);
             SetFileChooser(chooser);
             return chosen;
           });
           uitest::Child<QPushButton>(dialog, "fileSaveAs")->click();
           SetFileChooser(replaced);
           if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
         });
         EXPECT_TRUE(std::filesystem::exists(File("fit.out"))) << ::testing::PrintToString(messages_);
       }},
  };
  // Each on the project opened anew.
  for (const auto& each : paths) {
    SCOPED_TRACE(each.path);
    CChildFrame* window = frame().OpenDocumentFile(project);
    ASSERT_NE(window, nullptr);
    std::string said = SaveAsRefusalOfAnotherProgram(project);
    ASSERT_EQ(said.rfind(refusal, 0), 0u) << said;
    messages_.clear();
    each.run();
    said = SaveAsRefusalOfAnotherProgram(project);
    EXPECT_EQ(said.rfind(refusal, 0), 0u) << said;
    ASSERT_TRUE(window->close()) << ::testing::PrintToString(messages_);
  }
}

// This program has the project open; then another program saves it (a
// console Build that calculates what was removed and saves the project's
// statuses). File > Save asks before it writes over that version: Save
// Elsewhere keeps it and saves this project in the file chosen, Overwrite
// replaces it, Cancel writes nothing. A Build, which saves the project as
// it goes, asks too: Don't save stops it before it writes the project,
// Overwrite lets it end. Without another program's save, nothing is asked.
TEST_F(TwoPrograms, SaveAsksBeforeWritingOverAVersionAnotherProgramSaved) {
  enum Holds { kOthers, kThis, kRewritten };  // what the project's file holds at the end
  const struct {
    const char* name;
    int command;
    bool edited;      // changed here first
    bool otherSaves;  // the other program saves the project meanwhile
    int answer;       // Save Elsewhere / Don't save (IDYES), Overwrite (IDNO) or Cancel
    Holds holds;
    bool elsewhere;  // this program's version went to another file
    bool ended;      // the command ran to its end
  } cases[] = {
      {"save-elsewhere", ID_FILE_SAVE, true, true, IDYES, kOthers, true, true},
      {"save-overwrite", ID_FILE_SAVE, true, true, IDNO, kThis, false, true},
      {"save-cancel", ID_FILE_SAVE, true, true, IDCANCEL, kOthers, false, false},
      {"build-dont-save", ID_CALCULUS_BUILD, false, true, IDYES, kOthers, false, false},
      {"build-overwrite", ID_CALCULUS_BUILD, false, true, IDNO, kRewritten, false, true},
      {"save-alone", ID_FILE_SAVE, true, false, 0, kThis, false, true},
  };
  // Started where the example's tables are.
  ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample("start"));
  Start({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(CopyCalculatedExample(c.name));
    const std::string project = File("ch3d.plk");
    CChildFrame* window = frame().OpenDocumentFile(project);
    ASSERT_NE(window, nullptr);
    CPELKDoc& doc = window->Document();
    // A save of its own first: what it saved is what it knows.
    messages_.clear();
    Command(ID_FILE_SAVE);
    EXPECT_TRUE(messages_.empty()) << ::testing::PrintToString(messages_);
    if (c.edited) {
      doc.m_strComments = "saved by this program";
      doc.SetModifiedFlag();
    }
    std::string otherVersion = ReadText(project);
    if (c.otherSaves) {
      fs::remove(File("Ground_Dyad.prd"));
      const tooltest::RunResult build = Pelk({"--build", "ch3d.plk"});
      ASSERT_EQ(build.exit_code, 0) << build.output;
      ASSERT_NE(ReadText(project), otherVersion) << "the other program did not save the project";
      otherVersion = ReadText(project);
    }
    std::vector<std::string> asked;
    answer_ = [&](const std::string& text, unsigned type) {
      if (text.find("was saved by another program") == std::string::npos) return DefaultAnswer(type);
      asked.push_back(text);
      if (c.answer == IDYES && c.command == ID_FILE_SAVE) chosen_ = File("elsewhere.plk");
      return c.answer;
    };
    messages_.clear();
    Command(c.command);
    answer_ = nullptr;
    if (c.otherSaves) {
      ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(messages_);
      EXPECT_EQ(asked[0].rfind("The project file '" + project +
                                   "' was saved by another program since this program opened or last saved it",
                               0),
                0u)
          << asked[0];
    } else {
      EXPECT_TRUE(asked.empty()) << ::testing::PrintToString(asked);
    }
    switch (c.holds) {
      case kOthers:
        EXPECT_EQ(ReadText(project), otherVersion);
        break;
      case kThis:
        EXPECT_EQ(CommentsOf(project), "saved by this program");
        break;
      case kRewritten:
        EXPECT_NE(ReadText(project), otherVersion);
        break;
    }
    EXPECT_EQ(fs::exists(File("elsewhere.plk")), c.elsewhere);
    if (c.elsewhere) {
      // The chooser proposed another file than the one it avoids.
      EXPECT_EQ(proposed_, File("ch3d_1.plk"));
      EXPECT_EQ(CommentsOf(File("elsewhere.plk")), "saved by this program");
      EXPECT_EQ(doc.m_strProjectPath, File("elsewhere.plk"));
    }
    if (c.command == ID_FILE_SAVE) EXPECT_EQ(doc.IsModified(), c.edited && !c.ended);
    if (c.command == ID_CALCULUS_BUILD)
      EXPECT_EQ(EndMessages(), c.ended ? 1u : 0u) << ::testing::PrintToString(messages_);
    answer_ = [](const std::string& text, unsigned type) {
      return text.rfind("Save changes to ", 0) == 0 ? IDNO : DefaultAnswer(type);
    };
    window->close();
    answer_ = nullptr;
  }
}

}  // namespace
