/*
 * Runs one regression of the numerical library, or a series of them, on a worker thread, while an
 * optional Fit Thread Manager dialog lets the user suspend, resume or interrupt it.
 * RunFitRegression creates a CFitNLIN and links it to the manager. It starts the thread and then
 * blocks in the manager's DoModal, or in the caller's `wait`, until the worker ends. The worker's
 * Run calls the series or RunRegression, which opens the library, binds its routines and calls
 * dr2lin with ResidualTrampoline. Every residual call first passes CheckPoint, where a suspended
 * worker waits and an interrupted one cancels the regression. Exceptions and fatal library
 * conditions are captured on the worker and shown by the driver after Join.
 */
#include "fit/fit_thread.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "fit/numerical_library.h"
#include "fit/regression_binding.h"
#include "platform/address_space.h"
#include "platform/allocation_failure.h"
#include "platform/messages.h"

namespace {

// The library keeps process-wide state (error settings, the cancel flag):
// one regression at a time.
std::mutex g_regressionMutex;

// The worker whose regression runs on this thread.
thread_local CFitNLIN* t_worker = nullptr;

// Keeps the derivatives of observation `observation` (from 1) in the rows of
// `params`, weighted as the library weighs them.
void RecordDerivatives(NLIN_PARAMS& params, std::int32_t nparm, std::int32_t observation, double product,
                       const double* DE) {
  // Nothing is kept without parameters or observation, or when FRQ*WT is negative or NaN; the
  // `!(>= 0)` form also rejects NaN. Each observation owns a row of nparm values, so observation 3
  // with nparm 4 fills indices 8 to 11.
  if (nparm < 1 || observation < 1 || !(product >= 0)) return;
  const std::size_t n = static_cast<std::size_t>(nparm);
  const std::size_t row = static_cast<std::size_t>(observation - 1) * n;
  // The storage grows to hold this row, zero-filling rows of observations not yet seen; later
  // passes overwrite rows in place.
  if (params.derivativeRows.size() < row + n) params.derivativeRows.resize(row + n, 0.0);
  // Each derivative is scaled by sqrt(FRQ*WT): FRQ 2 and WT 8 give a factor of 4.
  const double root = std::sqrt(product);
  for (std::size_t k = 0; k < n; ++k) params.derivativeRows[row + k] = root * DE[k];
  // Holds the highest observation number recorded, not a count of calls.
  params.derivativeObservations = std::max(params.derivativeObservations, observation);
}

// The residual function handed to FC_DR2LIN: the worker's suspension and
// interrupt, then the fit's own function.
void ResidualTrampoline(std::int32_t* NPARM, double* THETA, std::int32_t* IOPT, std::int32_t* IOBS, double* FRQ,
                        double* WT, double* E, double* DE, std::int32_t* IEND) {
  // t_worker is set only around dr2lin on the worker's own thread. With no worker, or when
  // CheckPoint reports an interrupt, IEND is set to -1, which cancels the regression.
  CFitNLIN* worker = t_worker;
  if (worker == nullptr || !worker->CheckPoint()) {
    *IEND = -1;
    return;
  }
  try {
    NLIN_PARAMS& params = *worker->m_pParams;
    params.FUNC->Residual(*NPARM, THETA, *IOPT, *IOBS, *FRQ, *WT, *E, DE, *IEND);
    // Rows are kept only when IOPT is non-zero and the fit's function left IEND at 0.
    if (*IOPT != 0 && *IEND == 0) RecordDerivatives(params, *NPARM, *IOBS, *FRQ * *WT, DE);
  } catch (...) {
    // The exception must not cross the library's C frames: it cancels the
    // regression and the driver shows it.
    worker->Failure().Capture();
    *IEND = -1;
  }
}

// The severity from which the library's condition means that the regression
// did not run to its end (fatal, terminal): THETA and R are untouched.
constexpr std::int32_t kFatalSeverity = 4;

// What a fatal condition of the regression means for the user.
std::string ConditionText(std::int32_t code) {
  // An unknown code falls to the default with its number, e.g. 17 gives "The regression failed:
  // condition 17 of the numerical library. The parameters keep their starting values."
  std::string meaning;
  switch (code) {
    case SOLVARA_NO_DATA:
      meaning = "the residual function gave no usable observation";
      break;
    case SOLVARA_DATA_CHANGED:
      meaning = "the number of observations changed between passes over the data";
      break;
    case SOLVARA_NO_MEMORY:
      meaning = "not enough memory for its work storage";
      break;
    case SOLVARA_NOT_FINITE:
      meaning = "a derivative of a residual is not a finite number at values the regression accepted";
      break;
    case SOLVARA_BAD_ARGUMENT:
      meaning = "an argument out of range";
      break;
    default:
      meaning = "condition " + std::to_string(code) + " of the numerical library";
  }
  return "The regression failed: " + meaning + ". The parameters keep their starting values.";
}

// Maps the ids whose text is kept in m_texts to their slot. Any other id gives -1: SetItemText
// then only forwards the text to the view, and ItemText returns an empty string.
int SlotOf(int id) {
  switch (id) {
    case CInterruptModal::kInterruptButton:
      return 0;
    case CInterruptModal::kSuspendButton:
      return 1;
    case CInterruptModal::kReportPath:
      return 2;
    case CInterruptModal::kIterations:
      return 3;
    case CInterruptModal::kStandardDeviation:
      return 4;
    case CInterruptModal::kSeriesProgress:
      return 5;
    default:
      return -1;
  }
}

}  // namespace

