// Splines against scipy.interpolate and against polynomials they must reproduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "numlib/solvara.h"
#include "tests/numlib/last_condition.h"
#include "tests/numlib/reference_data.h"

namespace {

// Shorthand for the reference data; the tests index it by string keys and hold the returned
// vectors by const reference.
const ReferenceData& Ref() { return ReferenceData::Get(); }

// The FC_ entry points take int counts by pointer, so sizes are narrowed once here.
int Size(const std::vector<double>& v) { return static_cast<int>(v.size()); }

// For each order, the keys are built from "bsint" and the order; order 3, for example, reads
// "bsint3_knots", "bsint3_coefficients" and "bsint3_values".
TEST(SolvaraBSplineInterpolation, CoefficientsAndValuesMatchScipyForOrdersTwoToFive) {
  const std::vector<double>& x = Ref()["spline_x"];  // unsorted on purpose
  const std::vector<double>& f = Ref()["spline_f"];
  const std::vector<double>& points = Ref()["spline_points"];
  const int ndata = Size(x);
  for (int order = 2; order <= 5; ++order) {
    const std::string name = "bsint" + std::to_string(order);
    const std::vector<double>& knots = Ref()[name + "_knots"];
    // Interpolation yields one coefficient per datum, so the output holds ndata entries.
    std::vector<double> coefficients(ndata, 0.0);
    // Every argument, counts included, is passed by pointer in Fortran style.
    FC_DBSINT(&ndata, x.data(), f.data(), &order, knots.data(), coefficients.data());
    // LastCondition reports what the most recent call recorded, so it is read straight after the
    // call it checks.
    EXPECT_EQ(LastCondition(), kNoCondition) << name;
    ExpectAllNear(Ref()[name + "_coefficients"], coefficients.data(), 1e-13, name);
    // Evaluation inside, at knots, at both ends and beyond them (continued end pieces).
    std::vector<double> values(points.size());
    // FC_DBSVAL evaluates a single point per call, so the points are looped over one by one.
    for (size_t i = 0; i < points.size(); ++i)
      FC_DBSVAL(&points[i], &order, knots.data(), &ndata, coefficients.data(), &values[i]);
    // The values get a looser tolerance than the coefficients, 1e-12 against 1e-13.
    ExpectAllNear(Ref()[name + "_values"], values.data(), 1e-12, name + " values");
  }
}

// Order 2 with knots {0,0,1,2,3,3} gives four hat functions, on [0,1], [0,2], [1,3] and [2,3];
// every failing call below must leave the coefficients untouched.
TEST(SolvaraBSplineInterpolation, ViolatedInterlacingIsSingularAndRepeatedAbscissasAreRefused) {
  const int ndata = 4, order = 2;
  const std::vector<double> knots = {0, 0, 1, 2, 3, 3};
  const std::vector<double> f = {1, 2, 3, 4};
  // Prefilled with 7.0 so the final check can tell whether any refused call wrote to the
  // coefficients.
  std::vector<double> coefficients(4, 7.0);
  // All four abscissas lie where only the first two hat functions are nonzero; the columns for the
  // hat functions on [1,3] and [2,3] are all zero, so the system is singular.
  const std::vector<double> crowded = {0.1, 0.2, 0.3, 0.4};  // all in the first interval
  FC_DBSINT(&ndata, crowded.data(), f.data(), &order, knots.data(), coefficients.data());
  EXPECT_EQ(LastCondition(), std::make_pair(4, static_cast<int>(SOLVARA_SINGULAR)));
  // The abscissa 1.0 appears twice, which is refused as a bad argument rather than reported as
  // singular.
  const std::vector<double> repeated = {0.0, 1.0, 1.0, 3.0};
  FC_DBSINT(&ndata, repeated.data(), f.data(), &order, knots.data(), coefficients.data());
  EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  // The knots go 2 then 1, so they are not nondecreasing; this draws the same condition as
  // repeated abscissas.
  const std::vector<double> decreasing_knots = {0, 0, 2, 1, 3, 3};
  const std::vector<double> good = {0.0, 1.0, 2.0, 3.0};
  FC_DBSINT(&ndata, good.data(), f.data(), &order, decreasing_knots.data(), coefficients.data());
  EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  // None of the three failures wrote any coefficient.
  EXPECT_TRUE(std::all_of(coefficients.begin(), coefficients.end(), [](double v) { return v == 7.0; }));
}

TEST(SolvaraBSplineLeastSquares, WeightedFitMatchesScipy) {
  const std::vector<double>& x = Ref()["bslsq_x"];
  const std::vector<double>& f = Ref()["bslsq_f"];
  const std::vector<double>& w = Ref()["bslsq_w"];
  const std::vector<double>& knots = Ref()["bslsq_knots"];
  // With order 4 the fit has one coefficient per knot beyond the order; 12 knots, for example,
  // would give 8 coefficients.
  const int ndata = Size(x), order = 4, ncoef = Size(knots) - order;
  std::vector<double> coefficients(ncoef);
  FC_DBSLSQ(&ndata, x.data(), f.data(), w.data(), &order, knots.data(), &ncoef, coefficients.data());
  EXPECT_EQ(LastCondition(), kNoCondition);
  ExpectAllNear(Ref()["bslsq_coefficients"], coefficients.data(), 1e-12, "least squares");
}

TEST(SolvaraBSplineLeastSquares, CoefficientsWithoutDataAreReportedAsRankDeficient) {
  // No datum touches the last basis function's own interval beyond 2.
  const std::vector<double> knots = {0, 0, 1, 2, 3, 3};
  // The hat function on [2,3] is zero at all four abscissas, so its coefficient is undetermined.
  const std::vector<double> x = {0.0, 0.5, 1.0, 1.5};
  const std::vector<double> f = {1, 2, 3, 4};
  const std::vector<double> w = {1, 1, 1, 1};
  const int ndata = 4, order = 2, ncoef = 4;
  std::vector<double> coefficients(ncoef);
  FC_DBSLSQ(&ndata, x.data(), f.data(), w.data(), &order, knots.data(), &ncoef, coefficients.data());
  // The condition is reported, yet the coefficients that the data fix are still written.
  EXPECT_EQ(LastCondition(), std::make_pair(3, static_cast<int>(SOLVARA_RANK_DEFICIENT)));
  // At x=0 only the first hat function is nonzero, giving 1; at x=1 only the second, giving 3; at
  // x=0.5 the fit gives (1+3)/2 = 2, which matches f.
  EXPECT_NEAR(coefficients[0], 1.0, 1e-12);  // the determined coefficients still fit the data
  EXPECT_NEAR(coefficients[1], 3.0, 1e-12);
}

TEST(SolvaraCubicSpline, NotAKnotInterpolantMatchesScipy) {
  const std::vector<double>& x = Ref()["spline_x"];
  const std::vector<double>& f = Ref()["spline_f"];
  const std::vector<double>& points = Ref()["spline_points"];
  const int ndata = Size(x), n = Size(points);
  std::vector<double> values(n);
  // A single call evaluates all n points, using the same unsorted data as the B-spline test.
  FC_DCSIEZ(&ndata, x.data(), f.data(), &n, points.data(), values.data());
  EXPECT_EQ(LastCondition(), kNoCondition);
  ExpectAllNear(Ref()["csiez_values"], values.data(), 1e-12, "cubic spline");
}

// With 2, 3 or 4 data the spline must be the polynomial of degree ndata-1 through them, also at -1
// and 5, which lie outside every data range.
TEST(SolvaraCubicSpline, FewDataGiveTheInterpolatingPolynomial) {
  const std::vector<double> points = {-1.0, 0.25, 2.0, 5.0};
  const int n = 4;
  struct Case {
    std::vector<double> x;
    // A plain function pointer, which the captureless lambdas below convert to.
    double (*p)(double);
  };
  // The last case lists its abscissas unsorted.
  const std::vector<Case> cases = {
      {{0.0, 1.0}, [](double t) { return 3 - 2 * t; }},
      {{0.0, 1.0, 3.0}, [](double t) { return 1 + t - 0.5 * t * t; }},
      {{3.0, 0.0, 1.0, 2.0}, [](double t) { return t * t * t - 2 * t + 1; }},
  };
  for (const Case& c : cases) {
    std::vector<double> f;
    for (double t : c.x) f.push_back(c.p(t));
    const int ndata = Size(c.x);
    std::vector<double> values(n);
    FC_DCSIEZ(&ndata, c.x.data(), f.data(), &n, points.data(), values.data());
    // Only the values are checked here; the condition is not.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(values[i], c.p(points[i]), 1e-12) << ndata << " data";
  }
}

// Kind 1 is compared against the cubic-spline keys, and kinds 5 to 8 against the B-spline keys of
// orders 2 to 5; derivative 0 means values, 1 the first derivative and 2 the second.
TEST(SolvaraSplineKinds, ProvidedKindsMatchScipyWithDerivatives) {
  const std::vector<double>& x = Ref()["spline_x"];
  const std::vector<double>& f = Ref()["spline_f"];
  const std::vector<double>& points = Ref()["spline_points"];
  const int ndata = Size(x), n = Size(points);
  struct Case {
    int kind;
    int derivative;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {1, 0, "csiez_values"},       {1, 1, "csiez_derivative1"},  {5, 0, "bsint2_values"},
      {5, 1, "bsint2_derivative1"}, {5, 2, "bsint2_derivative2"}, {6, 0, "bsint3_values"},
      {6, 2, "bsint3_derivative2"}, {7, 1, "bsint4_derivative1"}, {8, 0, "bsint5_values"},
      {8, 2, "bsint5_derivative2"},
  };
  for (const Case& c : cases) {
    std::vector<double> values(n);
    FC_DSPLEZ(&ndata, x.data(), f.data(), &c.kind, &c.derivative, &n, points.data(), values.data());
    EXPECT_EQ(LastCondition(), kNoCondition) << c.expected;
    // The tolerance, 1e-11, is looser than in the single-kind tests because derivatives are
    // included.
    ExpectAllNear(Ref()[c.expected], values.data(), 1e-11, c.expected);
  }
}

TEST(SolvaraSplineKinds, OrderSixReproducesAQuinticAndOtherKindsAreRefused) {
  // p is 0.5t^5 - t^4 + 2t^3 - 3t^2 + t - 4 in Horner form, and dp is its derivative, 2.5t^4 -
  // 4t^3 + 6t^2 - 6t + 1.
  auto p = [](double t) { return ((((0.5 * t - 1) * t + 2) * t - 3) * t + 1) * t - 4; };
  auto dp = [](double t) { return (((2.5 * t - 4) * t + 6) * t - 6) * t + 1; };
  std::vector<double> x, f;
  // The nine abscissas are unevenly spaced: x_i = 0.4i + 0.05i^2 runs 0, 0.45, 1.0 and so on up to
  // 6.4, so all points lie inside.
  for (int i = 0; i < 9; ++i) {
    x.push_back(0.4 * i + 0.05 * i * i);
    f.push_back(p(x.back()));
  }
  const std::vector<double> points = {0.1, 1.7, 3.3, 4.4};
  const int ndata = Size(x), n = Size(points), kind = 9;
  for (int derivative : {0, 1}) {
    std::vector<double> values(n);
    FC_DSPLEZ(&ndata, x.data(), f.data(), &kind, &derivative, &n, points.data(), values.data());
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(values[i], derivative == 0 ? p(points[i]) : dp(points[i]), 1e-9) << points[i];
  }
  // Prefilled with 6.0 to detect writes by the refused calls.
  std::vector<double> values(n, 6.0);
  const int derivative = 0;
  // Kinds 2, 4, 10 and 15 pass the argument check but are reported as not provided, while 16 fails
  // the check itself.
  for (int other : {2, 4, 10, 15}) {
    FC_DSPLEZ(&ndata, x.data(), f.data(), &other, &derivative, &n, points.data(), values.data());
    EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_NOT_PROVIDED)));
  }
  const int out_of_range = 16;
  FC_DSPLEZ(&ndata, x.data(), f.data(), &out_of_range, &derivative, &n, points.data(), values.data());
  EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  // No refused kind wrote any value.
  EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](double v) { return v == 6.0; }));
}

}  // namespace
