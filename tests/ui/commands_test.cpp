// The commands around the calculations: the Interrupt window's poll, the
// fit statistics' variances of the diagonal elements and the fixing of
// undetermined parameters, and the menus of the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "arith/group_table.h"
#include "calc/matr_elm_file.h"
#include "fit/parameter_errors.h"
#include "operators/operator_set.h"
#include "operators/table_commands.h"
#include "platform/recording_sink.h"
#include "project/calculation_road.h"
#include "project/pelk_doc.h"
#include "ui/background_calculation.h"
#include "ui/comb_diff_dialog.h"
#include "ui/command_availability.h"
#include "ui/command_ids.h"
#include "ui/file_dialogs.h"
#include "ui/fit_manager_view.h"
#include "ui/fit_statistics.h"
#include "ui/intensity_fit_dialog.h"
#include "ui/interrupt_dialog.h"
#include "ui/level_info_dialog.h"
#include "ui/main_frame.h"
#include "ui/pelk_app.h"
#include "ui/posit_fit_dialog.h"
#include "ui/qt_message_sink.h"
#include "ui_test_support.h"

namespace {

TEST(Interrupt, AConfirmedInterruptionIsReportedByThePoll) {
  uitest::App();
  ScopedRecordingSink sink;
  CInterrupt dialog;
  dialog.ShowFile("/p/Ground.mte");
  dialog.ShowProgress("J=3");
  EXPECT_EQ(dialog.CheckInterrupt(), 0);

  sink->Answer({IDNO});
  dialog.findChild<QPushButton*>("interrupt")->click();
  EXPECT_EQ(sink->Last(), "Do you really want to interrupt calculation");
  EXPECT_EQ(dialog.CheckInterrupt(), 0);

  sink->Answer({IDYES});
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &escape);  // Escape asks the same question
  EXPECT_EQ(sink->Count(), 2u);
  EXPECT_EQ(dialog.CheckInterrupt(), 1);
  EXPECT_TRUE(dialog.isVisible());  // it never closes itself

  dialog.hide();
  EXPECT_EQ(dialog.CheckInterrupt(), 0);
}

// The work runs on a worker thread; the user-interface thread stays free to
// answer the Interrupt button, and the worker's next poll sees the answer.
TEST(Interrupt, LongWorkRunsOffTheUserInterfaceThreadAndStopsWhenInterrupted) {
  uitest::App();
  ScopedRecordingSink sink;
  sink->Answer({IDYES});
  CInterrupt window;
  QTimer::singleShot(0, &window, [&window] { window.findChild<QPushButton*>("interrupt")->click(); });
  std::thread::id workerThread;
  bool sawInterruption = false;
  const int result = RunOffUserInterfaceThread(window, [&] {
    workerThread = std::this_thread::get_id();
    window.ShowStep("Matrix elements of polyad Ground");
    // Bounded only so that a broken button cannot hang the test.
    for (int J = 0; J < 1000000; ++J) {
      window.ShowProgress(FormatString("J %d of 20", J % 21));
      if (CalculationInterrupted()) {
        sawInterruption = true;
        return 7;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  });
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(sawInterruption);
  EXPECT_NE(workerThread, std::this_thread::get_id());
  EXPECT_TRUE(window.Interrupted());
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"Do you really want to interrupt calculation"});
  // After the run no calculation is current any more.
  EXPECT_FALSE(CalculationInterrupted());
}

// Shows every message through `answer`, on the user-interface thread.
class ScopedPresenter {
 public:
  explicit ScopedPresenter(QtMessageSink::Presenter answer)
      : previous_(SetMessageSink(std::make_shared<QtMessageSink>(std::move(answer)))) {}
  ~ScopedPresenter() { SetMessageSink(previous_); }

 private:
  std::shared_ptr<MessageSink> previous_;
};

