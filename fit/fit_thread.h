// The regression of a fit on its worker thread: the parameter block
// (NLIN_PARAMS), the worker (CFitNLIN) that loads the numerical library and
// runs FC_DR2LIN, the residual function it calls back, and the control of
// the "Fit Thread Manager" (CInterruptModal) with which the user suspends,
// resumes or interrupts the worker.
//
// The fit's driver runs on the user-interface thread: it fills the block,
// starts the worker (RunFitRegression) and waits, either in the Fit Thread
// Manager or directly. The residual function runs on the worker while the
// driver waits, so it owns the fit's state for the time of the run; it gets
// that state as its own object (FitResiduals), never through process-wide
// pointers. Suspend and resume take effect at the next residual call; an
// interrupt makes that call return the cancel code, so that the regression
// ends cleanly and keeps the starting values. No thread is ever killed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fit/regression_binding.h"
#include "platform/captured_failure.h"

// The residual function of a fit (the contract of SolvaraResidualFunction):
// for observation IOBS (from 1) it sets FRQ, WT and E (IOPT 0) or the
// derivatives DE[0 .. NPARM-1] (IOPT 1), and IEND = 0; past the last
// observation IEND = 1, which ends the pass; IEND = -1 cancels the
// regression. It must not throw.
class FitResiduals {
 public:
  virtual ~FitResiduals() = default;
  virtual void Residual(std::int32_t NPARM, const double* THETA, std::int32_t IOPT, std::int32_t IOBS, double& FRQ,
                        double& WT, double& E, double* DE, std::int32_t& IEND) = 0;
};

// How a regression run ended.
enum class RegressionOutcome {
  kNotRun,          // not started
  kCompleted,       // FC_DR2LIN returned normally (maybe at a limit)
  kInterrupted,     // the user interrupted it: THETA and the outputs untouched
  kLibraryMissing,  // the library could not be loaded: nothing ran
  kExportMissing,   // the library lacks a routine of the regression: nothing ran
  kNotFinite,       // the sum of squares, or a derivative, is not finite at the starting values or
                    // at the estimates: THETA and the outputs untouched, no result
  kFailed,          // the residual function or the worker threw, or the library ended the
                    // regression on a fatal condition: THETA untouched, and the driver
                    // showed the error
};

// Exit codes of the worker.
inline constexpr int kFitThreadInterrupted = 10;
inline constexpr int kFitThreadFinished = 11;
// Result of the Fit Thread Manager when the worker closed it.
inline constexpr int kFitManagerClosedByWorker = 10;

// The parameter block of one regression run; owned by the driver, which
// allocates THETA, R (NPARM x NPARM), SCALE (NPARM), IWK (NPARM) and WK
// (11 NPARM + 4) and keeps them for the whole run.
struct NLIN_PARAMS {
  std::string libraryPath;               // absolute path of the numerical library
  std::string libraryFailure;            // why it could not be loaded, when not for itself
  FitResiduals* FUNC = nullptr;          // the fit's residual function
  std::int32_t NPARM = 0;                // fitted parameters; also the leading dimension of R
  std::int32_t IDERIV = 1;               // 1: FUNC supplies derivatives
  double* THETA = nullptr;               // starting values in, estimates out
  double* R = nullptr;                   // triangular factor of the Jacobian, column-major
  std::int32_t IRANK = 0;                // rank of R
  double DFE = 0.0;                      // degrees of freedom for error
  double SSE = 0.0;                      // residual sum of squares
  const std::int32_t* IPARAM = nullptr;  // replaces all six integer options when set
  const double* RPARAM = nullptr;        // each entry >= 0 replaces its option
  double* SCALE = nullptr;
  std::int32_t* IWK = nullptr;
  double* WK = nullptr;
  // Set by the worker.
  RegressionOutcome outcome = RegressionOutcome::kNotRun;
  std::int32_t errorSeverity = 0;  // FC_ERLAST after the regression (0 none)
  std::int32_t errorCode = 0;
  // FC_DR2LAST after the regression: the test that ended it
  // (SolvaraRegressionTest, 0 none), its iterations, the sum of squares
  // where its last iteration began and the Gauss-Newton step still left at
  // the estimates, in standard errors (-1 unknown).
  std::int32_t endingTest = 0;
  std::int32_t iterations = 0;
  double iterationSSE = 0.0;
  double remainingStep = -1.0;
  RegressionOptionVectors used;  // the options the run used: defaults with the overrides
  // The derivatives of the run's latest pass over the data, each times the
  // square root of its observation's frequency and weight: observation
  // IOBS at (IOBS - 1) NPARM, NPARM values, for `derivativeObservations`
  // observations. The last pass is made at the estimates.
  std::vector<double> derivativeRows;
  std::int32_t derivativeObservations = 0;
};

