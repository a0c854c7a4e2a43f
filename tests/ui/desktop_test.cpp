// The main window behaves as desktop programs do: file dialogs open in the
// folder of the project they work for, F1 serves one help window titled
// with its page, which opens over its window with its frame on the screen,
// projects of the same name are told apart by their folder,
// the keyboard focus comes back after a message box or the print dialog,
// the window's size and position are kept as soon as they change, and every
// window lies within the screen, however large the one it was saved on. The
// program runs from the build's bin/ folder, beside its help pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QScreen>
#include <QTextBrowser>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "project/pelk_doc.h"
#include "ui/child_frame.h"
#include "ui/command_ids.h"
#include "ui/file_dialogs.h"
#include "ui/main_frame.h"
#include "ui/options_dialog.h"
#include "ui/pelk_app.h"
#include "ui/pelk_view.h"
#include "ui/qt_message_sink.h"
#include "ui/settings_profile.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;

using uitest::Settle;

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (config_ / "").c_str(), 1);  // keeps the tester's own profile out
    uitest::App();
  }

  // Opens a copy of a fixture project as `name` in each of `folders` (under
  // the test's own folder), in order.
  void Open(const std::string& fixture, const std::string& name, const std::vector<std::string>& folders) {
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
      fs::create_directories(work_ / folder);
      files.push_back(work_ / (folder + "/" + name));
      fs::copy_file(uitest::Fixture(fixture), files.back());
    }
    ASSERT_TRUE(app_.InitInstance(files, true, [this](const QString& text, unsigned type) {
      messages_.push_back(text.toStdString());
      return realBoxes_ ? ShowMessageBox(text, type) : DefaultAnswer(type);
    }));
    uitest::UseCommittedTables();
    ASSERT_EQ(frame().Children().size(), folders.size());
    messages_.clear();
  }

  CMainFrame& frame() { return *app_.MainFrame(); }
  CChildFrame* Child(size_t i) { return frame().Children().at(i); }
  std::string Folder(const std::string& folder) { return fs::path(work_ / folder).lexically_normal().string(); }

  uitest::TempDir config_, work_;
  CPELKApp app_;
  std::vector<std::string> messages_;
  bool realBoxes_ = false;
};

// The folder a file dialog opened in, and the file it would return for
// `name` typed in it (the dialog is then closed).
struct Opened {
  std::string folder;
  std::string chosen;
};

Opened WhereTheFileDialogOpens(const std::function<void()>& command) {
  Opened opened;
  uitest::WhenModal([&opened](QWidget* window) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    if (dialog == nullptr) return window->close(), void();
    opened.folder = dialog->directory().absolutePath().toStdString();
    const QStringList selected = dialog->selectedFiles();
    if (!selected.isEmpty()) opened.chosen = selected.front().toStdString();
    dialog->reject();
  });
  command();
  return opened;
}

TEST_F(Desktop, FileDialogsOpenInTheFolderOfTheirProject) {
  Open("project_current.plk", "same.plk", {"a", "b"});
  // File > Open from each project in turn: its own folder, not the one
  // used last.
  for (size_t i : {0u, 1u, 0u}) {
    frame().MdiArea()->setActiveSubWindow(Child(i));
    const Opened opened = WhereTheFileDialogOpens([this] { frame().OnCommand(ID_FILE_OPEN); });
    EXPECT_EQ(opened.folder, Folder(i == 0 ? "a" : "b")) << i;
  }
  // A dialog of a project's own view, with a file name of the project.
  FileRequest request;
  request.initialPath = "P0.par";
  const Opened opened = WhereTheFileDialogOpens([&] { ChooseFile(&Child(1)->View(), request); });
  EXPECT_EQ(opened.folder, Folder("b"));
  EXPECT_EQ(opened.chosen, Folder("b") + "/P0.par");
  // A replaced chooser is told the folder as well.
  std::string told;
  const FileChooser previous = SetFileChooser([&told](const FileRequest& asked) { return told = asked.folder; });
  ChooseFile(&Child(0)->View(), FileRequest{});
  SetFileChooser(previous);
  EXPECT_EQ(told, Folder("a"));
}

TEST_F(Desktop, ProjectsOfTheSameNameAreToldApartByTheirFolder) {
  Open("project_current.plk", "same.plk", {"a", "b"});
  QMenu* windowMenu = nullptr;
  for (QMenu* menu : frame().menuBar()->findChildren<QMenu*>())
    if (menu->title() == "&Window") windowMenu = menu;
  ASSERT_NE(windowMenu, nullptr);
  frame().RebuildWindowList();
  std::vector<std::string> listed;
  for (QAction* action : windowMenu->actions())
    if (action->text().contains(".plk")) listed.push_back(action->text().remove('*').toStdString());
  EXPECT_EQ(listed,
            (std::vector<std::string>{"&1 same.plk (" + Folder("a") + ")", "&2 same.plk (" + Folder("b") + ")"}));

  CChildFrame* second = Child(1);
  second->Document().SetModifiedFlag();
  second->close();  // asked; the default answer saves it
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.front(), "Save changes to same.plk (" + Folder("b") + ")?");
  // Alone again, a project goes by its file name.
  ASSERT_TRUE(Settle([this] { return frame().Children().size() == 1; }));
  EXPECT_EQ(Child(0)->DistinctName(), "same.plk");
}