// Waits up to five seconds, without serving the windows, until `done`.
template <class Condition>
bool WaitFor(Condition done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// Answers the interrupt question No and then, asked again by a press of
// `interrupt` a little later, Yes; notes each time whether the work stood
// at a poll (`paused`) and did nothing more (`work` did not advance) while
// the question stayed open.
class NoThenYes {
 public:
  NoThenYes(QPushButton* interrupt, std::function<bool()> paused, const std::atomic<int>& work)
      : presenter_([this, interrupt, paused, &work](const QString& text, unsigned) {
          EXPECT_EQ(text, "Do you really want to interrupt calculation");
          Asked seen;
          seen.paused = WaitFor(paused);
          seen.workBefore = work;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          seen.stoodStill = seen.paused && work == seen.workBefore && paused();
          asked_.push_back(seen);
          if (asked_.size() > 1) return IDYES;
          QTimer::singleShot(50, interrupt, &QPushButton::click);
          return IDNO;
        }) {}

  // Both questions found the work held; it went on after No and stopped at
  // the poll that waited for Yes (`workAtEnd`).
  void ExpectHeld(int workAtEnd) const {
    ASSERT_EQ(asked_.size(), 2u);
    for (const Asked& seen : asked_) {
      EXPECT_TRUE(seen.paused);
      EXPECT_TRUE(seen.stoodStill);
    }
    EXPECT_GT(asked_[1].workBefore, asked_[0].workBefore);
    EXPECT_EQ(workAtEnd, asked_[1].workBefore);
  }

 private:
  struct Asked {
    bool paused = false;
    bool stoodStill = false;
    int workBefore = 0;
  };
  std::vector<Asked> asked_;
  ScopedPresenter presenter_;
};

// While the question is open the work waits at its next poll; No lets it
// go on, Yes stops it at that poll.
TEST(Interrupt, TheWorkWaitsAtItsNextPollWhileTheQuestionIsOpen) {
  uitest::App();
  CInterrupt window;
  QPushButton* interrupt = window.findChild<QPushButton*>("interrupt");
  std::atomic<int> polls{0};
  const NoThenYes answers(
      interrupt, [&window] { return window.PausedThreads() == 1; }, polls);
  QTimer::singleShot(0, interrupt, &QPushButton::click);
  const int result = RunOffUserInterfaceThread(window, [&] {
    // Bounded only so that a broken button cannot hang the test.
    for (int i = 0; i < 100000; ++i) {
      if (CalculationInterrupted()) return 7;
      ++polls;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  });
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(window.Interrupted());
  EXPECT_FALSE(window.EndedWhileAsked());
  answers.ExpectHeld(polls);
}

// Watches for a message box over the windows: `open` once one shows; one
// left open for five seconds is closed and counted as left open.
class QuestionWatch {
 public:
  QuestionWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      open = true;
      if (++ticks_ > 1000) {
        leftOpen = true;
        box->reject();
      }
    });
    timer_.start(5);
  }
  std::atomic<bool> open{false};
  bool leftOpen = false;

 private:
  QTimer timer_;
  int ticks_ = 0;
};

// Work that ends once the question is open, without polling again.
int EndOnceAsked(const QuestionWatch& watch) {
  for (int i = 0; i < 2000 && !watch.open; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return watch.open ? 5 : 0;
}

// A question still open when the work ends is closed unanswered, and the
// end message says that the work had finished.
TEST(Interrupt, AQuestionStillOpenWhenTheWorkEndsIsClosed) {
  uitest::App();
  const ScopedPresenter presenter(ShowMessageBox);
  CInterrupt window;
  QuestionWatch watch;
  QTimer::singleShot(0, &window, [&window] { window.findChild<QPushButton*>("interrupt")->click(); });
  const int result = RunOffUserInterfaceThread(window, [&] { return EndOnceAsked(watch); });
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(watch.leftOpen);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.EndedWhileAsked());
  EXPECT_FALSE(window.Interrupted());

  ScopedRecordingSink sink;
  CPELKDoc doc;
  doc.OnNewDocument();
  EXPECT_EQ(FinishCalculusCommand(doc, CalculusCommand::kPredictions, result, false, window.EndedWhileAsked()), 5);
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"End of calculation\nThe calculation had finished before the "
                                                    "question whether to interrupt it was answered: nothing was "
                                                    "interrupted."});
}

class FitStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseCommittedTables();
    doc_.OnNewDocument();
    ASSERT_EQ(LoadGroupTable(doc_.m_groupTable, g_TablesDir, "Td"), 1);
    doc_.MakeCurrent();
  }
  CPELKDoc doc_;
  uitest::TempDir temp_;
  ScopedRecordingSink sink_;
};

// One polyad, J = 0, block A1 of two functions: diagonal elements 2 (p0)
// and 5 (p1) on function 0, 3 (p1) on function 1, an off-diagonal element
// that does not count; the other irreps' blocks are empty. Its variances
// are x^T C x of the element vectors x = (2, 5) and (0, 3).
TEST_F(FitStatisticsTest, DiagonalVariancesAreQuadraticFormsOfTheCovariance) {
  CMatrElmFile source;
  source.m_strFileName = uitest::Fixture("blocks_td.mte");
  ASSERT_EQ(source.OpenMatrElmFile(), 1);
  ASSERT_EQ(source.LoadMatrElmParameters(), 1);
  ASSERT_EQ(source.LoadMatrElmFunctions(), 1);
  const size_t operators = static_cast<size_t>(source.m_parameters.nTensors);
  ASSERT_GE(operators, 2u);

  const std::string mte = temp_ / "P1.mte";
  MatrElmFileWriter writer;
  ASSERT_TRUE(writer.Create(mte, "Td", kHamiltonian));
  for (int G = 1; G <= doc_.m_groupTable.NumberRepr; ++G) {
    std::vector<MatrElmRecord> body;
    std::vector<MatrElmRefer> refer(operators, MatrElmRefer{0, 0});
    if (G == 1) {
      body = {{2.0, 0, 0, 0}, {7.0, 0, 0, 1}, {5.0, 1, 0, 0}, {3.0, 1, 1, 1}};
      refer[0] = {0, 2};
      refer[1] = {2, 4};
      for (size_t k = 2; k < operators; ++k) refer[k] = {4, 4};
    }
    ASSERT_TRUE(writer.WriteBlock(BlockKey{1, 0, G, 0, 0, 0}, 0, G == 1 ? 2 : 0, 0, 0, body, refer));
  }
  ASSERT_TRUE(writer.Finish(source.m_parameters, source.m_functions, nullptr));
  source.CloseMatrElmFile();

  CPolyad& polyad = *doc_.AddPolyad();
  polyad.m_nNumber = 1;
  polyad.m_nJMax = 0;
  polyad.m_strMteFile = "P1.mte";
  CPolyad& high = *doc_.AddPolyad();  // numbers above 4 are not listed
  high.m_nNumber = 5;
  high.m_strMteFile = "missing.mte";

  const std::vector<double> covariance = {0.25, 0.01, 0.01, 0.04};
  const std::string out = temp_ / "fiterror.out.1";
  ASSERT_TRUE(WriteDiagonalVariances(doc_, temp_ / "project.plk", out, {0, 1}, covariance));
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  EXPECT_EQ(text.str(),
            " 1   0  1    0     2.20000e+00     1.48324e+00\n"
            " 1   0  1    1     3.60000e-01     6.00000e-01\n");

  polyad.m_nJMax = 1;  // block J = 1 is missing
  EXPECT_FALSE(WriteDiagonalVariances(doc_, temp_ / "project.plk", temp_ / "other.1", {0, 1}, covariance));
  EXPECT_EQ(sink_->Last(), "Matrix Element " + mte + "\n");
  EXPECT_FALSE(std::filesystem::exists(temp_ / "other.1"));
}

