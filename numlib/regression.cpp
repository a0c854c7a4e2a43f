#include "numlib/regression.h"

#include <cminpack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>

#include "numlib/lapack.h"

namespace solvara {
namespace {

std::atomic<bool> g_cancel_requested{false};

// One pass over the data at one point: weighted residuals sqrt(WT FRQ) E and,
// when asked, the weighted derivatives (row-major, one row per observation).
// The observations missing at the first pass stay missing (zero residual and
// row); one of the others that is not finite here makes the pass fail.
struct Pass {
  std::vector<double> theta;
  std::vector<double> residuals;
  std::vector<double> jacobian_rows;
  double sse = 0;
  double frequency_sum = 0;  // FRQ over the observations with WT FRQ > 0
  bool failed = false;
};

enum class PassStatus { kOk, kCancelled, kDataChanged, kNotFinite };

// Calls the residual function pass by pass, following its protocol.
class Evaluator {
 public:
  Evaluator(SolvaraResidualFunction func, int nparm) : func_(func), nparm_(nparm), work_(nparm), derivatives_(nparm) {}

  int observations() const { return observations_; }
  // Per observation: 1 when it was not missing at the first pass.
  const std::vector<char>& counted() const { return counted_; }
  const std::vector<double>& last_point() const { return last_point_; }

  PassStatus Run(const std::vector<double>& theta, bool derivatives, Pass& pass) {
    const std::size_t n = static_cast<std::size_t>(nparm_);
    const bool first = observations_ < 0;
    pass.theta = theta;
    last_point_ = theta;
    pass.residuals.clear();
    pass.jacobian_rows.clear();
    pass.sse = 0;
    pass.frequency_sum = 0;
    pass.failed = false;
    for (int32_t observation = 1;; ++observation) {
      double frequency = 1.0;
      double weight = 1.0;
      double residual = 0.0;
      int32_t end = 0;
      if (!Call(0, observation, frequency, weight, residual, end, pass.theta)) return PassStatus::kCancelled;
      if (end != 0) {
        const int found = observation - 1;
        if (!first && found != observations_) return PassStatus::kDataChanged;
        observations_ = found;
        return PassStatus::kOk;
      }
      if (!first && observation > observations_) return PassStatus::kDataChanged;
      const double product = frequency * weight;
      const double root = std::sqrt(product);
      const bool usable = std::isfinite(residual) && std::isfinite(product) && frequency >= 0 && weight >= 0 &&
                          std::isfinite(root * residual);
      if (first) counted_.push_back(usable ? 1 : 0);
      if (!counted_[static_cast<std::size_t>(observation - 1)] || !usable) {
        if (counted_[static_cast<std::size_t>(observation - 1)]) pass.failed = true;
        pass.residuals.push_back(0.0);
        if (derivatives) pass.jacobian_rows.insert(pass.jacobian_rows.end(), n, 0.0);
        continue;
      }
      pass.residuals.push_back(root * residual);
      pass.sse += product * residual * residual;
      if (product > 0) pass.frequency_sum += frequency;
      if (derivatives) {
        std::fill(derivatives_.begin(), derivatives_.end(), 0.0);
        end = 0;
        if (!Call(1, observation, frequency, weight, residual, end, pass.theta)) return PassStatus::kCancelled;
        for (double derivative : derivatives_) {
          const double value = root * derivative;
          if (!std::isfinite(value)) pass.failed = true;
          pass.jacobian_rows.push_back(value);
        }
      }
    }
  }