class CFitNLIN;

// A series of regressions on one worker (a sign scan): it runs on the worker
// thread, calls RunRegression once per run and stops when CheckPoint returns
// false. It owns the fit's state while it runs, as the residual function
// does.
using FitRegressionSeries = std::function<void(CFitNLIN& worker)>;

// The shell's window of the Fit Thread Manager (dialog 137). Every call but
// DoModal may come from the worker thread; the shell marshals them.
class FitManagerView {
 public:
  virtual ~FitManagerView() = default;
  // Shows the dialog modally until EndDialog; returns that result (also
  // when EndDialog came before).
  virtual int DoModal() = 0;
  virtual void EndDialog(int result) = 0;
  virtual void SetItemText(int id, const std::string& text) = 0;
  virtual void SetCaption(const std::string& text) = 0;
};

// The control of the Fit Thread Manager: its buttons, the texts the worker
// writes into it and its modal run. Without a view it runs headless: the
// texts are only kept, and DoModal waits until EndDialog.
class CInterruptModal {
 public:
  // Control ids of dialog 137.
  static constexpr int kInterruptButton = 1;  // IDOK, "&Interrupt"
  static constexpr int kSuspendButton = 1006;
  static constexpr int kReportPath = 1025;
  static constexpr int kIterations = 1026;
  static constexpr int kStandardDeviation = 1027;
  static constexpr int kSeriesProgress = 1028;  // e.g. "combination k of n" of a sign scan

  explicit CInterruptModal(const char* reportPath = nullptr);
  CInterruptModal(const CInterruptModal&) = delete;
  CInterruptModal& operator=(const CInterruptModal&) = delete;

  void SetView(FitManagerView* view) { m_pView = view; }

  std::atomic<int> m_bInterrupt{0};
  std::atomic<int> m_bBusy{0};  // 1 while the regression runs
  std::string m_strReportPath;
  CFitNLIN* m_pFitThread = nullptr;  // set by the driver while its worker runs
  // The pass counter shown in control 1026; 0 for a new manager.
  std::atomic<int> m_nIteration{0};

  // Initial texts (the report path in 1025).
  void OnInitDialog();
  // Runs the dialog; returns its result.
  int DoModal();
  // The Interrupt button: while the regression runs asks 62023 "Do you
  // really want to interrupt calculation" (Yes/No/Cancel), with the worker
  // suspended at its next residual call until the answer, and does nothing
  // more unless the answer is Yes (a suspension the user chose stays); then
  // interrupts the worker (also when it is suspended) and ends the dialog
  // with IDOK.
  void OnOK();
  // Escape or the close box: the same as the Interrupt button, so that the
  // user is never left waiting for a worker that nothing can stop.
  void OnCancel();
  // The Suspend/Resume button: suspends the worker at its next residual call
  // ("Resume" on the button) or resumes it ("Suspend").
  void OnSuspendResume();
  bool IsSuspended() const { return m_bSuspended.load(); }

  // Worker side.
  void EndDialog(int result);
  void SetItemText(int id, const std::string& text);
  void SetCaption(const std::string& text);
  // End of a pass: control 1027 = the standard deviation as "%lf" when one
  // is given, control 1026 = the pass counter as "%d"; the counter then
  // advances.
  void ReportPass(const double* standardDeviation);