TEST_F(FitStatisticsTest, ParametersBelowTheThresholdTimesTheirErrorAreFixed) {
  COperatorSet set;
  set.pFreedom = {2, 1, 2, 2};
  FitStatistics statistics;
  statistics.N = 3;
  statistics.values = {0.3, 0.6, 1e-3};
  statistics.numbers = {0, 2, 3};
  const std::vector<double> covariance = {0.01, 0, 0, 0, 0.01, 0, 0, 0, 1e-4};  // errors 0.1, 0.1, 0.01
  EXPECT_EQ(FixUndeterminedParameters(set, statistics, covariance, 5.0, "statist.fit"), 2);
  EXPECT_EQ(set.pFreedom, (std::vector<std::int32_t>{5, 1, 2, 5}));

  // A number that names no fitted operator leaves the set as it was.
  set.pFreedom = {2, 1, 2, 1};
  EXPECT_EQ(FixUndeterminedParameters(set, statistics, covariance, 5.0, "/p/statist.fit"), -1);
  EXPECT_EQ(sink_->Last(), "Wrong number parameters in Statistic file '/p/statist.fit'");
  EXPECT_EQ(set.pFreedom, (std::vector<std::int32_t>{2, 1, 2, 1}));
  statistics.numbers = {0, 2, 9};
  EXPECT_EQ(FixUndeterminedParameters(set, statistics, covariance, 5.0, "statist.fit"), -1);
}

TEST(FitManager, TheWorkersTextsAndEndReachTheWindow) {
  uitest::App();
  CInterruptModal manager("/p/report.out");
  QtFitManagerView view(manager, nullptr);
  manager.SetView(&view);
  QLabel* series = view.Dialog()->findChild<QLabel*>("series");
  ASSERT_NE(series, nullptr);
  EXPECT_TRUE(series->isHidden());  // only a sign scan shows its combination
  std::thread worker([&manager] {
    manager.ReportPass(nullptr);
    const double deviation = 0.0125;
    manager.ReportPass(&deviation);
    manager.SetItemText(CInterruptModal::kSeriesProgress, "combination 2 of 8");
    manager.EndDialog(kFitManagerClosedByWorker);
  });
  EXPECT_EQ(view.DoModal(), kFitManagerClosedByWorker);
  worker.join();
  EXPECT_EQ(view.Dialog()->findChild<QLabel*>("iterations")->text(), "1");
  EXPECT_EQ(view.Dialog()->findChild<QLabel*>("deviation")->text(), "0.012500");
  EXPECT_EQ(series->text(), "combination 2 of 8");
  EXPECT_FALSE(series->isHidden());
  EXPECT_EQ(view.DoModal(), kFitManagerClosedByWorker);  // ended before: returns at once
}

