// Exports of the nonlinear regression: defaults, options and the regression.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "numlib/error_handler.h"
#include "numlib/regression.h"
#include "numlib/solvara.h"

using namespace solvara;

namespace {

// Default of STEPMX and DELTA. TakeOptions accepts this exact value without a warning, while any
// other value that is not above zero, NaN included, is replaced and reported.
constexpr double kUnset = -999.0;  // STEPMX and DELTA computed by the routine

// How the last FC_DR2LIN ended (FC_DR2LAST).
struct LastRegression {
  int32_t test = SOLVARA_TEST_NONE;
  int32_t iterations = 0;
  double iteration_sse = 0.0;
  double remaining_step = -1.0;
};
// Shared by every call in the process. FC_DR2LIN resets it before it checks anything and fills it
// only after writing its outputs, so a rejected, cancelled or failed run leaves FC_DR2LAST with
// test 0, no iterations and a remaining step of -1.
LastRegression g_last_regression;

struct Defaults {
  int32_t iparam[6];
  double rparam[7];
};

// With eps = 2^-52, log10(eps) is about -15.65, so digits = int(15.75) = 15. The tolerances come
// to about 6.06e-6, 3.67e-11 and 3.67e-11. AFTOL is eps^2, about 4.93e-32, because that exceeds
// 1e-40. FALSTL is about 2.22e-14.
Defaults RegressionDefaults() {
  const double eps = kRegressionEps;
  const int digits = static_cast<int>(0.1 - std::log10(eps));
  return {{1, digits, 100, 400, 100, 1},
          {std::pow(eps, 1.0 / 3.0), std::pow(eps, 2.0 / 3.0), std::max(std::pow(eps, 2.0 / 3.0), 1e-20),
           std::max(eps * eps, 1e-40), 100.0 * eps, kUnset, kUnset}};
}

// The caller's arrays must hold at least 6 integers and 7 doubles.
void WriteDefaults(int32_t* iparam, double* rparam) {
  const Defaults defaults = RegressionDefaults();
  for (int i = 0; i < 6; ++i) iparam[i] = defaults.iparam[i];
  for (int i = 0; i < 7; ++i) rparam[i] = defaults.rparam[i];
}

// Reports a warning only. The caller's IPARAM, RPARAM and SCALE keep the bad value; the
// replacement exists only in the RegressionOptions copy.
void Replaced(const char* name, const std::string& value, const std::string& used) {
  Report(kWarning, SOLVARA_OPTION_REPLACED, "FC_DR2LIN",
         Format("%s = %s is out of range; %s is used.", name, value.c_str(), used.c_str()));
}

// The options of one run, with out-of-range values replaced and reported.
RegressionOptions TakeOptions(const int32_t* iparam, const double* rparam, const double* scale, int nparm) {
  const Defaults defaults = RegressionDefaults();
  RegressionOptions options;
  // Any value of 1 or more is kept. Zero or a negative value gets the default with a warning, so
  // MXITER = 0 runs with 100. IPARAM(1) is not read here.
  auto integer = [&](int index, const char* name) {
    if (iparam[index] >= 1) return static_cast<int>(iparam[index]);
    Replaced(name, Format("%d", iparam[index]), Format("%d", defaults.iparam[index]));
    return static_cast<int>(defaults.iparam[index]);
  };
  options.digits = integer(1, "FDIGIT (IPARAM(2))");
  options.max_iterations = integer(2, "MXITER (IPARAM(3))");
  options.max_evaluations = integer(3, "MAXFCN (IPARAM(4))");
  options.max_jacobians = integer(4, "the maximum number of Jacobian evaluations (IPARAM(5))");
  // Only exactly 1 selects internal scaling. Any other value, such as 0 or 2, reads SCALE, which
  // must then hold nparm doubles.
  options.internal_scaling = iparam[5] == 1;
  if (!options.internal_scaling) {
    options.scaling.assign(scale, scale + nparm);
    // The check stops at the first bad entry and replaces the whole vector by ones, so a single
    // bad entry discards every given scale. NaN fails the test > 0, and infinity fails isfinite.
    for (int j = 0; j < nparm; ++j) {
      if (!(scale[j] > 0) || !std::isfinite(scale[j])) {
        Replaced("SCALE", Format("%g (entry %d)", scale[j], j + 1), "the identity scaling");
        options.scaling.assign(nparm, 1.0);
        break;
      }
    }
  }
  // Zero is kept. A negative value, and also NaN because NaN >= 0 is false, becomes the default.
  auto tolerance = [&](int index, const char* name) {
    if (rparam[index] >= 0) return rparam[index];
    Replaced(name, Format("%g", rparam[index]), Format("%g", defaults.rparam[index]));
    return defaults.rparam[index];
  };
  options.gradient_tolerance = tolerance(0, "GRADTL (RPARAM(1))");
  options.step_tolerance = tolerance(1, "STEPTL (RPARAM(2))");
  options.relative_tolerance = tolerance(2, "RFTOL (RPARAM(3))");
  options.absolute_tolerance = tolerance(3, "AFTOL (RPARAM(4))");
  tolerance(4, "FALSTL (RPARAM(5))");
  // A max_step of 0 means no bound on the initial radius, and an initial_radius of 0 tells the
  // regression to compute the radius.
  options.max_step = 0;
  if (rparam[5] > 0) {
    options.max_step = rparam[5];
  } else if (rparam[5] != kUnset) {
    Replaced("STEPMX (RPARAM(6))", Format("%g", rparam[5]), "the computed value");
  }
  options.initial_radius = 0;
  if (rparam[6] > 0) {
    options.initial_radius = rparam[6];
  } else if (rparam[6] != kUnset) {
    Replaced("DELTA (RPARAM(7))", Format("%g", rparam[6]), "-999 (the computed value)");
  }
  return options;
}

// Converged runs report nothing. Limits and a collapsed trust region are warnings, cancellation is
// a note, and failures of the data are fatal.
void ReportStop(RegressionStop stop, const RegressionOptions& options) {
  switch (stop) {
    case RegressionStop::kConverged:
      return;
    case RegressionStop::kIterationLimit:
      Report(kWarning, SOLVARA_ITERATION_LIMIT, "FC_DR2LIN",
             Format("The iteration limit (MXITER = %d, Jacobian evaluations %d) was reached.", options.max_iterations,
                    options.max_jacobians));
      return;
    case RegressionStop::kEvaluationLimit:
      Report(kWarning, SOLVARA_EVALUATION_LIMIT, "FC_DR2LIN",
             Format("The limit of %d function evaluations (MAXFCN) was reached.", options.max_evaluations));
      return;
    case RegressionStop::kNoProgress:
      Report(kWarning, SOLVARA_NO_PROGRESS, "FC_DR2LIN",
             "No further reduction of the sum of squares is possible with the tolerances given.");
      return;
    case RegressionStop::kStepCollapsed:
      Report(kWarning, SOLVARA_STEP_COLLAPSED, "FC_DR2LIN",
             "The trial steps failed until the trust region collapsed: the estimates did not move in the last "
             "iteration and are not converged.");
      return;
    case RegressionStop::kCancelled:
      Report(kNote, SOLVARA_CANCELLED, "FC_DR2LIN", "The regression was cancelled; the starting values are kept.");
      return;
    case RegressionStop::kNoData:
      Report(kFatal, SOLVARA_NO_DATA, "FC_DR2LIN", "The residual function gave no usable observation.");
      return;
    case RegressionStop::kDataChanged:
      Report(kFatal, SOLVARA_DATA_CHANGED, "FC_DR2LIN",
             "The number of observations changed between passes over the data.");
      return;
    case RegressionStop::kNotFinite:
      Report(kFatal, SOLVARA_NOT_FINITE, "FC_DR2LIN",
             "The residual function gave a derivative, or a sum of squares, that is not a finite number at a point "
             "the regression accepted.");
      return;
  }
}

// The note on the parameters the data do not determine (numbers from 1).
void ReportUndetermined(const std::vector<int>& undetermined) {
  // The note uses numbers from 1. For example, undetermined {0, 2} reads "parameters 1, 3: they
  // keep their starting value".
  if (undetermined.empty()) return;
  std::string numbers;
  for (int j : undetermined) numbers += (numbers.empty() ? "" : ", ") + std::to_string(j + 1);
  Report(kNote, SOLVARA_UNDETERMINED, "FC_DR2LIN",
         Format("The data do not determine parameter%s %s: %s its starting value, not counted in IRANK.",
                undetermined.size() == 1 ? "" : "s", numbers.c_str(),
                undetermined.size() == 1 ? "it keeps" : "they keep"));
}

}  // namespace

