// The desktop program's message sink: a message from a worker thread is
// shown on the user-interface thread, and the worker gets the answer; a
// real message box answers with the button pressed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/messages.h"
#include "platform/recording_sink.h"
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
