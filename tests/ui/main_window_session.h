// A user's session with the desktop program's main window (offscreen),
// started in a working folder of its own that holds the tables, as a user
// starts it there: menu commands run as their menu items run them, and the
// modal dialog a command opens is answered by a function. Messages are
// recorded and answered with their default button, or shown in the
// program's own message boxes. The shipped console program runs in the same
// folder. The test program lies in the build's bin/ folder, beside the
// libraries that start-up looks for.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "project/pelk_doc.h"
#include "tests/tools/run_program.h"
#include "ui/child_frame.h"
#include "ui/main_frame.h"
#include "ui/pelk_app.h"
#include "ui/pelk_view.h"
#include "ui/qt_message_sink.h"
#include "ui_test_support.h"

namespace uitest {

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
inline void Click(QWidget* dialog, const char* name = "ok") {
  if (auto* button = dialog->findChild<QPushButton*>(name)) return button->click();
  if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) return ok->click();
  }
  ADD_FAILURE() << "no button " << name << " in " << dialog->windowTitle().toStdString();
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Examples() { return TestData() + "/../examples"; }

class MainWindowSession : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (config_ / "").c_str(), 1);  // keeps the tester's own profile out
    App();
    folder_ = work_.str();
    LinkTables();
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
  }
  void TearDown() override { EXPECT_EQ(chdir(previous_), 0); }

  // The committed tables in the working folder's tables/.
  void LinkTables() {
    namespace fs = std::filesystem;
    fs::create_directories(folder_ + "tables");
    for (const auto& entry : fs::directory_iterator(std::getenv("PELK_TABLES")))
      fs::create_symlink(entry.path(), folder_ + "tables/" + entry.path().filename().string());
  }

  // The bundled example, calculated by examples/calculate.sh (tables,
  // parameter values, every file) in the folder `name` of the working
  // folder, which becomes the working folder.
  void CalculateExample(const std::string& name = "example") {
    folder_ = work_ / (name + "/");
    const tooltest::RunResult run = tooltest::RunProgramIn(
        work_.str(), "/bin/bash", {Examples() + "/calculate.sh", tooltest::BuiltProgram(""), folder_});
    ASSERT_EQ(run.exit_code, 0) << run.output;
  }

  // Starts the program in the working folder on `files` (names there);
  // messages in real message boxes when `realBoxes`.
  void Start(const std::vector<std::string>& names, bool realBoxes = false) {
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    std::vector<std::string> files;
    for (const std::string& name : names) files.push_back(File(name));
    std::function<int(const QString&, unsigned)> presenter;
    if (!realBoxes)
      presenter = [this](const QString& text, unsigned type) {
        messages_.push_back(text.toStdString());
        return DefaultAnswer(type);
      };
    ASSERT_TRUE(app_.InitInstance(files, true, presenter));
  }

  // Runs a command of the main window as its menu item does; `dialog`
  // answers the modal window the command opens.
  void Command(int id, std::function<void(QWidget*)> dialog = {}) {
    QAction* action = frame().Action(id);
    ASSERT_NE(action, nullptr) << id;
    frame().UpdateCommandStates();
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    if (dialog) WhenModal(std::move(dialog));
    action->trigger();
  }

  // The shipped console program, run in the working folder.
  tooltest::RunResult Pelk(const std::vector<std::string>& args) {
    std::filesystem::create_directories(work_ / "home");
    return tooltest::RunProgramIn(folder_, tooltest::BuiltProgram("pelk"), args, work_ / "home");
  }

  // Whether a message holds `part`.
  bool Said(const std::string& part) const {
    for (const std::string& message : messages_)
      if (message.find(part) != std::string::npos) return true;
    return false;
  }

  CMainFrame& frame() { return *app_.MainFrame(); }
  CChildFrame& child() { return *frame().Children().at(0); }
  CPELKDoc& document() { return child().Document(); }
  CPELKView& view() { return child().View(); }
  std::string File(const std::string& name) const { return folder_ + name; }

  TempDir config_, work_;
  std::string folder_;
  char previous_[4096] = {};
  CPELKApp app_;
  std::vector<std::string> messages_;
};

}  // namespace uitest