// The Fit Thread Manager's Interrupt: the worker stands at its next
// residual call while the question is open; No resumes it, Yes ends it.
TEST(FitManager, TheWorkerWaitsWhileTheInterruptQuestionIsOpen) {
  uitest::App();
  CInterruptModal manager("/p/report.out");
  QtFitManagerView view(manager, nullptr);
  manager.SetView(&view);
  QPushButton* interrupt = view.Dialog()->findChild<QPushButton*>("interrupt");
  std::atomic<int> steps{0};
  const NoThenYes answers(
      interrupt, [&manager] { return manager.m_pFitThread->IsWaitingSuspended(); }, steps);
  uitest::WhenModal([interrupt](QWidget*) { interrupt->click(); });
  NLIN_PARAMS params;
  // A series of steps (a scan), each checking for a suspension first.
  const int exitCode = RunFitRegression(params, &manager, {}, [&](CFitNLIN& worker) {
    for (int i = 0; i < 100000 && worker.CheckPoint(); ++i) {
      ++steps;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(exitCode, kFitThreadInterrupted);
  answers.ExpectHeld(steps);
  EXPECT_FALSE(manager.IsSuspended());
}

// A worker that ends while the question is open closes it with the window.
TEST(FitManager, AQuestionStillOpenWhenTheWorkerEndsIsClosed) {
  uitest::App();
  const ScopedPresenter presenter(ShowMessageBox);
  CInterruptModal manager("/p/report.out");
  QtFitManagerView view(manager, nullptr);
  manager.SetView(&view);
  QuestionWatch watch;
  uitest::WhenModal([&view](QWidget*) { view.Dialog()->findChild<QPushButton*>("interrupt")->click(); });
  NLIN_PARAMS params;
  EXPECT_EQ(RunFitRegression(params, &manager, {}, [&](CFitNLIN&) { EndOnceAsked(watch); }), kFitThreadFinished);
  EXPECT_TRUE(watch.open);
  EXPECT_FALSE(watch.leftOpen);
  EXPECT_EQ(manager.m_bInterrupt, 0);
}

TEST(PositionFit, TheDialogShowsTheProjectsCorrectedSettings) {
  uitest::App();
  CPELKDoc doc;
  for (int i = 0; i < 2; ++i) {
    CPolyad& p = *doc.AddPolyad();
    p.m_nNumber = i;
    p.m_strName = i ? "Dyad" : "GS";
  }
  doc.m_nPosPolyads = -1;
  doc.m_nPosTask = -1;
  doc.m_nPosMaxIterations = 0;
  doc.m_nPosJMax = 25;
  doc.m_strPosReportFile = "/p/fit.out";
  PositFitDialog dialog(doc, nullptr);
  EXPECT_EQ(dialog.findChild<QComboBox*>("polyad")->currentText(), "All Polyads");
  EXPECT_EQ(dialog.findChild<QComboBox*>("task")->currentText(), "Statistical Estimates");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("iterations")->text(), "3");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("jMax")->text(), "25");
  EXPECT_EQ(dialog.Path(), "/p/fit.out");
  dialog.findChild<QComboBox*>("polyad")->setCurrentIndex(1);
  dialog.findChild<QLineEdit*>("convergence")->setText("0.01");
  ASSERT_TRUE(dialog.TakeFields());
  EXPECT_EQ(dialog.m_fit.m_nPolyad, 1);
  EXPECT_EQ(dialog.m_fit.m_dConvergence, 0.01);
}

TEST(IntensityFit, TheDialogListsTheTransitionsAndCorrectsTheSettings) {
  uitest::App();
  CPELKDoc doc;
  for (int i = 0; i < 2; ++i) doc.AddPolyad()->m_nNumber = i;
  CTransition& t = *doc.AddTransition();
  t.m_nLower = 0;
  t.m_nUpper = 1;
  t.m_strName = "Dyad-GS";
  doc.m_nIntTransition = 7;  // out of range: the last transition
  doc.m_nIntMaxIterations = 0;
  IntensityFitDialog dialog(doc, nullptr);
  EXPECT_EQ(dialog.findChild<QComboBox*>("transition")->currentText(), "0 1 Dyad-GS");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("iterations")->text(), "3");
  dialog.findChild<QLineEdit*>("obsCalc")->setText("12.5");
  ASSERT_TRUE(dialog.TakeFields());
  EXPECT_EQ(dialog.m_fit.m_nTransition, 0);
  EXPECT_EQ(dialog.m_fit.m_dObsCalcFilter, 12.5);
}

// A blank, a control character or a character beyond ASCII in the
// Additional selection key would mark every unmarked line: both fit dialogs
// refuse it, naming it (as typed when it prints) and saying what marks are,
// and keep the key they had.
TEST(FitDialogs, TheSelectionKeyTakesMarksOnly) {
  uitest::App();
  ScopedRecordingSink sink;
  CPELKDoc doc;
  for (int i = 0; i < 2; ++i) doc.AddPolyad()->m_nNumber = i;
  CTransition& t = *doc.AddTransition();
  t.m_nLower = 0;
  t.m_nUpper = 1;
  PositFitDialog position(doc, nullptr);
  IntensityFitDialog intensity(doc, nullptr);
  const auto takesMarksOnly = [&sink](auto& dialog) {
    QLineEdit* key = dialog.template findChild<QLineEdit*>("labels");
    ASSERT_NE(key, nullptr);
    const struct {
      const char* key;
      const char* named;
    } wrongKeys[] = {{" ", "a blank"},
                     {"* ", "a blank"},
                     {"\t", "a tab"},
                     {"1\x01", "the character of code 1"},
                     {"\xc3\xa9", "the character '\xc3\xa9'"}};  // é, as typed
    for (const auto& wrong : wrongKeys) {
      key->setText(QString::fromUtf8(wrong.key));
      EXPECT_FALSE(dialog.TakeFields()) << wrong.key;
      EXPECT_NE(sink->Last().find(std::string("Wrong Additional selection key: it holds ") + wrong.named +
                                  ", which is no mark"),
                std::string::npos)
          << sink->Last();
      EXPECT_NE(sink->Last().find("marks are printable ASCII characters other than the blank"), std::string::npos);
      EXPECT_EQ(dialog.m_fit.m_strAdditionalLabels, "") << wrong.key;
    }
    key->setText("*1");
    ASSERT_TRUE(dialog.TakeFields());
    EXPECT_EQ(dialog.m_fit.m_strAdditionalLabels, "*1");
  };
  takesMarksOnly(position);
  takesMarksOnly(intensity);
}

