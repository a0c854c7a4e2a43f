// The desktop program's message sink: a message from a worker thread is
// shown on the user-interface thread, and the worker gets the answer; a
// real message box answers with the button pressed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/messages.h"
#include "platform/recording_sink.h"
#include "ui/file_dialogs.h"
#include "ui/qt_message_sink.h"
#include "ui_test_support.h"

namespace {

TEST(QtMessageSink, AWorkerThreadsMessageIsShownOnTheUserInterfaceThread) {
  QApplication& app = uitest::App();
  QThread* shownOn = nullptr;
  std::string shownText;
  auto sink = std::make_shared<QtMessageSink>([&](const QString& text, unsigned type) {
    shownOn = QThread::currentThread();
    shownText = text.toStdString();
    return (type & MB_TYPEMASK) == MB_YESNOCANCEL ? IDNO : IDOK;
  });
  const auto previous = SetMessageSink(sink);

  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = ShowMessage(nullptr, MB_YESNOCANCEL | MB_ICONEXCLAMATION, IDS_INTERRUPT_CALCULATION);
    done = true;
  });
  QEventLoop loop;
  while (!done) loop.processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  SetMessageSink(previous);

  EXPECT_EQ(shownOn, app.thread());
  EXPECT_EQ(shownText, "Do you really want to interrupt calculation");
  EXPECT_EQ(answer, IDNO);
}

TEST(QtMessageSink, AMessageBoxAnswersWithTheButtonPressed) {
  uitest::App();
  QtMessageSink sink;
  QString title;
  QString text;
  uitest::WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(sink.Show("Save changes to PELK1?", MB_YESNOCANCEL | MB_ICONEXCLAMATION), IDYES);
  EXPECT_EQ(title, "PELK");
  EXPECT_EQ(text, "Save changes to PELK1?");

  uitest::WhenModal([](QWidget* modal) { modal->close(); });
  EXPECT_EQ(sink.Show("Delete all(3) transitions for this polyad ?", MB_OKCANCEL), IDCANCEL);
}

// A message that gives a command line shows it whole on one line of the
// box, however long the path in it; the rest of the message wraps as usual.
TEST(QtMessageSink, ACommandLineInAMessageIsNeverBroken) {
  uitest::App();
  const std::string folder = "/home/spectroscopist/projects/methane-d3/2024/analysis of the dyad/";
  const std::string command = "pelk --build-tables '" + folder + "ch3d.plk'";
  const std::string message =
      "The coefficient tables K_C3v.tbl, G6_C3v.tbl and Y_C3v.tbl of this project's point group are missing from "
      "the tables folder '" +
      folder +
      "tables/'.\nTo build the tables this project needs, run without a window, in "
      "the folder '" +
      folder + "' (the one that holds the tables folder):\n    " + command +
      "\nor in Pelk choose "
      "Tools > Tables > Build Default > J25.";
  // The command is one line of the text, which fits the box's width; the
  // other lines wrap.
  int commandLines = 0, lines = 0, blocks = 0;
  double textWidth = 0;
  int shownWidth = 0;
  uitest::WhenModal([&](QWidget* modal) {
    auto* view = modal->findChild<QTextEdit*>("messageText");
    ASSERT_NE(view, nullptr);
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next(), ++blocks) {
      lines += block.layout()->lineCount();
      if (block.text().contains(QString::fromStdString(command))) commandLines = block.layout()->lineCount();
    }
    textWidth = view->document()->size().width();
    shownWidth = view->viewport()->width();
    modal->close();
  });
  ShowMessageBox(QString::fromStdString(message), MB_ICONHAND);
  EXPECT_EQ(commandLines, 1);
  EXPECT_LE(textWidth, shownWidth);
  EXPECT_GT(lines, blocks);
  EXPECT_EQ(CommandLineWidth("Save changes to PELK1?", QFontMetrics(QApplication::font())), 0);
}

// A question whose buttons say what they do: the texts replace Yes and No,
// and Escape (or closing the box) answers as the first, the safe one.
TEST(QtMessageSink, ButtonsCarryTheTextsGivenAndEscapeTakesTheFirst) {
  uitest::App();
  QtMessageSink sink;
  const std::vector<std::string> buttons = {"Keep the files and stop", "Re-initialise"};
  QStringList texts;
  uitest::WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) texts << button->text();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(sink.ShowWithButtons("Re-initialise?", MB_YESNO | MB_ICONEXCLAMATION, buttons), IDNO);
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"Keep the files and stop", "Re-initialise"}));

  uitest::WhenModal([](QWidget* modal) { modal->close(); });
  EXPECT_EQ(sink.ShowWithButtons("Re-initialise?", MB_YESNO | MB_ICONEXCLAMATION, buttons), IDYES);
}