// ---- CInterruptModal ------------------------------------------------------

CInterruptModal::CInterruptModal(const char* reportPath) : m_strReportPath(reportPath ? reportPath : "") {
  // These starting texts are what ItemText and Caption return when no view is attached.
  m_texts[0] = "&Interrupt";
  m_texts[1] = "&Suspend";
  m_strCaption = "Fit Thread Manager";
}

void CInterruptModal::OnInitDialog() { SetItemText(kReportPath, m_strReportPath); }

int CInterruptModal::DoModal() {
  OnInitDialog();
  // With a view, its own modal loop gives the result. Without one, the call blocks until
  // EndDialog, from any thread, sets m_bEnded.
  if (m_pView != nullptr) return m_pView->DoModal();
  std::unique_lock lock(m_mutex);
  m_ended.wait(lock, [this] { return m_bEnded; });
  return m_nResult;
}

void CInterruptModal::OnOK() {
  // While the worker runs, an interrupt needs a Yes answer. The worker is paused for the question
  // only if the user had not already suspended it. It is resumed on No or Cancel only if the
  // manager still points at that same worker.
  if (m_bBusy.load()) {
    // The worker waits at its next residual call while the question is open.
    CFitNLIN* worker = m_pFitThread;
    const bool pause = worker != nullptr && !m_bSuspended.load();
    if (pause) worker->Suspend();
    const int answer = ShowMessage(this, MB_YESNOCANCEL | MB_ICONEXCLAMATION, IDS_INTERRUPT_CALCULATION);
    if (answer != IDYES) {
      if (pause && m_pFitThread == worker) worker->Resume();
      return;
    }
  }
  // From here the interrupt proceeds. The worker's Interrupt also clears its suspension, so a
  // suspended worker wakes and cancels.
  m_bInterrupt = 1;
  if (m_pFitThread != nullptr) m_pFitThread->Interrupt();
  m_bSuspended = false;
  EndDialog(IDOK);
}

// Closing the dialog counts as pressing Interrupt, with the same question.
void CInterruptModal::OnCancel() { OnOK(); }

// The dialog's m_bSuspended mirrors the worker's state; the button text names what the next press
// will do.
void CInterruptModal::OnSuspendResume() {
  if (m_bSuspended.load()) {
    if (m_pFitThread != nullptr) m_pFitThread->Resume();
    SetItemText(kSuspendButton, "Suspend");
    m_bSuspended = false;
  } else {
    if (m_pFitThread != nullptr) m_pFitThread->Suspend();
    SetItemText(kSuspendButton, "Resume");
    m_bSuspended = true;
  }
}

// Only the first call counts: a later one, e.g. the worker ending after the user interrupted,
// keeps the first result. The notify comes after the lock is released and wakes the wait in
// DoModal.
void CInterruptModal::EndDialog(int result) {
  {
    std::lock_guard lock(m_mutex);
    if (m_bEnded) return;
    m_bEnded = true;
    m_nResult = result;
  }
  m_ended.notify_all();
  if (m_pView != nullptr) m_pView->EndDialog(result);
}

