/*
 * Evaluates, interpolates and least-squares fits B-splines of a given order on a nondecreasing
 * knot sequence of ncoef + order entries. FindInterval picks the knot interval holding x, and
 * BasisValues computes the order basis functions that do not vanish there; the evaluate,
 * interpolate and fit routines all build on that pair. Interpolation solves a banded system with
 * LAPACK dgbsv, and fitting solves a weighted system with dgelsy. NotAKnotKnots and SortData
 * prepare the knots and the data.
 */
#include "numlib/bspline.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "numlib/error_handler.h"
#include "numlib/lapack.h"

namespace solvara {

std::string CheckKnots(int order, const double* knots, int ncoef) {
  const int count = ncoef + order;
  for (int i = 0; i + 1 < count; ++i) {
    if (!(knots[i] <= knots[i + 1]))
      return Format("The knots must not decrease (XKNOT(%d) > XKNOT(%d)).", i + 1, i + 2);
  }
  // Means no value repeats more than order times; e.g. order 4 allows four equal end knots but not
  // five.
  for (int i = 0; i + order < count; ++i) {
    if (!(knots[i] < knots[i + order]))
      return Format("A knot has multiplicity above KORDER = %d (XKNOT(%d) = XKNOT(%d)).", order, i + 1, i + order + 1);
  }
  if (!(knots[order - 1] < knots[ncoef]))
    return Format("The interval XKNOT(%d) .. XKNOT(%d) is empty.", order, ncoef + 1);
  return {};
}

int FindInterval(int order, const double* knots, int ncoef, double x) {
  const int first = order - 1;
  const int last = ncoef - 1;
  // Position is the last knot not above x, clamped to the intervals with a full set of basis
  // functions; the loops then step off zero-length intervals. E.g. order 4, knots
  // 0,0,0,0,1,2,3,3,3,3: x = 3 gives 9, clamped to 5, interval [2,3].
  const int position = static_cast<int>(std::upper_bound(knots, knots + ncoef + order, x) - knots) - 1;
  int interval = std::clamp(position, first, last);
  if (position < first) {
    while (interval < last && knots[interval] == knots[interval + 1]) ++interval;
  } else {
    while (interval > first && knots[interval] == knots[interval + 1]) --interval;
  }
  return interval;
}

void BasisValues(int order, const double* knots, int interval, double x, double* values) {
  std::vector<double> left(order);
  std::vector<double> right(order);
  // values[r] holds B_{interval-order+1+r}; each pass raises the order by one, so values needs
  // room for order entries.
  values[0] = 1.0;
  for (int j = 1; j < order; ++j) {
    left[j] = x - knots[interval + 1 - j];
    right[j] = knots[interval + j] - x;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double term = values[r] / (right[r + 1] + left[j - r]);
      values[r] = saved + right[r + 1] * term;
      saved = left[j - r] * term;
    }
    values[j] = saved;
  }
}

double EvaluateSpline(int order, const double* knots, int ncoef, const double* coefficients, double x, int derivative) {
  if (derivative >= order) return 0.0;
  const int interval = FindInterval(order, knots, ncoef, x);
  const int first = interval - order + 1;
  // Differentiate the local coefficients: a[r] belongs to B_{first+r}.
  std::vector<double> local(coefficients + first, coefficients + first + order);
  // Runs from high r down so local[r-1] still holds the previous stage; after q steps
  // local[q..order-1] are the q-th derivative's coefficients, with a zero span giving 0.
  for (int q = 1; q <= derivative; ++q) {
    for (int r = order - 1; r >= q; --r) {
      const int index = first + r;
      const double span = knots[index + order - q] - knots[index];
      local[r] = span > 0.0 ? (order - q) * (local[r] - local[r - 1]) / span : 0.0;
    }
  }
  const int reduced = order - derivative;
  std::vector<double> basis(reduced);
  BasisValues(reduced, knots, interval, x, basis.data());
  double sum = 0.0;
  for (int r = 0; r < reduced; ++r) sum += local[derivative + r] * basis[r];
  return sum;
}

