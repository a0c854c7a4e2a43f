// A user's session with the desktop program's main window (offscreen),
// started in a working folder of its own that holds the tables, as a user
// starts it there: menu commands run as their menu items run them, the
// modal dialog a command opens is answered by a function, and file choosers
// by Choose. Messages are recorded and answered (see Answer), or shown in
// the program's own message boxes. The shipped console program runs in the
// same folder. The test program lies in the build's bin/ folder, beside the
// libraries that start-up looks for.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <cctype>
#include <cstdlib>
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
#include "ui/file_dialogs.h"
#include "ui/interrupt_dialog.h"
#include "ui/main_frame.h"
#include "ui/pelk_app.h"
#include "ui/pelk_view.h"
#include "ui/qt_message_sink.h"
#include "ui_test_support.h"

namespace uitest {

class MainWindowSession : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (config_ / "").c_str(), 1);  // keeps the tester's own profile out
    App();
    folder_ = work_.str();
    LinkTables(folder_);
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    previousChooser_ = SetFileChooser([this](const FileRequest& request) {
      asked_.push_back(request.defaultExtension);
      return Choose(request);
    });
  }
  void TearDown() override {
    SetFileChooser(previousChooser_);
    EXPECT_EQ(chdir(previous_), 0);
  }

  // What a file chooser answers: no file (cancelled), unless the session
  // says otherwise.
  virtual std::string Choose(const FileRequest&) { return {}; }

  // The committed tables in `folder`'s tables/.
  static void LinkTables(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path tables = fs::path(folder) / "tables";
    fs::create_directories(tables);
    for (const auto& entry : fs::directory_iterator(std::getenv("PELK_TABLES")))
      fs::create_symlink(entry.path(), tables / entry.path().filename());
  }

  // A copy of the example calculated once by the shipped program (the CTest
  // fixture calculated_example), with the files' times by which the project
  // knows them, in the folder `name` of the working folder, which becomes
  // the working folder.
  void CopyCalculatedExample(const std::string& name = "example") {
    const std::filesystem::path calculated = PELK_CALCULATED_EXAMPLE;
    ASSERT_TRUE(std::filesystem::exists(calculated / "Ground_Dyad.prd"))
        << "no calculated example in " << calculated << ": run the test through CTest, whose test "
        << "example_calculation makes it";
    std::filesystem::create_directories(std::filesystem::path(work_ / name).parent_path());
    const std::string copy = "cp -a '" + calculated.string() + "' '" + work_ / name + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
    folder_ = work_ / (name + "/");
  }

  // current.par beside the example as the fit that left the statistics of
  // `values` for the operators `numbers` (from 0) of Dyad.par writes it:
  // Dyad.par with those values.
  void WriteCurrentPar(const std::vector<std::int32_t>& numbers, const std::vector<double>& values) {
    std::ifstream in(File("Dyad.par"));
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int number = 0;
      std::string next;  // an operator's line goes on with its order, a tree's with "V("
      if (line.size() > 6 && line[0] != '>' && (fields >> number >> next) && std::isdigit(next[0]))
        for (std::size_t k = 0; k < numbers.size(); ++k)
          if (numbers[k] + 1 == number)
            line = line.substr(0, line.find_last_of(' ') + 1) + FormatString("%.10E", values[k]);
      out << line << "\n";
    }
    std::ofstream(File("current.par")) << out.str();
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
        return Answer(messages_.back(), type);
      };
    ASSERT_TRUE(app_.InitInstance(files, true, presenter));
  }

  // The answer to a recorded message: answer_'s when the test sets it, else
  // the next of answers_ to a question, else the default button.
  int Answer(const std::string& text, unsigned type) {
    if (answer_) return answer_(text, type);
    if ((type & MB_TYPEMASK) != MB_OK && !answers_.empty()) {
      const int answer = answers_.front();
      answers_.erase(answers_.begin());
      return answer;
    }
    return DefaultAnswer(type);
  }

  // The progress window of a calculation while it is shown, else null.
  CInterrupt* ShownProgressWindow() {
    for (CInterrupt* window : frame().findChildren<CInterrupt*>())
      if (window->isVisible()) return window;
    return nullptr;
  }
  // Runs `action` on the progress window of the next calculation.
  void WhenProgressShown(std::function<void(QWidget*)> action) {
    WhenFound([this] { return ShownProgressWindow(); }, std::move(action));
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

  // How many messages say "End of calculation" alone.
  size_t EndMessages() const { return std::count(messages_.begin(), messages_.end(), "End of calculation"); }

  CMainFrame& frame() { return *app_.MainFrame(); }
  CChildFrame& child() { return *frame().Children().at(0); }
  CPELKDoc& document() { return child().Document(); }
  CPELKView& view() { return child().View(); }
  std::string File(const std::string& name) const { return folder_ + name; }

  TempDir config_, work_;
  std::string folder_;
  char previous_[4096] = {};
  FileChooser previousChooser_;
  std::vector<std::string> messages_;
  std::vector<int> answers_;                                           // the answers to the next questions
  std::function<int(const std::string& text, unsigned type)> answer_;  // answers every message when set
  std::vector<std::string> asked_;  // the default extension of each file chooser asked for
  CPELKApp app_;                    // ends first, while what its messages reach still stands
};

}  // namespace uitest
