// Parameter errors against numpy's covariance of the same factor R (with the
// report text written from the layout by tests/reference/parameter_errors.py),
// the compact value(error) form, and the fit-statistics file's bytes.
#include "fit/parameter_errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fit/fit_run_support.h"
#include "fit/numerical_library.h"
#include "platform/archive.h"
#include "platform/recording_sink.h"

namespace {

namespace fs = std::filesystem;

// One reference case: N parameters, SSE and DFE, the values and their numbers, the N x N factor R,
// the expected covariance and the expected report text.
struct ErrorCase {
  std::string name;
  int N = 0;
  double SSE = 0, DFE = 0;
  std::vector<double> values, R, covariance;
  std::vector<std::int32_t> numbers;
  std::string report;
};

// Reads the fixture line by line, keyed by its first word; PELK_TEST_DATA must be set. "case"
// starts a new record and every other key appends to the last one, so the file must open with a
// case line. "report" takes the following lines verbatim, restoring each newline, until a line
// reading "end". Unknown keys are ignored.
std::vector<ErrorCase> ReadCases() {
  std::ifstream in(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/parameter_errors.txt");
  std::vector<ErrorCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "case") {
      cases.emplace_back();
      fields >> cases.back().name >> cases.back().N >> cases.back().SSE >> cases.back().DFE;
    } else if (key == "values") {
      for (double v; fields >> v;) cases.back().values.push_back(v);
    } else if (key == "numbers") {
      for (std::int32_t v; fields >> v;) cases.back().numbers.push_back(v);
    } else if (key == "R") {
      for (double v; fields >> v;) cases.back().R.push_back(v);
    } else if (key == "covariance") {
      for (double v; fields >> v;) cases.back().covariance.push_back(v);
    } else if (key == "report") {
      while (std::getline(in, line) && line != "end") cases.back().report += line + "\n";
    }
  }
  return cases;
}

// Returns the whole file as a string, or an empty string when it cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ParameterErrorsTest : public ::testing::Test {
 protected:
  // Points the global library path at the built numerical library in PELK_BIN. TearDown restores
  // the saved path, so a test that changes it does not affect later tests.
  void SetUp() override {
    dir_ = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "parameter_errors";
    fs::create_directories(dir_);
    saved_ = g_NumericalDllPath;
    g_NumericalDllPath = std::string(std::getenv("PELK_BIN")) + "/" + kNumericalLibraryName;
  }
  void TearDown() override { g_NumericalDllPath = saved_; }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string saved_;
};

TEST_F(ParameterErrorsTest, CovarianceAndReportMatchTheReference) {
  const auto cases = ReadCases();
  ASSERT_EQ(cases.size(), 2u);
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedRecordingSink sink;
    std::vector<double> R = c.R;
    std::vector<double> covariance(static_cast<size_t>(c.N * c.N), 0.0);
    const std::string report = Path(c.name + ".out");
    ASSERT_EQ(ParameterErrors(report.c_str(), c.N, c.values, c.numbers, R, covariance, c.SSE, c.DFE), 1);
    EXPECT_EQ(sink->Count(), 0u);
    for (size_t k = 0; k < covariance.size(); ++k)
      EXPECT_NEAR(covariance[k], c.covariance[k], 1e-12 * std::fabs(c.covariance[k]) + 1e-18) << k;
    EXPECT_EQ(ReadText(report), c.report);

    // Without a report: the same covariance, and R conditioned the same way.
    std::vector<double> R2 = c.R, covariance2(covariance.size(), 0.0);
    ASSERT_EQ(ParameterErrors(nullptr, c.N, c.values, c.numbers, R2, covariance2, c.SSE, c.DFE), 1);
    EXPECT_EQ(R2, R);
    EXPECT_EQ(covariance2, covariance);
  }
}

// R is row-major with diagonals 3.0, -4e-13 and 2e-14. Each tiny diagonal becomes 1e-10, and the
// off-diagonal 0.7, 0.2 and 0.3 are cleared. The variance is SSE/DFE = 4 divided by 1e-10 squared,
// giving 4e20, while covariance[0] is 4 / 3^2. Each report line prints the absolute value, N as
// the zero-based position, and Reference as numbers[N] + 1, e.g. 20 + 1 = 21. rfind at 0 checks
// that the text starts with these lines.
TEST_F(ParameterErrorsTest, TinyDiagonalsAreConditionedInPlace) {
  // Two tiny diagonal elements: each gets its own line; its row and column
  // are cleared and its variance is SSE/DFE x 1e20.
  std::vector<double> R = {3.0, 0.0, 0.0, 0.7, -4e-13, 0.0, 0.2, 0.3, 2e-14};
  const std::vector<double> values = {1.0, 2.0, 3.0};
  const std::vector<std::int32_t> numbers = {10, 20, 30};
  std::vector<double> covariance(9, 0.0);
  const std::string report = Path("two.out");
  ASSERT_EQ(ParameterErrors(report.c_str(), 3, values, numbers, R, covariance, 8.0, 2.0), 1);
  EXPECT_EQ(R, (std::vector<double>{3.0, 0.0, 0.0, 0.0, 1e-10, 0.0, 0.0, 0.0, 1e-10}));
  EXPECT_NEAR(covariance[4], 4.0e20, 1e6);
  EXPECT_NEAR(covariance[8], 4.0e20, 1e6);
  EXPECT_NEAR(covariance[0], 4.0 / 9.0, 1e-15);
  const std::string text = ReadText(report);
  EXPECT_EQ(text.rfind(" Little diagonal element =         0.000000000000400 N=    1 Reference=   21\n"
                       " Little diagonal element =         0.000000000000020 N=    2 Reference=   31\n"
                       "Minimum diagonal element =         0.000000000000020 N=    2 Reference=   31\n",
                       0),
            0u)
      << text;
}