// The text is stored under the lock for ItemText, then passed to the view outside the lock.
void CInterruptModal::SetItemText(int id, const std::string& text) {
  const int slot = SlotOf(id);
  if (slot >= 0) {
    std::lock_guard lock(m_mutex);
    m_texts[slot] = text;
  }
  if (m_pView != nullptr) m_pView->SetItemText(id, text);
}

void CInterruptModal::SetCaption(const std::string& text) {
  {
    std::lock_guard lock(m_mutex);
    m_strCaption = text;
  }
  if (m_pView != nullptr) m_pView->SetCaption(text);
}

// The iteration shown is the count before this pass, so the first pass shows 0 and the second 1.
void CInterruptModal::ReportPass(const double* standardDeviation) {
  if (standardDeviation != nullptr) SetItemText(kStandardDeviation, FormatString("%lf", *standardDeviation));
  SetItemText(kIterations, FormatString("%d", m_nIteration.load()));
  ++m_nIteration;
}

std::string CInterruptModal::ItemText(int id) const {
  const int slot = SlotOf(id);
  std::lock_guard lock(m_mutex);
  return slot >= 0 ? m_texts[slot] : std::string();
}

std::string CInterruptModal::Caption() const {
  std::lock_guard lock(m_mutex);
  return m_strCaption;
}

bool CInterruptModal::Ended() const {
  std::lock_guard lock(m_mutex);
  return m_bEnded;
}

int CInterruptModal::Result() const {
  std::lock_guard lock(m_mutex);
  return m_nResult;
}

// ---- CFitNLIN ---------------------------------------------------------------

CFitNLIN::CFitNLIN(NLIN_PARAMS* params, CInterruptModal* progressDialog, FitRegressionSeries series)
    : m_pParams(params), m_pProgressDialog(progressDialog), m_series(std::move(series)) {}

// A thread still running is interrupted first, so that it can stop at its next CheckPoint instead
// of the join waiting for the whole regression.
CFitNLIN::~CFitNLIN() {
  if (m_thread.joinable()) {
    Interrupt();
    m_thread.join();
  }
}

// The lambda captures `this`, so the object must outlive the thread; Join or the destructor
// ensures that. When Run throws, the outcome becomes kFailed and the dialog is ended, so that
// DoModal returns.
void CFitNLIN::Start() {
  m_bFinished = false;
  m_thread = std::thread([this] {
    try {
      Run();
    } catch (...) {
      // Nothing leaves the thread's body: the driver shows the error.
      m_failure.Capture();
      m_pParams->outcome = RegressionOutcome::kFailed;
      m_nExitCode = kFitThreadFinished;
      if (m_pProgressDialog != nullptr) {
        m_pProgressDialog->m_bBusy = 0;
        m_pProgressDialog->EndDialog(kFitManagerClosedByWorker);
      }
      m_bFinished = true;
    }
  });
}

// Joins at most once; later calls return the same exit code that Run set.
int CFitNLIN::Join() {
  if (m_thread.joinable()) m_thread.join();
  return m_nExitCode.load();
}

void CFitNLIN::Run() {
  // m_nRunCount keeps a second call of Run from running the regression or series again; the
  // closing steps below still run.
  if (m_nRunCount == 0) {
    if (m_series) {
      try {
        m_series(*this);
      } catch (...) {
        // The series ends here; the driver shows the error.
        m_failure.Capture();
        m_pParams->outcome = RegressionOutcome::kFailed;
      }
    } else {
      RunRegression();
    }
    m_nRunCount += 1;
  }
  // After an interrupt the dialog is not ended here, since OnOK already ended it. Otherwise the
  // worker ends it with kFitManagerClosedByWorker, which tells RunFitRegression to skip `wait`.
  if (m_bInterrupted.load()) {
    // The user closed the manager with Interrupt.
    if (m_pProgressDialog != nullptr) m_pProgressDialog->m_bBusy = 0;
    m_nExitCode = kFitThreadInterrupted;
  } else {
    if (m_pProgressDialog != nullptr) {
      m_pProgressDialog->SetItemText(CInterruptModal::kInterruptButton, "End of calculation(OK)");
      m_pProgressDialog->m_bBusy = 0;
      m_pProgressDialog->EndDialog(kFitManagerClosedByWorker);
    }
    // A cancel that only the regression's outcome records still gives kFitThreadInterrupted.
    m_nExitCode = m_pParams->outcome == RegressionOutcome::kInterrupted ? kFitThreadInterrupted : kFitThreadFinished;
  }
  m_bFinished = true;
}

