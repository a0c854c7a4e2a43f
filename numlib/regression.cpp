#include "numlib/regression.h"

#include <cminpack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>

#include "numlib/lapack.h"

namespace solvara {
namespace {

std::atomic<bool> g_cancel_requested{false};

bool SamePoint(const std::vector<double>& a, const double* b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// One pass over the data at one point: weighted residuals sqrt(WT FRQ) E and,
// when asked, the weighted derivatives (row-major, one row per observation).
struct Pass {
  std::vector<double> theta;
  std::vector<double> residuals;
  std::vector<double> jacobian_rows;
  std::vector<char> counted;  // the observation was not missing
  double sse = 0;
  double frequency_sum = 0;  // FRQ over the observations with WT FRQ > 0
};

enum class PassStatus { kOk, kCancelled, kDataChanged };

// Calls the residual function pass by pass, following its protocol.
class Evaluator {
 public:
  Evaluator(SolvaraResidualFunction func, int nparm) : func_(func), nparm_(nparm), work_(nparm), derivatives_(nparm) {}

  int observations() const { return observations_; }
  const std::vector<double>& last_point() const { return last_point_; }

  PassStatus Run(const double* theta, bool derivatives, Pass& pass) {
    const std::size_t n = static_cast<std::size_t>(nparm_);
    pass.theta.assign(theta, theta + n);
    last_point_ = pass.theta;
    pass.residuals.clear();
    pass.jacobian_rows.clear();
    pass.counted.clear();
    pass.sse = 0;
    pass.frequency_sum = 0;
    for (int32_t observation = 1;; ++observation) {
      double frequency = 1.0;
      double weight = 1.0;
      double residual = 0.0;
      int32_t end = 0;
      if (!Call(0, observation, frequency, weight, residual, end, pass.theta)) return PassStatus::kCancelled;
      if (end != 0) {
        const int found = observation - 1;
        if (observations_ >= 0 && found != observations_) return PassStatus::kDataChanged;
        observations_ = found;
        return PassStatus::kOk;
      }
      if (observations_ >= 0 && observation > observations_) return PassStatus::kDataChanged;
      const bool missing =
          std::isnan(residual) || std::isnan(frequency) || std::isnan(weight) || frequency < 0 || weight < 0;
      if (missing) {
        pass.residuals.push_back(0.0);
        pass.counted.push_back(0);
        if (derivatives) pass.jacobian_rows.insert(pass.jacobian_rows.end(), n, 0.0);
        continue;
      }
      const double product = frequency * weight;
      const double root = std::sqrt(product);
      pass.residuals.push_back(root * residual);
      pass.counted.push_back(1);
      pass.sse += product * residual * residual;
      if (product > 0) pass.frequency_sum += frequency;
      if (derivatives) {
        std::fill(derivatives_.begin(), derivatives_.end(), 0.0);
        end = 0;
        if (!Call(1, observation, frequency, weight, residual, end, pass.theta)) return PassStatus::kCancelled;
        for (double derivative : derivatives_) pass.jacobian_rows.push_back(root * derivative);
      }
    }
  }

  // Forward-difference Jacobian rows at the point of `base`.
  PassStatus FiniteDifferences(const Pass& base, std::vector<double>& jacobian_rows) {
    const std::size_t n = static_cast<std::size_t>(nparm_);
    const std::size_t m = base.residuals.size();
    jacobian_rows.assign(m * n, 0.0);
    std::vector<double> point = base.theta;
    Pass shifted;
    for (std::size_t j = 0; j < n; ++j) {
      const double value = base.theta[j];
      double step = std::sqrt(kRegressionEps) * std::max(std::fabs(value), 1.0);
      if (value < 0) step = -step;
      point[j] = value + step;
      step = point[j] - value;
      const PassStatus status = Run(point.data(), false, shifted);
      if (status != PassStatus::kOk) return status;
      for (std::size_t i = 0; i < m; ++i) {
        if (base.counted[i] && shifted.counted[i])
          jacobian_rows[i * n + j] = (shifted.residuals[i] - base.residuals[i]) / step;
      }
      point[j] = value;
    }
    return PassStatus::kOk;
  }

 private:
  // One call of the residual function; false when it asks to cancel or a cancel
  // was requested.
  bool Call(int32_t option, int32_t observation, double& frequency, double& weight, double& residual, int32_t& end,
            const std::vector<double>& theta) {
    std::copy(theta.begin(), theta.end(), work_.begin());
    int32_t nparm = nparm_;
    func_(&nparm, work_.data(), &option, &observation, &frequency, &weight, &residual, derivatives_.data(), &end);
    return end >= 0 && !g_cancel_requested.load();
  }

  SolvaraResidualFunction func_;
  int32_t nparm_;
  int observations_ = -1;
  std::vector<double> work_;
  std::vector<double> derivatives_;
  std::vector<double> last_point_;
};

// State shared with lmder's callback.
struct Minimisation {
  Evaluator& evaluator;
  const RegressionOptions& options;
  bool analytic;
  Pass latest;  // the latest pass at a point that lmder asked for
  std::vector<double> difference_point;
  std::vector<double> difference_rows;
  int jacobians = 0;
  bool stopped = false;
  RegressionStop stop = RegressionStop::kConverged;
  std::exception_ptr error;  // thrown inside lmder's callback, rethrown after it

  void Stop(RegressionStop reason) {
    stopped = true;
    stop = reason;
  }
  bool Failed(PassStatus status) {
    if (status == PassStatus::kOk) return false;
    Stop(status == PassStatus::kCancelled ? RegressionStop::kCancelled : RegressionStop::kDataChanged);
    return true;
  }
  // Jacobian rows at the point of `latest`.
  const std::vector<double>* JacobianRows() {
    if (analytic) return &latest.jacobian_rows;
    if (difference_point != latest.theta) {
      if (Failed(evaluator.FiniteDifferences(latest, difference_rows))) return nullptr;
      difference_point = latest.theta;
    }
    return &difference_rows;
  }
};

int Evaluate(Minimisation& state, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag) {
  if (iflag == 0) return 0;
  if (!SamePoint(state.latest.theta, x)) {
    if (state.Failed(state.evaluator.Run(x, state.analytic, state.latest))) return -1;
  }
  const std::size_t observations = state.latest.residuals.size();
  if (iflag == 1) {
    for (int i = 0; i < m; ++i) fvec[i] = static_cast<std::size_t>(i) < observations ? state.latest.residuals[i] : 0.0;
    return 0;
  }
  // A Jacobian is asked at an accepted point: it begins an iteration.
  if (state.latest.sse <= state.options.absolute_tolerance) {
    state.Stop(RegressionStop::kConverged);
    return -1;
  }
  if (state.jacobians >= state.options.max_iterations || state.jacobians >= state.options.max_jacobians) {
    state.Stop(RegressionStop::kIterationLimit);
    return -1;
  }
  ++state.jacobians;
  const std::vector<double>* rows = state.JacobianRows();
  if (rows == nullptr) return -1;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      fjac[static_cast<std::size_t>(j) * ldfjac + i] =
          static_cast<std::size_t>(i) < observations ? (*rows)[static_cast<std::size_t>(i) * n + j] : 0.0;
  return 0;
}

// lmder's callback: no exception crosses MINPACK's C frames; one ends the
// minimisation and is rethrown after it.
int Callback(void* context, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag) {
  auto& state = *static_cast<Minimisation*>(context);
  try {
    return Evaluate(state, m, n, x, fvec, fjac, ldfjac, iflag);
  } catch (...) {
    state.error = std::current_exception();
    return -1;
  }
}

// MINPACK's step-bound factor for the initial radius the options ask for.
double StepFactor(const RegressionOptions& options, const std::vector<double>& theta,
                  const std::vector<double>* jacobian_rows) {
  if (options.initial_radius <= 0 && options.max_step <= 0) return 100.0;
  const std::size_t n = theta.size();
  double norm = 0;
  for (std::size_t j = 0; j < n; ++j) {
    double scale = 1.0;
    if (!options.internal_scaling) {
      scale = options.scaling[j];
    } else if (jacobian_rows != nullptr) {
      double column = 0;
      for (std::size_t i = j; i < jacobian_rows->size(); i += n) column += (*jacobian_rows)[i] * (*jacobian_rows)[i];
      scale = column > 0 ? std::sqrt(column) : 1.0;
    }
    norm += (scale * theta[j]) * (scale * theta[j]);
  }
  norm = std::sqrt(norm);
  double radius = options.initial_radius > 0 ? options.initial_radius : (norm > 0 ? 100.0 * norm : 100.0);
  if (options.max_step > 0) radius = std::min(radius, options.max_step);
  return norm > 0 ? radius / norm : radius;
}

// Upper-triangular factor (non-negative diagonal) of the unpivoted QR
// factorisation of the m x n Jacobian, and its numerical rank.
void Factorise(const std::vector<double>& rows, int m, int n, double tolerance, std::vector<double>& r, int& rank) {
  const int height = std::max(m, n);
  std::vector<double> matrix(static_cast<std::size_t>(height) * n, 0.0);
  std::vector<double> column_norms(n, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const double value = rows[static_cast<std::size_t>(i) * n + j];
      matrix[static_cast<std::size_t>(j) * height + i] = value;
      column_norms[j] += value * value;
    }
  std::vector<double> tau(n);
  int info = 0;
  double size = 0;
  const int query = -1;
  dgeqrf_(&height, &n, matrix.data(), &height, tau.data(), &size, &query, &info);
  const int lwork = std::max(1, static_cast<int>(size));
  std::vector<double> work(lwork);
  dgeqrf_(&height, &n, matrix.data(), &height, tau.data(), work.data(), &lwork, &info);
  r.assign(static_cast<std::size_t>(n) * n, 0.0);
  rank = 0;
  for (int i = 0; i < n; ++i) {
    const double sign = matrix[static_cast<std::size_t>(i) * height + i] < 0 ? -1.0 : 1.0;
    for (int j = i; j < n; ++j)
      r[static_cast<std::size_t>(j) * n + i] = sign * matrix[static_cast<std::size_t>(j) * height + i];
    const double norm = std::sqrt(column_norms[i]);
    if (norm > 0 && r[static_cast<std::size_t>(i) * n + i] > tolerance * norm) ++rank;
  }
}

}  // namespace

void RequestRegressionCancel() { g_cancel_requested.store(true); }
void ClearRegressionCancel() { g_cancel_requested.store(false); }

RegressionResult RunRegression(SolvaraResidualFunction func, int nparm, bool analytic_derivatives,
                               const std::vector<double>& start, const RegressionOptions& options) {
  RegressionResult result;
  result.theta = start;
  Evaluator evaluator(func, nparm);
  Minimisation state{evaluator, options, analytic_derivatives, {}, {}, {}, 0, false, RegressionStop::kConverged, {}};

  // The first pass finds the number of observations.
  if (state.Failed(evaluator.Run(start.data(), analytic_derivatives, state.latest))) {
    result.stop = state.stop;
    return result;
  }
  const int m = evaluator.observations();
  if (std::count(state.latest.counted.begin(), state.latest.counted.end(), 1) == 0) {
    result.stop = RegressionStop::kNoData;
    return result;
  }
  const std::vector<double>* first_rows = nullptr;
  if (options.internal_scaling && (options.initial_radius > 0 || options.max_step > 0)) {
    first_rows = state.JacobianRows();
    if (first_rows == nullptr) {
      result.stop = state.stop;
      return result;
    }
  }
  const double factor = StepFactor(options, start, first_rows);

  // MINPACK needs at least as many residuals as parameters: zero rows pad.
  const int rows = std::max(m, nparm);
  std::vector<double> x = start;
  std::vector<double> fvec(rows);
  std::vector<double> fjac(static_cast<std::size_t>(rows) * nparm);
  std::vector<double> diag = options.internal_scaling ? std::vector<double>(nparm, 1.0) : options.scaling;
  std::vector<int> ipvt(nparm);
  std::vector<double> qtf(nparm), wa1(nparm), wa2(nparm), wa3(nparm), wa4(rows);
  int nfev = 0;
  int njev = 0;
  const int info = lmder(Callback, &state, rows, nparm, x.data(), fvec.data(), fjac.data(), rows,
                         options.relative_tolerance, options.step_tolerance, options.gradient_tolerance,
                         options.max_evaluations, diag.data(), options.internal_scaling ? 1 : 2, factor, 0, &nfev,
                         &njev, ipvt.data(), qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
  if (state.error != nullptr) std::rethrow_exception(state.error);
  if (state.stopped) {
    result.stop = state.stop;
    if (result.stop == RegressionStop::kCancelled || result.stop == RegressionStop::kDataChanged) return result;
  } else if (info == 5) {
    result.stop = RegressionStop::kEvaluationLimit;
  } else if (info >= 1 && info <= 4) {
    result.stop = RegressionStop::kConverged;
  } else {
    result.stop = RegressionStop::kNoProgress;
  }

  // Results at the estimates; the last pass of the residual function is made there.
  const RegressionStop reached = result.stop;
  state.stopped = false;
  if (!SamePoint(state.latest.theta, x.data()) &&
      state.Failed(evaluator.Run(x.data(), analytic_derivatives, state.latest))) {
    result.stop = state.stop;
    return result;
  }
  const std::vector<double>* jacobian = state.JacobianRows();
  if (jacobian == nullptr) {
    result.stop = state.stop;
    return result;
  }
  // Forward differences end with shifted passes: one more pass at the estimates.
  if (!analytic_derivatives && evaluator.last_point() != x &&
      state.Failed(evaluator.Run(x.data(), false, state.latest))) {
    result.stop = state.stop;
    return result;
  }
  double tolerance = std::max(100.0 * kRegressionEps, std::pow(10.0, -options.digits));
  if (!analytic_derivatives) tolerance = std::sqrt(tolerance);
  Factorise(*jacobian, m, nparm, tolerance, result.r, result.rank);
  result.stop = reached;
  result.theta = x;
  result.sse = state.latest.sse;
  result.dfe = state.latest.frequency_sum - result.rank;
  return result;
}

}  // namespace solvara