extern "C" {

// Only writes the defaults. It checks nothing and runs nothing.
void FC_DR8LIN(int32_t* IPARAM, double* RPARAM) {
  BeginCall();
  WriteDefaults(IPARAM, RPARAM);
}

void FC_DR2LIN(SolvaraResidualFunction FUNC, const int32_t* NPARM, const int32_t* IDERIV, double* THETA, double* R,
               const int32_t* LDR, int32_t* IRANK, double* DFE, double* SSE, int32_t* IPARAM, double* RPARAM,
               double* SCALE, int32_t* /*IWK*/, double* /*WK*/) {
  // Resetting here, ahead of every early return below, keeps FC_DR2LAST at its values for a run
  // that made no regression.
  g_last_regression = LastRegression{};
  RunExport("FC_DR2LIN", [&] {
    // A cancel request made before this point, between runs, is dropped. A request made after it
    // stops this run.
    ClearRegressionCancel();
    const int nparm = *NPARM;
    if (FUNC == nullptr) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DR2LIN", "The residual function FUNC is missing.");
      return;
    }
    if (nparm < 1) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DR2LIN", Format("NPARM = %d must be at least 1.", nparm));
      return;
    }
    if (*LDR < nparm) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DR2LIN",
             Format("The leading dimension LDR = %d must be at least NPARM = %d.", *LDR, nparm));
      return;
    }
    if (*IDERIV != 0 && *IDERIV != 1) {
      Report(kTerminal, SOLVARA_BAD_ARGUMENT, "FC_DR2LIN", Format("IDERIV = %d must be 0 or 1.", *IDERIV));
      return;
    }
    // Writes the defaults into the caller's arrays, so the caller sees them afterwards. This
    // overwrites every entry, not just IPARAM(1).
    if (IPARAM[0] == 0) WriteDefaults(IPARAM, RPARAM);
    const RegressionOptions options = TakeOptions(IPARAM, RPARAM, SCALE, nparm);
    // THETA itself stays unchanged until the run succeeds, which is what lets the failure paths
    // keep the starting values.
    const std::vector<double> start(THETA, THETA + nparm);
    const RegressionResult result = RunRegression(FUNC, nparm, *IDERIV == 1, start, options);
    // These stops return before any output is written. THETA, R, IRANK, DFE and SSE stay as they
    // were, and so does the reset g_last_regression.
    if (result.stop == RegressionStop::kCancelled || result.stop == RegressionStop::kNoData ||
        result.stop == RegressionStop::kDataChanged || result.stop == RegressionStop::kNotFinite) {
      ReportStop(result.stop, options);
      return;
    }
    ReportUndetermined(result.undetermined);
    ReportStop(result.stop, options);
    // Repacks the n x n factor into the caller's layout with leading dimension LDR. With nparm 2
    // and LDR 3, result.r[2..3] go to R[3..4], while R[2] and R[5] are left untouched. The index
    // is computed in size_t so that j times LDR cannot overflow int.
    for (int j = 0; j < nparm; ++j) {
      THETA[j] = result.theta[j];
      for (int i = 0; i < nparm; ++i)
        R[static_cast<std::size_t>(j) * *LDR + i] = result.r[static_cast<std::size_t>(j) * nparm + i];
    }
    *IRANK = result.rank;
    *DFE = result.dfe;
    *SSE = result.sse;
    // Recorded only after the outputs are written, so FC_DR2LAST describes the run whose estimates
    // the caller now holds.
    g_last_regression = {static_cast<int32_t>(result.test), result.iterations, result.iteration_sse,
                         result.remaining_step};
  });
}

// Reads only the stored record. It makes no BeginCall and no RunExport.
void FC_DR2LAST(int32_t* ITEST, int32_t* NITER, double* SSEITR, double* STEPSE) {
  *ITEST = g_last_regression.test;
  *NITER = g_last_regression.iterations;
  *SSEITR = g_last_regression.iteration_sse;
  *STEPSE = g_last_regression.remaining_step;
}

// Only sets the request. The running regression checks it after each call of the residual
// function.
void FC_DR2CANCEL(void) { RequestRegressionCancel(); }

}  // extern "C"