  // The texts as last set (headless and for tests).
  std::string ItemText(int id) const;
  std::string Caption() const;
  bool Ended() const;
  int Result() const;

 private:
  FitManagerView* m_pView = nullptr;
  std::atomic<bool> m_bSuspended{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_bEnded = false;
  int m_nResult = 0;
  std::string m_strCaption;
  std::string m_texts[6];
};

// The worker of one regression run. The driver owns it; its thread runs
// Run() once.
class CFitNLIN {
 public:
  CFitNLIN(NLIN_PARAMS* params, CInterruptModal* progressDialog, FitRegressionSeries series = {});
  // Waits for the thread when it still runs.
  ~CFitNLIN();
  CFitNLIN(const CFitNLIN&) = delete;
  CFitNLIN& operator=(const CFitNLIN&) = delete;

  NLIN_PARAMS* m_pParams = nullptr;
  CInterruptModal* m_pProgressDialog = nullptr;
  int m_nRunCount = 0;

  // Starts the thread.
  void Start();
  // Waits for the thread; returns its exit code.
  int Join();
  bool Finished() const { return m_bFinished.load(); }

  // The thread's body: the regression (once), or the series when one is
  // given, then the manager's button
  // text "End of calculation(OK)", its busy flag cleared and the manager
  // closed with result 10; exit code 11. After an interrupt by the user the
  // manager is already closed and the exit code is 10; a regression that
  // the residual function cancelled also exits with 10, after closing it.
  void Run();
  // Loads the library, binds the regression, sets the error handling (no
  // print, no stop for any severity) and the options (defaults, then the
  // block's overrides) and runs FC_DR2LIN. 1 when it ran, 0 when the library
  // or one of its routines is missing (the manager's caption then reads
  // "Dll file '%s' not found").
  int RunRegression();

  // Any thread: the worker stops at its next residual call until resumed.
  void Suspend();
  void Resume();
  // Any thread: the next residual call cancels the regression.
  void Interrupt();
  // True while the worker waits in a suspension.
  bool IsWaitingSuspended() const { return m_bWaiting.load(); }

  // Called on the worker before each residual call: waits while suspended;
  // false when the run is interrupted.
  bool CheckPoint();

  // What the worker caught instead of letting it end the process: an
  // exception of the residual function (which then cancels the regression)
  // or of the thread's body.
  CapturedFailure& Failure() { return m_failure; }
  // The text of a fatal condition that ended the last regression; empty
  // when none did.
  const std::string& ConditionFailure() const { return m_strConditionFailure; }

 private:
  FitRegressionSeries m_series;
  std::thread m_thread;
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseChanged;
  bool m_bSuspended = false;
  std::atomic<bool> m_bInterrupted{false};
  std::atomic<bool> m_bWaiting{false};
  std::atomic<bool> m_bFinished{false};
  std::atomic<int> m_nExitCode{0};
  CapturedFailure m_failure;
  std::string m_strConditionFailure;
};

// How the driver waits for its worker: the default blocks until the thread
// ends; the shell passes one that keeps its event loop running meanwhile, so
// that the worker's messages can be shown and answered.
using FitWorkerWait = std::function<void(CFitNLIN& worker)>;

// Runs one regression, or `series` when given (the driver's side, on the
// user-interface thread): with a manager, its busy flag is set, it runs
// modally, and the worker is waited for when the dialog returns anything
// but 10; without one the worker is waited for directly. Returns the
// worker's exit code; the block holds the results and the outcome of the
// last regression. An exception the worker caught is shown here (outcome
// kFailed).
int RunFitRegression(NLIN_PARAMS& params, CInterruptModal* manager, const FitWorkerWait& wait = {},
                     FitRegressionSeries series = {});

// The text for a run whose library could not be used: "Dll file '%s' not
// found" with the block's library path; empty for any other outcome.
std::string RegressionFailureText(const NLIN_PARAMS& params);