// When the library cannot be loaded, the call still returns 1, records one message naming the path
// and leaves the covariance at -7. R is still conditioned: 1e-13 becomes 1e-10 and R[2], row 1
// column 0, is cleared. The report holds only the diagonal lines.
TEST_F(ParameterErrorsTest, MissingLibraryIsReportedAndLeavesTheCovariance) {
  g_NumericalDllPath = Path("libNoSuchSolvara.so");
  ScopedRecordingSink sink;
  std::vector<double> R = {2.0, 0.0, 1.0, 1e-13};
  std::vector<double> covariance(4, -7.0);
  const std::string report = Path("missing.out");
  ASSERT_EQ(ParameterErrors(report.c_str(), 2, std::vector<double>{1, 2}, std::vector<std::int32_t>{0, 1}, R,
                            covariance, 1.0, 1.0),
            1);
  EXPECT_EQ(sink->Texts(), std::vector<std::string>{"Dll file '" + g_NumericalDllPath + "' not found"});
  EXPECT_EQ(covariance, std::vector<double>(4, -7.0));
  EXPECT_EQ(R, (std::vector<double>{2.0, 0.0, 0.0, 1e-10}));
  EXPECT_EQ(ReadText(report),
            " Little diagonal element =         0.000000000000100 N=    1 Reference=    2\n"
            "Minimum diagonal element =         0.000000000000100 N=    1 Reference=    2\n");
}

// An empty covariance buffer fails, and so does a report path inside a directory that does not
// exist.
TEST_F(ParameterErrorsTest, RefusesMissingBuffersAndUnwritableReports) {
  std::vector<double> R = {1.0};
  std::vector<double> none;
  EXPECT_EQ(ParameterErrors(nullptr, 1, std::vector<double>{1}, std::vector<std::int32_t>{0}, R, none, 1, 1), 0);
  std::vector<double> covariance(1);
  const std::string unwritable = Path("no/such/dir/report.out");
  EXPECT_EQ(
      ParameterErrors(unwritable.c_str(), 1, std::vector<double>{1}, std::vector<std::int32_t>{0}, R, covariance, 1, 1),
      0);
}

// With DFE 0 each error prints as inf, the compact form cannot be printed, and the last column
// reads Undefined.
TEST_F(ParameterErrorsTest, NoDegreesOfFreedomLeaveTheErrorsUndefined) {
  // DFE 0: the variance is infinite; the report marks every parameter.
  std::vector<double> R = {2.0, 0.0, 0.0, 4.0};
  std::vector<double> covariance(4, 0.0);
  const std::string report = Path("dfe0.out");
  ASSERT_EQ(ParameterErrors(report.c_str(), 2, std::vector<double>{1.5, -3.0}, std::vector<std::int32_t>{0, 1}, R,
                            covariance, 1.0, 0.0),
            1);
  const std::string text = ReadText(report);
  EXPECT_NE(text.find("   1    1     1.5000000000e+00                  inf  can't print this form   Undefined\n"
                      "   2    2    -3.0000000000e+00                  inf  can't print this form   Undefined\n"),
            std::string::npos)
      << text;
}

// The mantissa is cut, not rounded, to the decimal place of the error's second significant digit.
// For example, 1.0e-5 with error 3e-9 has error 0.00030e-05, so five decimals and (30). An error
// larger than the value's magnitude fails, while equal magnitudes print. A NaN in either argument
// fails, and every failure leaves out unchanged.
TEST(FormatValueError, CutsTheValueAtTheErrorsSecondDigit) {
  struct Row {
    double value, error;
    const char* expected;  // null: no compact form
  } rows[] = {
      {1234.5678901, 0.12, "    1.23456(12)e+03"},
      {1234.5678901, 0.19999, "    1.23456(19)e+03"},  // cut, not rounded
      {-0.25, 0.05, "   -2.50(50)e-01"},
      {2.0, 2.0, "    2.0(20)e+00"},  // equal magnitudes still print
      {1.0e-5, 3.0e-9, "    1.00000(30)e-05"},
      {1.0, 1.5, nullptr},
      {0.0, 0.0, "    0.0(00)e+00"},
      {std::nan(""), 0.1, nullptr},
      {1.0, std::nan(""), nullptr},
  };
  for (const Row& row : rows) {
    std::string out = "untouched";
    const int result = FormatValueError(row.value, row.error, out);
    EXPECT_EQ(result, row.expected ? 1 : 0) << row.value << " " << row.error;
    EXPECT_EQ(out, row.expected ? row.expected : "untouched") << row.value << " " << row.error;
  }
}

