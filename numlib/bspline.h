// B-splines of order k (degree k-1) on a knot sequence t[0 .. n+k-1] with n
// coefficients (0-based here). The spline lives on [t[k-1], t[n]]; outside, the
// first or last polynomial piece is continued.
#pragma once

#include <string>
#include <vector>

namespace solvara {

// Checks a knot sequence: non-decreasing, no knot of multiplicity above k, and
// a non-empty basic interval. Returns an empty text or the reason of refusal.
std::string CheckKnots(int order, const double* knots, int ncoef);

// Index l of the knot interval [t[l], t[l+1]) that holds x, k-1 <= l <= n-1; at
// the right end the last non-empty interval.
int FindInterval(int order, const double* knots, int ncoef, double x);

// The k B-splines that are non-zero on interval l, at x: values[r] = B_{l-k+1+r}(x).
void BasisValues(int order, const double* knots, int interval, double x, double* values);

// Value at x of the derivative of order `derivative` of the spline.
double EvaluateSpline(int order, const double* knots, int ncoef, const double* coefficients, double x, int derivative);

// Coefficients of the spline on `knots` (n + k of them) that interpolates f at
// the strictly increasing abscissas x (n of them). False when the collocation
// matrix is singular.
bool InterpolateSpline(int order, const double* knots, const std::vector<double>& x, const std::vector<double>& f,
                       std::vector<double>& coefficients);

// Weighted least-squares coefficients (ncoef of them) for m data; returns the
// numerical rank of the weighted collocation matrix.
int FitSpline(int order, const double* knots, int ncoef, const std::vector<double>& x, const std::vector<double>& f,
              const std::vector<double>& weights, std::vector<double>& coefficients);

// De Boor's not-a-knot knot sequence of order k for the strictly increasing x:
// k-fold end knots at x[0] and x[n-1]; interior knots at the data for even k and
// at the midpoints of neighbouring data for odd k.
std::vector<double> NotAKnotKnots(int order, const std::vector<double>& x);

// Sorts the data by abscissa; false when two abscissas are equal.
bool SortData(std::vector<double>& x, std::vector<double>& f);

}  // namespace solvara
