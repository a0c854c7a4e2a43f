// Loads the built libSolvara.so as the main program does (dlopen, dlsym by
// name) and calls every export once on a small case with a known answer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "numlib/solvara.h"

namespace {

class SolvaraLibrary : public testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("PELK_BIN");
    const std::string path = bin && *bin ? std::string(bin) + "/libSolvara.so" : SOLVARA_LIBRARY_PATH;
    // RTLD_NODELETE: the OpenMP runtime that the library brings into this
    // test (the programs link it themselves) keeps its pool's bookkeeping for
    // the life of the process; unmapped by dlclose, that memory reads as a leak.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }

  template <typename Function>
  Function Bind(const char* name) {
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function>(symbol);
  }

  void* handle_ = nullptr;
};

#define BIND(name) const auto name##_ = Bind<decltype(&name)>(#name)

// y = 2 - 3x, exact data at x = 0..4.
void Line(int32_t*, double* theta, int32_t* iopt, int32_t* iobs, double* frq, double* wt, double* e, double* de,
          int32_t* iend) {
  *iend = *iobs > 5 ? 1 : 0;
  if (*iend) return;
  const double x = *iobs - 1;
  *frq = 1;
  *wt = 1;
  if (*iopt == 0) *e = theta[0] + theta[1] * x - (2 - 3 * x);
  if (*iopt == 1) de[0] = 1, de[1] = x;
}