TEST_F(ParameterErrorsTest, StatisticsFileHasItsLayoutAndReadsBack) {
  const std::vector<double> values = {1.5, -2.25, 3e-7};
  const std::vector<std::int32_t> numbers = {4, 0, 17};
  std::vector<double> R(9);
  for (size_t k = 0; k < R.size(); ++k) R[k] = 0.5 * static_cast<double>(k) - 1.0;
  const std::string path = Path(kFitStatisticsFileName);
  // The numbers 12.5 and 40.0 are written as SSE and DFE respectively.
  ASSERT_EQ(WriteFitStatistics(path, 3, values, numbers, R, 12.5, 40.0), 1);

  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  // The size is 20 header bytes (int32 N and two doubles), then 8 N for the values, 4 N for the
  // numbers and 8 N^2 for R. For N = 3 that is 20 + 24 + 12 + 72 = 128.
  ASSERT_EQ(bytes.size(), 128u);  // 20 + 12 N + 8 N^2
  // Field by field, little-endian: N, SSE, DFE, values, numbers, R.
  std::vector<std::uint8_t> expected;
  // The expected bytes are copied from host memory, so the comparison matches the stated
  // little-endian layout on little-endian hosts.
  auto put = [&expected](const void* p, size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    expected.insert(expected.end(), b, b + n);
  };
  const std::int32_t n = 3;
  const double sse = 12.5, dfe = 40.0;
  put(&n, 4);
  put(&sse, 8);
  put(&dfe, 8);
  put(values.data(), 24);
  put(numbers.data(), 12);
  put(R.data(), 72);
  EXPECT_EQ(bytes, expected);

  FitStatistics read;
  ASSERT_EQ(ReadFitStatistics(path, read), 1);
  EXPECT_EQ(read.N, 3);
  EXPECT_EQ(read.SSE, 12.5);
  EXPECT_EQ(read.DFE, 40.0);
  EXPECT_EQ(read.values, values);
  EXPECT_EQ(read.numbers, numbers);
  EXPECT_EQ(read.R, R);

  // A file cut short, and one that is missing, do not read.
  bytes.pop_back();
  ASSERT_TRUE(WriteFileAtomically(path, bytes));
  EXPECT_EQ(ReadFitStatistics(path, read), 0);
  EXPECT_EQ(ReadFitStatistics(Path("absent.fit"), read), 0);
  EXPECT_EQ(WriteFitStatistics(Path("no/such/dir/statist.fit"), 3, values, numbers, R, 1, 1), 0);
}

// What of a regression's result is not a finite number, which ends a fit
// without a result. With a diagonal factor R the variance of parameter i is
// (SSE / DFE) / R(i, i)^2; a parameter the data do not determine (a zero
// diagonal) has no error to judge.
TEST_F(ParameterErrorsTest, TheQuantityOfAResultThatIsNotFiniteIsNamed) {
  struct Case {
    const char* name;
    double SSE, DFE;
    std::vector<double> values, diagonal;
    std::string expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In "error", 1e300 / 1e-5^2 overflows to inf, and parameter 8 is numbers[1] + 1. In
  // "deviation", SSE/DFE = 1e310 already overflows. In "finite", 1e300 / 1e-6 gives 1e306, which
  // stays finite. In "undetermined", the zero diagonal is skipped instead of divided by, so
  // nothing is named.
  const std::vector<Case> cases = {
      {"finite", 1e300, 1.0, {1.0, 2.0}, {1.0, 1e-3}, ""},
      {"sum of squares", inf, 2.0, {1.0, 2.0}, {1.0, 1.0}, "the sum of squares"},
      {"deviation", 1e300, 1e-10, {1.0, 2.0}, {1e10, 1e10}, "the standard deviation"},
      {"value", 1.0, 1.0, {1.0, nan}, {1.0, 1.0}, "the value of parameter 8"},
      {"error", 1e300, 1.0, {1.0, 2.0}, {1.0, 1e-5}, "the standard error of parameter 8"},
      {"undetermined", 1e300, 1.0, {1.0, 2.0}, {1.0, 0.0}, ""},
  };
  for (const Case& c : cases) {
    FitStatistics result;
    result.N = 2;
    result.SSE = c.SSE;
    result.DFE = c.DFE;
    result.values = c.values;
    result.numbers = {4, 7};
    result.R = {c.diagonal[0], 0.0, 0.0, c.diagonal[1]};
    EXPECT_EQ(NotFiniteInResult(result), c.expected) << c.name;
  }
}

}  // namespace