  // Forward-difference Jacobian rows at the point of `base`; a parameter whose
  // forward step fails takes the backward one.
  PassStatus FiniteDifferences(const Pass& base, std::vector<double>& jacobian_rows) {
    const std::size_t n = static_cast<std::size_t>(nparm_);
    const std::size_t m = base.residuals.size();
    jacobian_rows.assign(m * n, 0.0);
    std::vector<double> point = base.theta;
    Pass shifted;
    for (std::size_t j = 0; j < n; ++j) {
      const double value = base.theta[j];
      double step = 0;
      for (double direction : {1.0, -1.0}) {
        step = direction * std::sqrt(kRegressionEps) * std::max(std::fabs(value), 1.0);
        if (value < 0) step = -step;
        point[j] = value + step;
        step = point[j] - value;
        const PassStatus status = Run(point, false, shifted);
        if (status != PassStatus::kOk) return status;
        if (!shifted.failed) break;
      }
      if (shifted.failed) return PassStatus::kNotFinite;
      for (std::size_t i = 0; i < m; ++i) {
        if (!counted_[i]) continue;
        const double derivative = (shifted.residuals[i] - base.residuals[i]) / step;
        if (!std::isfinite(derivative)) return PassStatus::kNotFinite;
        jacobian_rows[i * n + j] = derivative;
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
  std::vector<char> counted_;
  std::vector<double> work_;
  std::vector<double> derivatives_;
  std::vector<double> last_point_;
};

// State shared with lmder's callback.
struct Minimisation {
  Evaluator& evaluator;
  const RegressionOptions& options;
  bool analytic;
  double tolerance;  // of the rank
  Pass latest;       // the latest pass at a point that lmder asked for
  std::vector<double> difference_point;
  std::vector<double> difference_rows;
  std::vector<double> last_trial;  // the point of lmder's last evaluation of the residuals
  double last_trial_sse = 0;       // its sum of squares (infinite when it failed)
  int jacobians = 0;
  double iteration_sse = 0;  // SSE where the last iteration began
  bool stopped = false;
  RegressionStop stop = RegressionStop::kConverged;
  std::exception_ptr error;  // thrown inside lmder's callback, rethrown after it

  void Stop(RegressionStop reason) {
    stopped = true;
    stop = reason;
  }
  bool Failed(PassStatus status) {
    switch (status) {
      case PassStatus::kOk:
        return false;
      case PassStatus::kCancelled:
        Stop(RegressionStop::kCancelled);
        return true;
      case PassStatus::kDataChanged:
        Stop(RegressionStop::kDataChanged);
        return true;
      case PassStatus::kNotFinite:
        Stop(RegressionStop::kNotFinite);
        return true;
    }
    return true;
  }
  // Jacobian rows at the point of `latest`, which must not have failed.
  const std::vector<double>* JacobianRows() {
    if (latest.failed) {
      Stop(RegressionStop::kNotFinite);
      return nullptr;
    }
    if (analytic) return &latest.jacobian_rows;
    if (difference_point != latest.theta) {
      if (Failed(evaluator.FiniteDifferences(latest, difference_rows))) return nullptr;
      difference_point = latest.theta;
    }
    return &difference_rows;
  }
};

std::vector<int> ResolvedColumns(const std::vector<double>& rows, int m, int n, double tolerance,
                                 std::vector<double>* norms = nullptr);

int Evaluate(Minimisation& state, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag) {
  if (iflag == 0) return 0;
  const std::vector<double> point(x, x + n);
  if (state.latest.theta != point) {
    if (state.Failed(state.evaluator.Run(point, state.analytic, state.latest))) return -1;
  }
  const std::size_t observations = state.latest.residuals.size();
  if (iflag == 1) {
    state.last_trial = point;
    state.last_trial_sse = state.latest.failed ? std::numeric_limits<double>::infinity() : state.latest.sse;
    if (state.latest.failed) {
      // A trial point where an observation is not finite: its norm is
      // infinite, so lmder rejects the step and shrinks its trust region.
      std::fill(fvec, fvec + m, 0.0);
      fvec[0] = std::numeric_limits<double>::infinity();
      return 0;
    }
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
  state.iteration_sse = state.latest.sse;
  const std::vector<double>* rows = state.JacobianRows();
  if (rows == nullptr) return -1;
  // The columns at rounding level beside the largest are left out: lmder's
  // scaling by column norms would let their parameters take huge steps on
  // noise. Those parameters do not move in this iteration.
  const int used = static_cast<int>(std::min<std::size_t>(observations, static_cast<std::size_t>(m)));
  std::fill(fjac, fjac + static_cast<std::size_t>(n) * ldfjac, 0.0);
  for (int j : ResolvedColumns(*rows, used, n, state.tolerance))
    for (int i = 0; i < used; ++i)
      fjac[static_cast<std::size_t>(j) * ldfjac + i] = (*rows)[static_cast<std::size_t>(i) * n + j];
  return 0;
}

double SumOfSquares(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value * value;
  return sum;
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

// The columns of the row-major m x n Jacobian whose norm is above
// `tolerance` times that of the largest column, ascending; their squared
// norms in `norms` when given. The others hold rounding-level derivatives.
std::vector<int> ResolvedColumns(const std::vector<double>& rows, int m, int n, double tolerance,
                                 std::vector<double>* norms) {
  std::vector<double> squares(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      const double value = rows[static_cast<std::size_t>(i) * n + j];
      squares[static_cast<std::size_t>(j)] += value * value;
    }
  const double largest = std::sqrt(*std::max_element(squares.begin(), squares.end()));
  std::vector<int> resolved;
  for (int j = 0; j < n; ++j)
    if (largest > 0 && std::sqrt(squares[static_cast<std::size_t>(j)]) > tolerance * largest) resolved.push_back(j);
  if (norms != nullptr) *norms = std::move(squares);
  return resolved;
}

// The columns of the row-major m x n Jacobian that the data determine,
// ascending: the resolved columns that are no combination of those before
// them in the rank-revealing order, the QR factorisation with column
// pivoting of the columns scaled to unit norm (the scaling lmder itself
// uses), whose diagonal elements below `tolerance` end the rank. The rank is
// thus judged against the largest column for the size of a column and
// independently of the columns' scales for their dependence: the columns of
// a well-posed fit may differ by many orders of magnitude.
std::vector<int> DeterminedColumns(const std::vector<double>& rows, int m, int n, double tolerance) {
  std::vector<double> norms;
  const std::vector<int> large = ResolvedColumns(rows, m, n, tolerance, &norms);
  const int count = static_cast<int>(large.size());
  if (count == 0) return large;

  const int height = std::max(m, count);
  std::vector<double> matrix(static_cast<std::size_t>(height) * count, 0.0);
  for (int c = 0; c < count; ++c) {
    const int j = large[static_cast<std::size_t>(c)];
    const double scale = 1.0 / std::sqrt(norms[static_cast<std::size_t>(j)]);
    for (int i = 0; i < m; ++i)
      matrix[static_cast<std::size_t>(c) * height + i] = scale * rows[static_cast<std::size_t>(i) * n + j];
  }
  std::vector<int> pivots(static_cast<std::size_t>(count), 0);
  std::vector<double> tau(static_cast<std::size_t>(count));
  int info = 0;
  double size = 0;
  const int query = -1;
  const LapackOnCallingThread oneThread;
  dgeqp3_(&height, &count, matrix.data(), &height, pivots.data(), tau.data(), &size, &query, &info);
  const int lwork = std::max(1, static_cast<int>(size));
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgeqp3_(&height, &count, matrix.data(), &height, pivots.data(), tau.data(), work.data(), &lwork, &info);
  const double first = std::fabs(matrix[0]);
  std::vector<int> determined;
  for (int k = 0; k < count; ++k) {
    if (!(std::fabs(matrix[static_cast<std::size_t>(k) * height + k]) > tolerance * first)) break;
    determined.push_back(large[static_cast<std::size_t>(pivots[static_cast<std::size_t>(k)] - 1)]);
  }
  std::sort(determined.begin(), determined.end());
  return determined;
}

// The n x n upper-triangular factor (non-negative diagonal) of the unpivoted
// QR factorisation of the Jacobian's columns `columns`, at their rows and
// columns; the rows and columns of the other parameters are zero. Returns the
// length of the projection of the m `residuals` on those columns, |Q^T r|,
// which the orthogonal factor gives to rounding whatever their condition.
double Factorise(const std::vector<double>& rows, int m, int n, const std::vector<int>& columns,
                 const std::vector<double>& residuals, std::vector<double>& r) {
  r.assign(static_cast<std::size_t>(n) * n, 0.0);
  const int count = static_cast<int>(columns.size());
  if (count == 0) return 0.0;
  const int height = std::max(m, count);
  std::vector<double> matrix(static_cast<std::size_t>(height) * count, 0.0);
  for (int c = 0; c < count; ++c)
    for (int i = 0; i < m; ++i)
      matrix[static_cast<std::size_t>(c) * height + i] =
          rows[static_cast<std::size_t>(i) * n + columns[static_cast<std::size_t>(c)]];
  std::vector<double> tau(static_cast<std::size_t>(count));
  int info = 0;
  double size = 0;
  const int query = -1;
  const LapackOnCallingThread oneThread;
  dgeqrf_(&height, &count, matrix.data(), &height, tau.data(), &size, &query, &info);
  const int lwork = std::max(1, static_cast<int>(size));
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgeqrf_(&height, &count, matrix.data(), &height, tau.data(), work.data(), &lwork, &info);
  for (int a = 0; a < count; ++a) {
    const double sign = matrix[static_cast<std::size_t>(a) * height + a] < 0 ? -1.0 : 1.0;
    const std::size_t row = static_cast<std::size_t>(columns[static_cast<std::size_t>(a)]);
    for (int b = a; b < count; ++b)
      r[static_cast<std::size_t>(columns[static_cast<std::size_t>(b)]) * n + row] =
          sign * matrix[static_cast<std::size_t>(b) * height + a];
  }
  // Q^T r: its first `count` entries are the projection's coordinates.
  std::vector<double> rotated(residuals);
  rotated.resize(static_cast<std::size_t>(height), 0.0);
  const int one = 1;
  dormqr_("L", "T", &height, &one, &count, matrix.data(), &height, tau.data(), rotated.data(), &height, work.data(),
          &lwork, &info, 1, 1);
  rotated.resize(static_cast<std::size_t>(count));
  return std::sqrt(SumOfSquares(rotated));
}

// The remaining step in standard errors (RegressionResult::remaining_step)
// from the length of the residuals' projection on the determined columns.
double RemainingStep(double projection, double sse, double dfe) {
  if (!(projection > 0)) return 0.0;
  if (!(dfe > 0) || !(sse > 0)) return -1.0;
  return projection / std::sqrt(sse / dfe);
}

}  // namespace

void RequestRegressionCancel() { g_cancel_requested.store(true); }
void ClearRegressionCancel() { g_cancel_requested.store(false); }

RegressionResult RunRegression(SolvaraResidualFunction func, int nparm, bool analytic_derivatives,
                               const std::vector<double>& start, const RegressionOptions& options) {
  RegressionResult result;
  result.theta = start;
  Evaluator evaluator(func, nparm);
  double tolerance = std::max(100.0 * kRegressionEps, std::pow(10.0, -options.digits));
  if (!analytic_derivatives) tolerance = std::sqrt(tolerance);
  Minimisation state{evaluator, options, analytic_derivatives,       tolerance, {}, {}, {}, {}, 0, 0,
                     0,         false,   RegressionStop::kConverged, {}};
  auto ended = [&](RegressionStop stop) {
    result.stop = stop;
    return result;
  };

  // The first pass finds the observations and those that are missing.
  if (state.Failed(evaluator.Run(start, analytic_derivatives, state.latest))) return ended(state.stop);
  const int m = evaluator.observations();
  if (std::count(evaluator.counted().begin(), evaluator.counted().end(), 1) == 0) return ended(RegressionStop::kNoData);
  if (state.latest.failed || !std::isfinite(state.latest.sse)) return ended(RegressionStop::kNotFinite);
  std::vector<double> first_rows;
  if (options.internal_scaling && (options.initial_radius > 0 || options.max_step > 0)) {
    const std::vector<double>* rows = state.JacobianRows();
    if (rows == nullptr) return ended(state.stop);
    // The scaling of the determined columns.
    first_rows.assign(rows->size(), 0.0);
    for (int j : ResolvedColumns(*rows, m, nparm, tolerance))
      for (std::size_t i = static_cast<std::size_t>(j); i < rows->size(); i += static_cast<std::size_t>(nparm))
        first_rows[i] = (*rows)[i];
  }
  const double factor = StepFactor(options, start, first_rows.empty() ? nullptr : &first_rows);

  // MINPACK needs at least as many residuals as parameters: zero rows pad.
  const int rows = std::max(m, nparm);
  std::vector<double> x = start;
  std::vector<double> fvec(static_cast<std::size_t>(rows));
  std::vector<double> fjac(static_cast<std::size_t>(rows) * nparm);
  std::vector<double> diag =
      options.internal_scaling ? std::vector<double>(static_cast<std::size_t>(nparm), 1.0) : options.scaling;
  std::vector<int> ipvt(static_cast<std::size_t>(nparm));
  std::vector<double> qtf(static_cast<std::size_t>(nparm)), wa1(qtf), wa2(qtf), wa3(qtf),
      wa4(static_cast<std::size_t>(rows));
  int nfev = 0;
  int njev = 0;
  const int info = lmder(Callback, &state, rows, nparm, x.data(), fvec.data(), fjac.data(), rows,
                         options.relative_tolerance, options.step_tolerance, options.gradient_tolerance,
                         options.max_evaluations, diag.data(), options.internal_scaling ? 1 : 2, factor, 0, &nfev,
                         &njev, ipvt.data(), qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
  if (state.error != nullptr) std::rethrow_exception(state.error);
  RegressionStop reached = RegressionStop::kConverged;
  RegressionTest test = RegressionTest::kNone;
  if (state.stopped) {
    reached = state.stop;
    if (reached == RegressionStop::kCancelled || reached == RegressionStop::kDataChanged ||
        reached == RegressionStop::kNotFinite)
      return ended(reached);
    // What else stops the callback is the absolute test (kConverged) or the limit.
    test = reached == RegressionStop::kIterationLimit ? RegressionTest::kIterations : RegressionTest::kAbsoluteSse;
  } else if (info == 5) {
    reached = RegressionStop::kEvaluationLimit;
    test = RegressionTest::kEvaluations;
  } else if (info >= 1 && info <= 3 && state.last_trial != x && !(state.last_trial_sse < 100.0 * SumOfSquares(fvec))) {
    // A tolerance held around a point that its last trial step could not
    // leave: that step failed, or multiplied the sum of squares by 100 or
    // more (lmder's own mark of a grossly failed step). Only the step
    // tolerance can hold so, or the relative test when RFTOL is 1 or more.
    // Rounding noise at a minimum changes the sum of squares far less.
    reached = RegressionStop::kStepCollapsed;
    test = RegressionTest::kStepCollapsed;
  } else if (info >= 1 && info <= 4) {
    reached = RegressionStop::kConverged;
    test = static_cast<RegressionTest>(info);
  } else {
    reached = RegressionStop::kNoProgress;
    test = RegressionTest::kNoProgress;
  }

  // Results at the estimates; the last pass of the residual function is made there.
  state.stopped = false;
  if (state.latest.theta != x && state.Failed(evaluator.Run(x, analytic_derivatives, state.latest)))
    return ended(state.stop);
  const std::vector<double>* jacobian = state.JacobianRows();
  if (jacobian == nullptr) return ended(state.stop);
  // Forward differences end with shifted passes: one more pass at the estimates.
  if (!analytic_derivatives && evaluator.last_point() != x && state.Failed(evaluator.Run(x, false, state.latest)))
    return ended(state.stop);
  if (!std::isfinite(state.latest.sse) || std::any_of(x.begin(), x.end(), [](double v) { return !std::isfinite(v); }))
    return ended(RegressionStop::kNotFinite);
  const std::vector<int> determined = DeterminedColumns(*jacobian, m, nparm, tolerance);
  const double projection = Factorise(*jacobian, m, nparm, determined, state.latest.residuals, result.r);
  for (int j = 0; j < nparm; ++j)
    if (!std::binary_search(determined.begin(), determined.end(), j)) result.undetermined.push_back(j);
  result.stop = reached;
  result.test = test;
  result.iterations = state.jacobians;
  result.iteration_sse = state.jacobians > 0 ? state.iteration_sse : state.latest.sse;
  result.theta = x;
  result.rank = static_cast<int>(determined.size());
  result.sse = state.latest.sse;
  result.dfe = state.latest.frequency_sum - result.rank;
  result.remaining_step = RemainingStep(projection, result.sse, result.dfe);
  return result;
}

}  // namespace solvara