TEST(CombinationalDifferences, TheDialogKeepsItsRangesAndOffersTheLastPolyad) {
  uitest::App();
  ScopedRecordingSink sink;
  CPELKDoc doc;
  for (int i = 0; i < 2; ++i) {
    CPolyad& p = *doc.AddPolyad();
    p.m_nNumber = i;
    p.m_strName = i ? "Dyad" : "GS";
    p.m_nJMax = 4 + i;
  }
  CombDiffDialog dialog(doc, "/p/project.plk", nullptr);
  EXPECT_EQ(dialog.findChild<QComboBox*>("polyad")->currentText(), "1 Dyad");
  EXPECT_EQ(dialog.findChild<QComboBox*>("j")->currentText(), "5");
  EXPECT_EQ(dialog.m_search.m_strOutputPath, "/p/CombDiff.out");
  dialog.findChild<QLineEdit*>("deltaMax")->setText("11");
  EXPECT_FALSE(dialog.TakeFields());
  EXPECT_EQ(sink->Last(), "Please enter a number between 0 and 10.");
  dialog.findChild<QLineEdit*>("deltaMax")->setText("0.25");
  EXPECT_TRUE(dialog.TakeFields());
}

TEST(LevelInformation, MarkersBecomeTheFilesTheObservationsCameFrom) {
  const std::string text = "\r\n<T 1.500000 0.001000 2.000000 PL= 1>\r\n<L 4.000000 0.010000 PU=>";
  std::vector<int> asked;
  const SourcePathFinder find = [&asked](int lower, std::string& path) {
    asked.push_back(lower);
    path = lower == 1 ? "/p/PU=odd.exp" : "/p/P2.elv";  // a path holding a marker is not read again
    return true;
  };
  bool complete = false;
  EXPECT_EQ(InsertSourcePaths(text, find, complete),
            "\r\n<T 1.500000 0.001000 2.000000 /p/PU=odd.exp>\r\n<L 4.000000 0.010000 /p/P2.elv>");
  EXPECT_TRUE(complete);
  EXPECT_EQ(asked, (std::vector<int>{1, -1}));
  EXPECT_EQ(InformationFileLines(text, find, complete),
            "<T 1.500000 0.001000 2.000000 /p/PU=odd.exp>\n<L 4.000000 0.010000 /p/P2.elv>\n");

  // An unreadable polyad number, or a refused path, stops with what was done.
  EXPECT_EQ(InsertSourcePaths("\r\n<T 1 2 3 PL=xx>", find, complete), "\r\n<T 1 2 3 PL=xx>");
  EXPECT_FALSE(complete);
  const SourcePathFinder refuse = [](int, std::string&) { return false; };
  EXPECT_EQ(InformationFileLines(text, refuse, complete), "");
  EXPECT_FALSE(complete);
}

// The main window of the program started without a project, with a
// profile of its own.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::App();
    setenv("XDG_CONFIG_HOME", config_.str().c_str(), 1);
    ASSERT_TRUE(app_.InitInstance({}, false, [](const QString&, unsigned type) { return DefaultAnswer(type); }));
  }
  uitest::TempDir config_;
  CPELKApp app_;
};