int CFitNLIN::RunRegression() {
  // All result fields are reset first, so a run that stops at the library checks leaves no values
  // of an earlier run.
  NLIN_PARAMS& p = *m_pParams;
  p.outcome = RegressionOutcome::kNotRun;
  p.errorSeverity = p.errorCode = 0;
  p.endingTest = p.iterations = 0;
  p.iterationSSE = 0.0;
  p.remainingStep = -1.0;
  p.derivativeRows.clear();
  p.derivativeObservations = 0;
  NumericalLibrary library;
  if (!library.Open(p.libraryPath)) {
    p.outcome = RegressionOutcome::kLibraryMissing;
    p.libraryFailure = library.Failure();
    if (m_pProgressDialog != nullptr) m_pProgressDialog->SetCaption(RegressionFailureText(p));
    return 0;
  }
  // Taken after the library is opened and held until return: it covers the binding, the error
  // settings and dr2lin.
  std::lock_guard lock(g_regressionMutex);
  RegressionBinding binding;
  if (!binding.Bind(library) || p.FUNC == nullptr) {
    p.outcome = RegressionOutcome::kExportMissing;
    if (m_pProgressDialog != nullptr) m_pProgressDialog->SetCaption(RegressionFailureText(p));
    return 0;
  }
  // erset is called for each of the five levels with 0 for both settings; the run's condition is
  // read afterwards with erlast.
  for (std::int32_t level = 1, off = 0; level <= 5; ++level) binding.erset(&level, &off, &off);
  RegressionOptionVectors options;
  // The library's default options come first, then the fit's overrides; p.used records the options
  // the run actually used.
  binding.dr8lin(options.iparam, options.rparam);
  ApplyRegressionOverrides(options, p.IPARAM, p.RPARAM);
  p.used = options;

  // The leading dimension of R equals NPARM, so R is an NPARM x NPARM array.
  std::int32_t ldr = p.NPARM;
  t_worker = this;
  binding.dr2lin(ResidualTrampoline, &p.NPARM, &p.IDERIV, p.THETA, p.R, &ldr, &p.IRANK, &p.DFE, &p.SSE, options.iparam,
                 options.rparam, p.SCALE, p.IWK, p.WK);
  t_worker = nullptr;
  if (binding.erlast != nullptr) binding.erlast(&p.errorSeverity, &p.errorCode);
  if (binding.last != nullptr) binding.last(&p.endingTest, &p.iterations, &p.iterationSSE, &p.remainingStep);
  // An interrupt by the user counts as cancelled whatever condition the library reports.
  const bool cancelled = m_bInterrupted.load() || p.errorCode == SOLVARA_CANCELLED;
  // Values that are not finite end the fit without a result, as the fit
  // itself says; any other fatal condition is a failure shown here.
  const bool notFinite = !cancelled && p.errorSeverity >= kFatalSeverity && p.errorCode == SOLVARA_NOT_FINITE;
  // Precedence: a captured exception or another fatal condition gives kFailed, then comes
  // cancelled, then not finite, else completed. E.g. severity 4 with SOLVARA_NO_DATA and no
  // interrupt gives kFailed with "the residual function gave no usable observation". No condition
  // text is set when an exception was captured, so only the exception is shown.
  m_strConditionFailure.clear();
  if (!m_failure.Captured() && !cancelled && !notFinite && p.errorSeverity >= kFatalSeverity)
    m_strConditionFailure = ConditionText(p.errorCode);
  p.outcome = m_failure.Captured() || !m_strConditionFailure.empty() ? RegressionOutcome::kFailed
              : cancelled                                            ? RegressionOutcome::kInterrupted
              : notFinite                                            ? RegressionOutcome::kNotFinite
                                                                     : RegressionOutcome::kCompleted;
  // In a series, busy stays set between regressions; Run clears it when the series ends.
  if (m_pProgressDialog != nullptr && !m_series) m_pProgressDialog->m_bBusy = 0;
  return 1;
}