// F1 in a dialog, then in another: one help window, titled with the page
// shown, that outlives the dialog that asked.
TEST_F(Desktop, F1ReusesOneHelpWindowTitledWithItsPage) {
  Open("project_current.plk", "same.plk", {"a"});
  const auto pressF1 = [](QWidget* dialog) {
    dialog->show();
    QApplication::setActiveWindow(dialog);
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : dialog;
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(focus, &shortcut);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(focus, &key);
  };
  const auto helpWindows = [] {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::allWidgets())
      if (widget->objectName() == "helpBrowser" && widget->isVisible()) windows.push_back(widget);
    return windows;
  };
  frame().OnCommand(ID_HELP_FINDER);
  ASSERT_EQ(helpWindows().size(), 1u) << ::testing::PrintToString(messages_);
  QWidget* help = helpWindows().front();
  EXPECT_EQ(help->windowTitle(), "PELK Help");
  {
    COptions options(OptionValues{}, &frame());
    pressF1(&options);
    EXPECT_EQ(helpWindows(), std::vector<QWidget*>{help});
    EXPECT_EQ(help->windowTitle(), "Options - PELK Help");
    EXPECT_EQ(help->parentWidget(), &options);  // usable while the dialog is modal
    options.hide();
  }
  EXPECT_EQ(helpWindows(), std::vector<QWidget*>{help});  // still open after the dialog
  {
    COptions again(OptionValues{}, &frame());
    pressF1(&again);
    EXPECT_EQ(helpWindows(), std::vector<QWidget*>{help});
  }
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  help->close();
}

// Help > Help Topics opens the help window over the main window, its frame
// (the title bar with its buttons) on the screen, wherever the main window
// stands.
TEST_F(Desktop, TheHelpWindowOpensOverItsWindowWithItsFrameOnScreen) {
  Open("project_current.plk", "same.plk", {"a"});
  const QRect screen = frame().screen()->availableGeometry();
  frame().setGeometry(screen.right() - 420, screen.bottom() - 330, 400, 300);
  ASSERT_TRUE(Settle([this] { return frame().isVisible(); }));
  frame().OnCommand(ID_HELP_FINDER);
  QWidget* help = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "helpBrowser" && widget->isVisible()) help = widget;
  ASSERT_NE(help, nullptr) << ::testing::PrintToString(messages_);
  EXPECT_TRUE(screen.contains(help->frameGeometry()));
  EXPECT_LT(help->frameGeometry().top(), help->geometry().top());  // a title bar above the page
  EXPECT_TRUE(frame().frameGeometry().contains(help->frameGeometry().center()));
  help->close();
}

// After a message box and after the print dialog the main window is active
// again, with the keyboard focus where it was.
TEST_F(Desktop, TheFocusComesBackAfterAMessageBoxOrThePrintDialog) {
  Open("project_current.plk", "same.plk", {"a"});
  realBoxes_ = true;
  CPELKView& view = Child(0)->View();
  const auto focused = [&] { return QApplication::activeWindow() == &frame() && QApplication::focusWidget() == &view; };
  QApplication::setActiveWindow(&frame());
  view.setFocus();
  ASSERT_TRUE(Settle(focused));

  uitest::WhenModal([](QWidget* box) { static_cast<QDialog*>(box)->accept(); });
  ShowText("A message", MB_OK);
  EXPECT_TRUE(Settle(focused));

  bool printDialog = false;
  uitest::WhenModal([&printDialog](QWidget* dialog) {
    printDialog = qobject_cast<QPrintDialog*>(dialog) != nullptr;
    static_cast<QDialog*>(dialog)->reject();
  });
  frame().OnCommand(ID_FILE_PRINT);
  EXPECT_TRUE(printDialog);
  EXPECT_TRUE(Settle(focused));
}

// The size and position are kept shortly after they change, with no exit.
TEST_F(Desktop, TheWindowsGeometryIsKeptWhenItChanges) {
  Open("project_current.plk", "same.plk", {"a"});
  frame().setGeometry(60, 70, 670, 430);  // within the screen (800 x 600)
  Settle([] { return false; }, 800);      // a while after the change
  CMainFrame again(app_);
  EXPECT_EQ(again.size(), QSize(670, 430));
}

// A name of 153 bytes, most of them not printable, as a damaged project
// file gives one.
std::string LongRawName() {
  std::string name("\x99\xA9?", 3);
  for (int i = 0; name.size() < 153; ++i) name += i % 5 == 0 ? 'E' : '\0';
  return name;
}