bool InterpolateSpline(int order, const double* knots, const std::vector<double>& x, const std::vector<double>& f,
                       std::vector<double>& coefficients) {
  const int n = static_cast<int>(x.size());
  const int band = order - 1;
  const int ldab = 3 * band + 1;
  // In LAPACK band storage with kl = ku = band, entry (i,j) sits in row 2*band+i-j of column j,
  // the extra band rows taking fill-in; hence ldab = 3*band+1.
  std::vector<double> banded(static_cast<std::size_t>(ldab) * n, 0.0);
  std::vector<double> basis(order);
  for (int i = 0; i < n; ++i) {
    const int interval = FindInterval(order, knots, n, x[i]);
    BasisValues(order, knots, interval, x[i], basis.data());
    for (int r = 0; r < order; ++r) {
      const int j = interval - order + 1 + r;
      if (basis[r] == 0.0) continue;
      if (std::abs(i - j) > band) return false;  // the diagonal is outside the support
      banded[static_cast<std::size_t>(j) * ldab + 2 * band + i - j] = basis[r];
    }
  }
  coefficients = f;
  std::vector<int> pivots(n);
  const int one = 1;
  int info = 0;
  const LapackOnCallingThread oneThread;
  dgbsv_(&n, &band, &band, &one, banded.data(), &ldab, pivots.data(), coefficients.data(), &n, &info);
  return info == 0;
}

int FitSpline(int order, const double* knots, int ncoef, const std::vector<double>& x, const std::vector<double>& f,
              const std::vector<double>& weights, std::vector<double>& coefficients) {
  const int m = static_cast<int>(x.size());
  // dgelsy leaves the solution in rhs, so rhs needs at least ncoef rows; extra zero rows let fewer
  // points than coefficients still solve.
  const int rows = std::max(m, ncoef);
  std::vector<double> matrix(static_cast<std::size_t>(rows) * ncoef, 0.0);
  std::vector<double> rhs(rows, 0.0);
  std::vector<double> basis(order);
  for (int i = 0; i < m; ++i) {
    // Scaling a row and its right side by the square root of the weight turns the weighted fit
    // into ordinary least squares.
    const double root = std::sqrt(weights[i]);
    const int interval = FindInterval(order, knots, ncoef, x[i]);
    BasisValues(order, knots, interval, x[i], basis.data());
    for (int r = 0; r < order; ++r) {
      const int j = interval - order + 1 + r;
      matrix[static_cast<std::size_t>(j) * rows + i] = root * basis[r];
    }
    rhs[i] = root * f[i];
  }
  std::vector<int> pivots(ncoef, 0);
  const double rcond = 1e-13;
  const int one = 1;
  int rank = 0;
  int info = 0;
  double size = 0;
  // lwork = -1 asks dgelsy only for its best workspace size, returned in size.
  const int query = -1;
  const LapackOnCallingThread oneThread;
  dgelsy_(&rows, &ncoef, &one, matrix.data(), &rows, rhs.data(), &rows, pivots.data(), &rcond, &rank, &size, &query,
          &info);
  const int lwork = std::max(1, static_cast<int>(size));
  std::vector<double> work(lwork);
  dgelsy_(&rows, &ncoef, &one, matrix.data(), &rows, rhs.data(), &rows, pivots.data(), &rcond, &rank, work.data(),
          &lwork, &info);
  coefficients.assign(rhs.begin(), rhs.begin() + ncoef);
  return rank;
}

std::vector<double> NotAKnotKnots(int order, const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  // Order copies of each end point, then n - order interior knots at data points (even order) or
  // midpoints (odd order); e.g. order 4 and six points give x0 x0 x0 x0 x2 x3 x5 x5 x5 x5.
  std::vector<double> knots(n + order);
  for (int i = 0; i < order; ++i) {
    knots[i] = x.front();
    knots[n + i] = x.back();
  }
  for (int i = 0; i < n - order; ++i) {
    knots[order + i] = order % 2 == 0 ? x[i + order / 2] : 0.5 * (x[i + (order - 1) / 2] + x[i + (order + 1) / 2]);
  }
  return knots;
}

bool SortData(std::vector<double>& x, std::vector<double>& f) {
  std::vector<std::size_t> permutation(x.size());
  std::iota(permutation.begin(), permutation.end(), 0);
  // The stable sort keeps equal x in their given order and f moves with them; false means two x
  // are not strictly increasing, though the data stay sorted.
  std::stable_sort(permutation.begin(), permutation.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  std::vector<double> sorted_x(x.size());
  std::vector<double> sorted_f(f.size());
  for (std::size_t i = 0; i < permutation.size(); ++i) {
    sorted_x[i] = x[permutation[i]];
    sorted_f[i] = f[permutation[i]];
  }
  x = std::move(sorted_x);
  f = std::move(sorted_f);
  for (std::size_t i = 1; i < x.size(); ++i)
    if (!(x[i - 1] < x[i])) return false;
  return true;
}

}  // namespace solvara