// Only sets the flag; the worker stops at its next CheckPoint, not at once.
void CFitNLIN::Suspend() {
  std::lock_guard lock(m_pauseMutex);
  m_bSuspended = true;
}

void CFitNLIN::Resume() {
  {
    std::lock_guard lock(m_pauseMutex);
    m_bSuspended = false;
  }
  m_pauseChanged.notify_all();
}

// Clears any suspension and wakes a waiting CheckPoint, which then returns false.
void CFitNLIN::Interrupt() {
  {
    std::lock_guard lock(m_pauseMutex);
    m_bInterrupted = true;
    m_bSuspended = false;
  }
  m_pauseChanged.notify_all();
}

// Called at every residual call. After an interrupt it returns false and clears the dialog's busy
// flag, so OnOK no longer asks its question.
bool CFitNLIN::CheckPoint() {
  std::unique_lock lock(m_pauseMutex);
  if (m_bSuspended && !m_bInterrupted) {
    m_bWaiting = true;
    m_pauseChanged.wait(lock, [this] { return !m_bSuspended || m_bInterrupted.load(); });
    m_bWaiting = false;
  }
  if (m_bInterrupted.load()) {
    if (m_pProgressDialog != nullptr) m_pProgressDialog->m_bBusy = 0;
    return false;
  }
  return true;
}

// ---- Driver -----------------------------------------------------------------

int RunFitRegression(NLIN_PARAMS& params, CInterruptModal* manager, const FitWorkerWait& wait,
                     FitRegressionSeries series) {
  // Reset here as well, because a failed thread start returns before RunRegression could reset it.
  params.outcome = RegressionOutcome::kNotRun;
  params.errorSeverity = params.errorCode = 0;
  CFitNLIN worker(&params, manager, std::move(series));
  if (manager != nullptr) {
    manager->m_bBusy = 1;
    // The manager points at this stack-local worker only while it runs. The pointer is cleared
    // after Join, so dialog actions after that cannot reach a destroyed worker.
    manager->m_pFitThread = &worker;
  }
  try {
    worker.Start();
  } catch (const std::system_error&) {
    // The worker's stack could not be had (the address space is limited).
    if (manager != nullptr) {
      manager->m_bBusy = 0;
      manager->m_pFitThread = nullptr;
    }
    NoteAllocationFailure(ThreadStackBytes());
    ReportError(kErrorCantAllocateMemory, "the thread of the fit");
    params.outcome = RegressionOutcome::kFailed;
    return kFitThreadFinished;
  }
  // When the worker closed the manager itself, its run is over and `wait` is skipped. After an
  // interrupt, or with no manager, `wait` runs before the join.
  bool waitForWorker = true;
  if (manager != nullptr) waitForWorker = manager->DoModal() != kFitManagerClosedByWorker;
  if (waitForWorker && wait) wait(worker);
  const int exitCode = worker.Join();
  if (manager != nullptr) manager->m_pFitThread = nullptr;
  // A captured exception is reported first, and the condition text is shown only when there was
  // none; either makes the outcome kFailed.
  if (worker.Failure().Report()) {
    params.outcome = RegressionOutcome::kFailed;
  } else if (!worker.ConditionFailure().empty()) {
    ShowText(worker.ConditionFailure(), MB_OK | MB_ICONHAND);
    params.outcome = RegressionOutcome::kFailed;
  }
  return exitCode;
}

// Gives text only for the two outcomes of loading the library; the library's own failure text
// takes precedence over the generic messages.
std::string RegressionFailureText(const NLIN_PARAMS& params) {
  if (params.outcome != RegressionOutcome::kLibraryMissing && params.outcome != RegressionOutcome::kExportMissing)
    return std::string();
  if (!params.libraryFailure.empty()) return params.libraryFailure;
  if (params.outcome == RegressionOutcome::kExportMissing)
    return FormatString("Dll file '%s' does not hold the routines of the fits: it is not this program's library",
                        params.libraryPath.c_str());
  return FormatString("Dll file '%s' not found", params.libraryPath.c_str());
}