// The whole frame of `window` and each of its buttons lie within the
// available area of its screen.
void ExpectWithinTheScreen(QWidget* window, const std::string& what) {
  const QRect area = window->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(window->frameGeometry()))
      << what << ": the frame is " << uitest::Rect(window->frameGeometry()) << ", the screen " << uitest::Rect(area);
  EXPECT_LT(window->frameGeometry().top(), window->geometry().top()) << what << ": a frame was expected";
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisible()) continue;
    const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_TRUE(area.contains(place)) << what << ": the button '" << button->text().toStdString() << "' is "
                                      << uitest::Rect(place);
  }
}

// The main window reopens within the screen with the geometry a user left
// on a larger one, and the dialogs of the project's names open within it
// with a long name, over a main window in the screen's corner. The geometry is saved by a run on a 1200 x 800 screen
// and reopened by one on 1024 x 768 (uitest::RunOnScreen).
TEST_F(Desktop, EveryWindowLiesWithinTheScreen) {
  constexpr const char* kSaved = "saved geometry: ";
  const std::string screen = uitest::ScreenOfThisRun();
  if (screen.empty()) {
    const std::string output = uitest::RunOnScreen(1200, 800);
    const size_t at = output.find(kSaved);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string saved = output.substr(at + std::strlen(kSaved), output.find('\n', at) - at - std::strlen(kSaved));
    uitest::RunOnScreen(1024, 768, {"PELK_TEST_SAVED_GEOMETRY=" + saved});
    return;
  }
  if (screen == "1200x800") {
    Open("project_current.plk", "names.plk", {"a"});
    frame().setGeometry(200, 100, 1000, 700);
    ASSERT_TRUE(Settle([this] { return frame().isVisible() && frame().geometry() == QRect(200, 100, 1000, 700); }));
    frame().SaveWindowGeometry();
    std::printf("%s%s\n", kSaved, AppProfile().GetString("Main Window", "Geometry").c_str());
    return;
  }
  ASSERT_EQ(screen, "1024x768");
  const char* saved = std::getenv("PELK_TEST_SAVED_GEOMETRY");
  ASSERT_NE(saved, nullptr);
  SettingsProfile().WriteString("Main Window", "Geometry", saved);
  Open("project_current.plk", "names.plk", {"a"});
  ASSERT_TRUE(Settle([this] { return frame().isVisible(); }));
  Settle([] { return false; }, 200);
  EXPECT_GT(frame().width(), 900) << "the saved geometry was not restored";
  ExpectWithinTheScreen(&frame(), "the main window");

  // The dialogs open over the main window, here in the screen's lower
  // right corner.
  const QRect area = frame().screen()->availableGeometry();
  frame().resize(400, 300);
  ASSERT_TRUE(Settle([this] { return frame().width() < 600; }));
  frame().move(area.right() + 1 - frame().frameGeometry().width(),
               area.bottom() + 1 - frame().frameGeometry().height());
  ASSERT_TRUE(Settle([&] { return frame().frameGeometry().bottomRight() == area.bottomRight(); }));

  CPELKDoc& doc = Child(0)->Document();
  ASSERT_GE(doc.m_polyads.size(), 2u);
  ASSERT_GE(doc.m_transitions.size(), 1u);
  doc.m_polyads[1]->m_strName = LongRawName();
  doc.m_transitions.back()->m_strName = LongRawName();
  struct Command {
    const char* what;
    int id;
    int dialogs;  // the picker and the dialog it opens: the first ones are accepted
  };
  for (const Command& command :
       std::vector<Command>{{"Model > Delete Polyad", ID_MODEL_DELETE_POLYAD, 1},
                            {"Model > Polyad Properties", ID_MODEL_POLYAD_PROPERTIES, 2},
                            {"Model > Add Transition", ID_MODEL_ADD_TRANSITION, 1},
                            {"Model > Transition Properties", ID_MODEL_TRANSITION_PROPERTIES, 2},
                            {"Model > Delete Transition", ID_MODEL_DELETE_TRANSITION, 1}}) {
    auto seen = std::make_shared<int>(0);
    std::function<void(QWidget*)> check = [&, seen](QWidget* window) {
      const int shown = ++*seen;
      ExpectWithinTheScreen(window, std::string(command.what) + ", dialog " + std::to_string(shown));
      auto* dialog = qobject_cast<QDialog*>(window);
      ASSERT_NE(dialog, nullptr);
      if (shown < command.dialogs) {
        uitest::WhenFound(
            [window] {
              QWidget* modal = QApplication::activeModalWidget();
              return modal != window ? modal : nullptr;
            },
            check);
        uitest::ClickOk(dialog);
      } else {
        dialog->reject();
      }
    };
    uitest::WhenModal(check);
    frame().OnCommand(command.id);
    EXPECT_EQ(*seen, command.dialogs) << command.what << ": " << ::testing::PrintToString(messages_);
  }
}

}  // namespace