TEST_F(SolvaraLibrary, EveryExportIsFoundByNameAndWorks) {
  BIND(FC_ERSET);
  BIND(FC_ERLAST);
  BIND(FC_DR8LIN);
  BIND(FC_DR2LIN);
  BIND(FC_DR2CANCEL);
  BIND(FC_DR2LAST);
  BIND(FC_DLINRT);
  BIND(FC_DLINRG);
  BIND(FC_DLFCRG);
  BIND(FC_DLFDRG);
  BIND(FC_DEVCSF);
  BIND(FC_DLFCSF);
  BIND(FC_DEVLRG);
  BIND(FC_DGAMMA);
  BIND(FC_DBSINT);
  BIND(FC_DBSLSQ);
  BIND(FC_DBSVAL);
  BIND(FC_DCSIEZ);
  BIND(FC_DSPLEZ);
  BIND(FC_DZELTO);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(dlsym(handle_, "SolvaraInternalNameThatDoesNotExist"), nullptr);

  for (int32_t level = 1, off = 0; level <= 5; ++level) FC_ERSET_(&level, &off, &off);

  // Regression as the fits bind it.
  int32_t iparam[6];
  double rparam[7];
  FC_DR8LIN_(iparam, rparam);
  FC_DR2CANCEL_();  // cleared when the regression starts
  int32_t nparm = 2, ideriv = 1, rank = 0, iwk[2];
  double theta[2] = {0, 0}, r[4], dfe = 0, sse = -1, scale[2] = {1, 1}, wk[26];
  FC_DR2LIN_(Line, &nparm, &ideriv, theta, r, &nparm, &rank, &dfe, &sse, iparam, rparam, scale, iwk, wk);
  int32_t severity = -1, code = -1;
  FC_ERLAST_(&severity, &code);
  EXPECT_EQ(severity, 0);
  EXPECT_NEAR(theta[0], 2.0, 1e-10);
  EXPECT_NEAR(theta[1], -3.0, 1e-10);
  EXPECT_NEAR(sse, 0.0, 1e-18);
  EXPECT_EQ(rank, 2);
  EXPECT_EQ(dfe, 3.0);
  int32_t test = -1, iterations = -1;
  double iterationSse = -1, remainingStep = -1;
  FC_DR2LAST_(&test, &iterations, &iterationSse, &remainingStep);
  EXPECT_GE(test, SOLVARA_TEST_RELATIVE_SSE);
  EXPECT_LE(test, SOLVARA_TEST_ABSOLUTE_SSE);
  EXPECT_GE(iterations, 1);
  EXPECT_GE(remainingStep, 0.0);
  EXPECT_LT(remainingStep, 1e-4);

  // 2 x 2 matrices with closed-form answers.
  const int32_t two = 2, upper = 2;
  const double tri[4] = {2, 0, 1, 4};  // [[2, 1], [0, 4]]
  double inverse[4];
  FC_DLINRT_(&two, tri, &two, &upper, inverse, &two);
  EXPECT_DOUBLE_EQ(inverse[0], 0.5);
  EXPECT_DOUBLE_EQ(inverse[1], 0.0);
  EXPECT_DOUBLE_EQ(inverse[2], -0.125);
  EXPECT_DOUBLE_EQ(inverse[3], 0.25);
  const double general[4] = {2, 1, 1, 3};  // [[2, 1], [1, 3]], det 5
  FC_DLINRG_(&two, general, &two, inverse, &two);
  EXPECT_NEAR(inverse[0], 0.6, 1e-15);
  EXPECT_NEAR(inverse[2], -0.2, 1e-15);
  double fac[4], rcond = 0, det1 = 0, det2 = 0;
  int32_t pivots[2];
  FC_DLFCRG_(&two, general, &two, fac, &two, pivots, &rcond);
  FC_DLFDRG_(&two, fac, &two, pivots, &det1, &det2);
  EXPECT_NEAR(det1, 5.0, 1e-14);
  EXPECT_EQ(det2, 0.0);
  EXPECT_NEAR(rcond, 5.0 / (4.0 * 4.0), 1e-14);  // ||A||_1 = 4, ||A^-1||_1 = 4/5
  const double symmetric[4] = {2, 1, 1, 2};
  double eval[4], evec[4];
  FC_DEVCSF_(&two, symmetric, &two, eval, evec, &two);
  EXPECT_NEAR(eval[0], 1.0, 1e-14);
  EXPECT_NEAR(eval[1], 3.0, 1e-14);
  FC_DLFCSF_(&two, symmetric, &two, eval, evec, &two);
  EXPECT_NEAR(eval[1], 3.0, 1e-14);
  const double rotation[4] = {0, 1, -1, 0};
  FC_DEVLRG_(&two, rotation, &two, eval);
  EXPECT_NEAR(eval[0], 0.0, 1e-15);
  EXPECT_NEAR(std::abs(eval[1]), 1.0, 1e-15);
  EXPECT_NEAR(eval[1] + eval[3], 0.0, 1e-15);
  // The eigen-solver's argument check (its results are tested against LAPACK
  // with the library linked directly).
  int32_t n = 3, lv = 2, ier = -1;
  double packed[6] = {2, 1, 2, 0, 0, 1}, e[3] = {7, 7, 7}, work[6 + 63];
  testing::internal::CaptureStdout();
  FC_DZELTO_(&n, packed, e, &lv, work, &ier);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("OUTSIDE PERMISSIBLE BOUNDS"), std::string::npos);
  EXPECT_EQ(ier, 129);
  EXPECT_EQ(e[0], 7.0);

  const double five = 5.0;
  double gamma = 0;
  FC_DGAMMA_(&five, &gamma);
  EXPECT_NEAR(gamma, 24.0, 1e-13);

  // Splines on the data of f(x) = 1 + 2x at x = 0, 1, 2 (any linear spline is exact).
  const int32_t ndata = 3, order = 2, points = 2, linear_kind = 5, no_derivative = 0;
  const double x[3] = {0, 1, 2}, f[3] = {1, 3, 5}, w[3] = {1, 1, 1}, knots[5] = {0, 0, 1, 2, 2};
  const double at[2] = {0.5, 1.75};
  double coefficients[3], value = 0, values[2];
  FC_DBSINT_(&ndata, x, f, &order, knots, coefficients);
  FC_DBSVAL_(&at[0], &order, knots, &ndata, coefficients, &value);
  EXPECT_NEAR(value, 2.0, 1e-14);
  FC_DBSLSQ_(&ndata, x, f, w, &order, knots, &ndata, coefficients);
  FC_DBSVAL_(&at[1], &order, knots, &ndata, coefficients, &value);
  EXPECT_NEAR(value, 4.5, 1e-14);
  FC_DCSIEZ_(&ndata, x, f, &points, at, values);
  EXPECT_NEAR(values[0], 2.0, 1e-14);
  FC_DSPLEZ_(&ndata, x, f, &linear_kind, &no_derivative, &points, at, values);
  EXPECT_NEAR(values[1], 4.5, 1e-14);
  FC_ERLAST_(&severity, &code);
  EXPECT_EQ(severity, 0);
}

}  // namespace