// The program's message boxes and questions as a user meets them, each with
// a path longer than the box is wide.
struct BoxKind {
  const char* name;
  std::function<void()> show;  // shows the box and waits for its answer
};

using uitest::Rect;

// The box's frame and every button of it lie within the available area of
// the screen, and the buttons and the text within the box, which is wide
// enough for the text's long path and breaks it.
void ExpectWholeOnTheScreen(QWidget* box, const std::string& what) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(box->frameGeometry()))
      << what << ": the box's frame is " << Rect(box->frameGeometry()) << ", the screen " << Rect(area);
  EXPECT_GT(box->width(), area.width() / 2) << what << ": the box is narrower than its text";
  // A path longer than the box is broken, not scrolled to.
  if (auto* view = box->findChild<QTextEdit*>("messageText"))
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible()) << what << ": the text scrolls sideways";
  std::vector<QWidget*> parts;
  for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) parts.push_back(button);
  parts.push_back(box->findChild<QTextEdit*>("messageText"));
  for (QWidget* part : parts) {
    if (part == nullptr || !part->isVisible()) continue;
    const QRect place(part->mapToGlobal(QPoint(0, 0)), part->size());
    const auto* button = qobject_cast<QAbstractButton*>(part);
    EXPECT_TRUE(box->geometry().contains(place) && area.contains(place))
        << what << ": " << (button != nullptr ? "the button '" + button->text().toStdString() + "'" : "the text")
        << " is " << Rect(place) << ", the box " << Rect(box->geometry());
  }
}

// Shows each kind of box over a window at the screen's right edge, over one
// at its lower left corner, over one that fills the screen, and over none,
// on the screen this program was started with (`size`, "1024x768"); each
// box is checked when shown (and with its details shown, when it has
// details), then answered as Escape answers it.
void ShowEveryKindOfBoxOnTheScreen(const std::string& size) {
  uitest::App();
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_EQ(FormatString("%dx%d", screen->geometry().width(), screen->geometry().height()), size);
  const QRect area = screen->availableGeometry();
  const auto previous = SetMessageSink(std::make_shared<QtMessageSink>());
  uitest::UseCommittedTables();

  // A path deeper than any box is wide, to a file that exists.
  uitest::TempDir work;
  std::string folder = work.str();
  for (const char* part : {"projects-of-the-infrared-spectroscopy-group", "methane-d3-ch3d-and-its-isotopologues",
                           "analysis-of-the-dyad-and-the-pentad-2024", "second-attempt-with-the-new-weights"})
    folder += std::string(part) + "/";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "observed-lines-of-the-dyad-from-the-fourier-transform-spectrum.exp";
  std::ofstream(file) << "1295.595163+\n";

  const std::vector<BoxKind> kinds = {
      {"a message",
       [&] { ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, (folder + "gone/x.par").c_str()); }},
      {"a question",
       [&] { ShowMessage(nullptr, MB_YESNOCANCEL | MB_ICONEXCLAMATION, IDS_OTHER_DIRECTORY, file.c_str(), "/p/"); }},
      {"the question whether to replace a file",
       [&] {
         FileRequest request;
         request.save = true;
         request.refusal = [](const std::string&) { return std::string(); };
         std::string chosen = file;
         const FileChooser previousChooser =
             SetFileChooser([&chosen](const FileRequest&) { return std::exchange(chosen, std::string()); });
         ChooseFile(nullptr, request);
         SetFileChooser(previousChooser);
       }},
      {"the question about a project another program saved",
       [&] {
         const std::string path = folder + "ch3d-of-the-second-attempt.plk";
         CPELKDoc own, other;
         ASSERT_TRUE(uitest::MakeDyadProject(own));
         ASSERT_TRUE(own.OnSaveDocument(path));
         ASSERT_TRUE(uitest::MakeDyadProject(other));
         other.m_strComments = "saved by another program";
         ASSERT_TRUE(other.OnSaveDocument(path));
         own.SetModifiedFlag(true);
         own.SaveProject();
       }},
      {"a message with details",
       [&] {
         std::string details;
         for (int i = 1; i <= 40; ++i)
           details += FormatString("  %s line %d: a tab moved its fields\n", file.c_str(), i);
         ShowTextWithDetails("Observed lines passed over in '" + file + "': 40 lines.", details,
                             MB_OK | MB_ICONEXCLAMATION);
       }},
      {"a message from a worker thread",
       [&] {
         std::atomic<bool> done{false};
         std::thread worker([&] {
           ShowText("The calculation stopped: the file '" + file + "' could not be written.", MB_ICONHAND);
           done = true;
         });
         QEventLoop loop;
         while (!done) loop.processEvents(QEventLoop::AllEvents, 10);
         worker.join();
       }},
  };

  QMainWindow owner;
  const QSize small(area.width() / 3, area.height() / 3);
  const std::vector<std::pair<const char*, QRect>> owners = {
      {"over a window at the screen's right edge",
       QRect(QPoint(area.right() - small.width() / 2, area.top() + 20), small)},
      {"over a window at the screen's lower left corner",
       QRect(QPoint(area.left(), area.bottom() + 1 - small.height()), small)},
      {"over a window that fills the screen", area},
      {"over no window", QRect()}};
  for (const auto& [where, place] : owners) {
    if (place.isNull()) {
      owner.hide();
    } else {
      owner.setGeometry(place);
      owner.show();
      QApplication::setActiveWindow(&owner);
    }
    for (const BoxKind& kind : kinds) {
      const std::string what = std::string(kind.name) + " " + where;
      const auto seen = std::make_shared<bool>(false);
      uitest::WhenModal([seen, what](QWidget* modal) {
        *seen = true;
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << what;
        QApplication::processEvents();
        ExpectWholeOnTheScreen(box, what);
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
          if (button->text().startsWith("Show Details")) {
            button->click();
            QApplication::processEvents();
            ExpectWholeOnTheScreen(box, what + ", its details shown");
          }
        if (QAbstractButton* escape = box->escapeButton())
          escape->click();
        else
          box->reject();
      });
      kind.show();
      ASSERT_TRUE(*seen) << what << " was not shown";
    }
  }
  SetMessageSink(previous);
}

