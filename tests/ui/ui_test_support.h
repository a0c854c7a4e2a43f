// Helpers of the desktop-program tests: one application object for the
// test program, a temporary directory, and the scripting of modal dialogs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "platform/messages.h"
#include "project/pelk_doc.h"
#include "ui/help.h"
#include "ui/pelk_application.h"

namespace uitest {

// The program's application object, created on first use and kept to the
// end.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "pelk-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new PelkApplication(argc, argv);
  return *app;
}

inline std::string TestData() { return std::getenv("PELK_TEST_DATA"); }
inline std::string Examples() { return TestData() + "/../examples"; }
inline std::string Fixture(const std::string& name) { return TestData() + "/reference/fixtures/" + name; }
inline void UseCommittedTables() { g_TablesDir = std::string(std::getenv("PELK_TABLES")) + "/"; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelk-ui-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    path_ += "/";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& str() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// A new C3v project with the polyads Ground and Dyad (J max 3) and the
// transition Ground_Dyad between them, its group current; false when the
// group table does not load.
inline bool MakeDyadProject(CPELKDoc& doc) {
  doc.OnNewDocument();
  if (LoadGroupTable(doc.m_groupTable, g_TablesDir, "C3v") != 1) return false;
  doc.MakeCurrent();
  for (int i = 0; i < 2; ++i) {
    CPolyad& p = *doc.AddPolyad();
    p.m_nNumber = i;
    p.m_strName = i ? "Dyad" : "Ground";
    p.m_nJMax = 3;
  }
  CTransition& t = *doc.AddTransition();
  t.m_nLower = 0;
  t.m_nUpper = 1;
  t.m_strName = "Ground_Dyad";
  return true;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of an installed help page as a reader sees it, white space
// collapsed; `page` as the program names it ("::/html1/page.htm").
inline QString InstalledPageText(const std::string& page) {
  const std::string file = HelpPageFile(std::string(std::getenv("PELK_BIN")) + "/Help/", page);
  const std::string html = ReadText(file);
  EXPECT_FALSE(html.empty()) << file;
  QTextDocument document;
  document.setHtml(QString::fromStdString(html));
  return document.toPlainText().replace(QRegularExpression("\\s+"), " ").trimmed();
}

// The child widget `name` of a dialog (a test failure when it has none).
template <typename T>
T* Child(QWidget* dialog, const char* name) {
  T* child = dialog->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name << " in " << dialog->windowTitle().toStdString();
  return child;
}

inline void SetText(QWidget* dialog, const char* name, const QString& text) {
  if (auto* edit = Child<QLineEdit>(dialog, name)) edit->setText(text);
}

inline QString Text(QWidget* dialog, const char* name) {
  auto* edit = Child<QLineEdit>(dialog, name);
  return edit != nullptr ? edit->text() : QString();
}

// The dialog's button named `name`, else its button box's OK.
inline void Click(QWidget* dialog, const char* name) {
  if (auto* button = dialog->findChild<QPushButton*>(name)) return button->click();
  if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) return ok->click();
  }
  ADD_FAILURE() << "no button " << name << " in " << dialog->windowTitle().toStdString();
}

// The OK of a dialog or message box.
inline void ClickOk(QWidget* dialog) { Click(dialog, "ok"); }

// Runs `action` on the first window that `find` returns, polling every few
// milliseconds for up to five seconds.
inline void WhenFound(std::function<QWidget*()> find, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  auto started = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, find, action, started] {
    if (QWidget* window = find()) {
      timer->stop();
      timer->deleteLater();
      action(window);
    } else if (++*started > 1000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(5);
}

// Runs `action` on the next modal window that shows up (a dialog's exec()
// or a message box).
inline void WhenModal(std::function<void(QWidget*)> action) {
  WhenFound([] { return QApplication::activeModalWidget(); }, std::move(action));
}

// Serves the windows until `done`, for up to `milliseconds`.
template <class Condition>
bool Settle(Condition done, int milliseconds = 5000) {
  for (int i = 0; i < milliseconds / 5 && !done(); ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The screen RunOnScreen started this run of a test on ("1024x768"); empty
// in a run of its own.
inline std::string ScreenOfThisRun() {
  const char* size = std::getenv("PELK_TEST_SCREEN");
  return size != nullptr ? size : "";
}

// Runs the test that calls it once more, in a program of its own (this
// test program, for this test alone) on an offscreen screen of `width` x
// `height` whose windows have frames: the platform takes its screens when
// the application starts. `environment` is added to the run's. Expects the
// run to pass, and returns its output.
inline std::string RunOnScreen(int width, int height, const std::vector<std::string>& environment = {}) {
  const std::string size = FormatString("%dx%d", width, height);
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  TempDir work;
  const std::string configuration = work / "screen.json";
  std::ofstream(configuration) << FormatString(
      "{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": "
      "%d, \"height\": %d, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n",
      width, height);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::strncmp(*variable, "QT_QPA_PLATFORM=", 16) != 0) variables.push_back(*variable);
  variables.push_back("QT_QPA_PLATFORM=offscreen:configfile=" + configuration);
  variables.push_back("PELK_TEST_SCREEN=" + size);
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string log = work / "run.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {program.c_str(), filter.c_str(), nullptr};
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << size << ": " << std::strerror(spawned);
  if (spawned != 0) return {};
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child) << size;
  std::ifstream in(log);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << size << ":\n" << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << size << ":\n" << output;
  return output;
}

// A rectangle as a message says it: "870x630 at (60, 70)".
inline std::string Rect(const QRect& rect) {
  return FormatString("%dx%d at (%d, %d)", rect.width(), rect.height(), rect.x(), rect.y());
}

// Rejects every modal dialog that shows up while it lives, counting them:
// a command that should have stopped before its dialog.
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

}  // namespace uitest