TEST_F(MainWindow, EveryCommandHasItsItemAndWaitingOnesAreDisabled) {
  CMainFrame& frame = *app_.MainFrame();
  const int commands[] = {ID_MODEL_NEW_PATTERN,
                          ID_MODEL_OPEN_PATTERN,
                          ID_MODEL_PATTERN_PROPERTIES,
                          ID_MODEL_ADD_POLYAD,
                          ID_MODEL_POLYAD_PROPERTIES,
                          ID_MODEL_DELETE_POLYAD,
                          ID_MODEL_ADD_TRANSITION,
                          ID_MODEL_TRANSITION_PROPERTIES,
                          ID_MODEL_DELETE_TRANSITION,
                          ID_MODEL_COMMENTS,
                          ID_CALCULUS_PARAMETERS,
                          ID_CALCULUS_BUILD,
                          ID_CALCULUS_REBUILD,
                          ID_CALCULUS_EIGENVECTORS,
                          ID_CALCULUS_PREDICTIONS,
                          ID_CALCULUS_PARTITION_FUNCTION,
                          ID_CALCULUS_OPTIONS,
                          ID_CALCULUS_VERIFY_STATUS,
                          ID_CALCULUS_LEVEL_INFO,
                          ID_CALCULUS_COMBINATIONAL_DIFFERENCES,
                          ID_FIT_POSITIONS,
                          ID_FIT_INTENSITIES,
                          ID_FIT_STATISTICS,
                          ID_VIEW_FONT,
                          ID_TOOLS_REWRITE_BINARY,
                          ID_TOOLS_BUILD_PARAMETERS,
                          ID_TOOLS_COPY_PARAMETERS,
                          ID_TOOLS_FREE_PARAMETERS,
                          ID_TOOLS_COMMUTATORS,
                          ID_TOOLS_RATIONAL,
                          ID_TABLES_6G,
                          ID_TABLES_K,
                          ID_BUILD_DEFAULT_J25,
                          ID_BUILD_DEFAULT_J80K10,
                          ID_THICK_LINE,
                          ID_PEN_WIDTHS,
                          ID_EDIT_CLEAR_ALL,
                          ID_EDIT_COPY,
                          ID_HELP_FINDER,
                          ID_APP_ABOUT};
  frame.UpdateCommandStates();
  for (int id : commands) {
    QAction* action = frame.Action(id);
    ASSERT_NE(action, nullptr) << id;
    if (!CommandBackendAvailable(id)) EXPECT_FALSE(action->isEnabled()) << id;
  }
  EXPECT_EQ(frame.Action(ID_CALCULUS_BUILD)->text(), "&Build");
  EXPECT_EQ(frame.Action(ID_MODEL_ADD_POLYAD)->statusTip(), "Adds a new polyad");
  // A new project: the pattern can be defined, nothing else of the model.
  EXPECT_TRUE(frame.Action(ID_MODEL_NEW_PATTERN)->isEnabled());
  EXPECT_FALSE(frame.Action(ID_MODEL_ADD_POLYAD)->isEnabled());
  EXPECT_FALSE(frame.Action(ID_EDIT_CLEAR_ALL)->isEnabled());
  EXPECT_TRUE(frame.Action(ID_CALCULUS_OPTIONS)->isEnabled());

  // The exact mode's check mark follows the switch.
  frame.Action(ID_TOOLS_RATIONAL)->trigger();
  EXPECT_TRUE(frame.Action(ID_TOOLS_RATIONAL)->isChecked());
  frame.Action(ID_TOOLS_RATIONAL)->trigger();
  EXPECT_FALSE(frame.Action(ID_TOOLS_RATIONAL)->isChecked());
}

// Tools > Free parameters reads the file it is given: it asks for it in an
// Open dialog for an existing file, not a Save As.
TEST_F(MainWindow, FreeParametersOpensTheFileItReads) {
  std::vector<FileRequest> asked;
  const FileChooser previous = SetFileChooser([&asked](const FileRequest& request) {
    asked.push_back(request);
    return std::string();  // cancelled
  });
  QAction* action = app_.MainFrame()->Action(ID_TOOLS_FREE_PARAMETERS);
  app_.MainFrame()->UpdateCommandStates();
  ASSERT_TRUE(action->isEnabled());
  action->trigger();
  SetFileChooser(previous);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].save);
  EXPECT_TRUE(asked[0].mustExist);
  EXPECT_EQ(asked[0].defaultExtension, "par");
}

}  // namespace