// Every box lies within the smallest screens of the program's users: a
// small desktop, a remote one, and a screen smaller than a box (which the
// box is made to fit). Each screen is given to a run of its own
// (uitest::RunOnScreen).
TEST(QtMessageSink, EveryKindOfBoxLiesWithinTheScreen) {
  if (const std::string size = uitest::ScreenOfThisRun(); !size.empty()) return ShowEveryKindOfBoxOnTheScreen(size);
  for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{1200, 800}, std::pair{200, 160}})
    uitest::RunOnScreen(width, height);
}

}  // namespace

namespace {

// A command that lets an exception escape into the event loop: the program
// shows it and goes on, with its windows and projects still open.
// A message with details (a long list) shows its text in the box and the
// details under Show Details, and says so; a presenter of its own gets the
// details below the text.
TEST(QtMessageSink, DetailsAreUnderShowDetails) {
  uitest::App();
  {
    QtMessageSink sink;
    EXPECT_EQ(sink.DetailsPlace(), "under Show Details");
    QString text, details;
    uitest::WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      text = box->text();
      details = box->detailedText();
      box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(sink.ShowWithDetails("Observed lines passed over: 12 lines", "  line 3\n  line 4\n", MB_OK), IDOK);
    EXPECT_EQ(text, "Observed lines passed over: 12 lines");
    EXPECT_EQ(details, "  line 3\n  line 4\n");
  }
  std::string shown;
  QtMessageSink own([&shown](const QString& text, unsigned) {
    shown = text.toStdString();
    return IDOK;
  });
  EXPECT_EQ(own.DetailsPlace(), "below");
  own.ShowWithDetails("text", "details", MB_OK);
  EXPECT_EQ(shown, "text\ndetails");
}

TEST(PelkApplication, AnExceptionEscapingACommandIsShownAndTheProgramGoesOn) {
  uitest::App();
  ScopedRecordingSink sink;
  bool after = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("tree table inconsistent"); });
  QTimer::singleShot(0, [&] { after = true; });
  QEventLoop loop;
  for (int i = 0; i < 100 && !after; ++i) loop.processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(after);
  ASSERT_EQ(sink->Count(), 1u);
  EXPECT_EQ(sink->Last(), "Internal Error: tree table inconsistent");
}

}  // namespace
