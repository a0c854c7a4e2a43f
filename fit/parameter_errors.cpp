/*
 * Turns the column-major factor R of a regression into the covariance of the fitted parameters,
 * writes a text report of them, prints a value with its error in compact form, and stores or
 * reloads the fit statistics as a binary file. ParameterErrors conditions R's tiny diagonal
 * elements in place and inverts R through FC_DLINRT from a library it opens on each call. It
 * scales the inverse times its transpose by SSE/DFE and passes the result to WriteReport, whose
 * last column comes from FormatValueError. WriteFitStatistics and ReadFitStatistics share one
 * layout through Archive: N, SSE, DFE, the values, the numbers and R. Reading accepts only a file
 * whose length matches its N exactly.
 */
#include "fit/parameter_errors.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "calc/text_output_file.h"
#include "fit/numerical_library.h"
#include "numlib/solvara.h"
#include "platform/archive.h"
#include "platform/messages.h"

namespace {

// A null stream turns every write into a no-op, so callers with no report path can call this
// unconditionally.
void Write(std::FILE* report, const std::string& text) {
  if (report) std::fputs(text.c_str(), report);
}

// A diagonal element of R smaller than this in magnitude is treated as vanishing, and ConditionRow
// replaces its row and column.
constexpr double kTinyDiagonal = 1e-12;
// The inverse of a conditioned row has 1e10 on its diagonal and zeros elsewhere. That parameter's
// variance is then SSE/DFE times 1e20, and the report marks it Undefined.
constexpr double kConditionedDiagonal = 1e-10;

using DlinrtFunction = decltype(&FC_DLINRT);

// Zeroes row and column i of the column-major R and puts a small diagonal.
void ConditionRow(std::span<double> R, int N, int i) {
  for (int k = 0; k < N; ++k) {
    // Index i + N k is element (i, k) in column-major order, so the first assignment clears row i
    // and the second clears column i.
    R[static_cast<size_t>(i) + static_cast<size_t>(N) * k] = 0.0;
    R[static_cast<size_t>(k) + static_cast<size_t>(N) * i] = 0.0;
  }
  // i (N + 1) equals i + N i, the diagonal element (i, i); for N = 3 and i = 1 it is index 4.
  R[static_cast<size_t>(i) * (N + 1)] = kConditionedDiagonal;
}

// Prints the standard deviation sqrt(SSE/DFE), the N x N covariance row by row, then one line per
// parameter with its value, its error (the square root of the covariance diagonal) and the compact
// form.
void WriteReport(std::FILE* report, int N, std::span<const double> values, std::span<const std::int32_t> numbers,
                 std::span<const double> covariance, double SSE, double DFE) {
  // The lines are N + DFE; a DFE that no fit writes (a damaged file: not a
  // number, or beyond any count) is left out of them.
  const long long extra = std::isfinite(DFE) && std::fabs(DFE) < 1e15 ? static_cast<long long>(DFE) : 0;
  Write(report,
        FormatString(" NumberVarParm=%d St.Dev.=%lf #lines=%lld DFE=%lf\n", N, std::sqrt(SSE / DFE), N + extra, DFE));
  Write(report, "\n RT_R Matrix \n");
  for (int i = 0; i < N; ++i) {
    std::string row = FormatString("i=%3d ", i + 1);
    // covariance is read row-major at i N + j, the layout in which ParameterErrors writes it.
    for (int j = 0; j < N; ++j) row += FormatString("%le ", covariance[static_cast<size_t>(i) * N + j]);
    Write(report, row + "\n");
  }
  Write(report, "\n Num  Num    Parameter Value      Parameter Error      Special Form Parameter&Error\n");
  for (int i = 0; i < N; ++i) {
    const double value = values[static_cast<size_t>(i)];
    // Index i (N + 1) is the diagonal (i, i), the variance of parameter i.
    const double error = std::sqrt(covariance[static_cast<size_t>(i) * (N + 1)]);
    std::string compact;
    // FormatValueError refuses an error larger than the value and any non-finite number, and
    // leaves compact empty; the column then carries this fixed notice instead.
    if (!FormatValueError(value, error, compact)) compact = " can't print this form  ";
    // An error that is not a number leaves the parameter undetermined too.
    const bool undefined = !(5.0 * error <= std::fabs(value));
    // Reference numbers are 0-based operator positions and are printed 1-based, like the row
    // numbers. With value 1.0 and error 0.25, 5 x 0.25 = 1.25 exceeds 1.0, so the line ends in
    // Undefined; an error of 0.2 gives exactly 1.0 and does not.
    Write(report, FormatString("%4d %4lld %20.10le %20.10le", i + 1,
                               static_cast<long long>(numbers[static_cast<size_t>(i)]) + 1, value, error) +
                      FormatString("%25s", compact.c_str()) + (undefined ? " Undefined\n" : "\n"));
  }
}

}  // namespace

// Returns 0 without touching anything when N is negative or any span is shorter than N x N or N
// entries.
int ParameterErrors(const char* reportPath, int N, std::span<const double> values,
                    std::span<const std::int32_t> numbers, std::span<double> R, std::span<double> covariance,
                    double SSE, double DFE) {
  if (N < 0) return 0;
  const size_t n = static_cast<size_t>(N);
  if (covariance.size() < n * n || R.size() < n * n || values.size() < n || numbers.size() < n) return 0;
  // Receives R^-1 from FC_DLINRT, column-major with leading dimension N.
  std::vector<double> inverse(n * n, 0.0);

  // The report replaces its file whole when the errors are done.
  TextOutputFile output;
  // With no report path nothing is opened and report stays null, so every report write below is
  // skipped.
  if (reportPath && !output.Open(reportPath)) return 0;
  std::FILE* const report = output.Stream();
  // done commits the report, replacing its file, when there is one, and a failed commit makes the
  // result 0. It is used on every exit after the report has opened, the library failure included,
  // so the notes on conditioned rows still reach the file.
  auto done = [&]() { return reportPath == nullptr || output.Commit() ? 1 : 0; };

  // Tracks the smallest diagonal magnitude so that it is reported even when none falls below the
  // threshold; because of the strict <, the first of equal minima wins.
  double smallest = DBL_MAX;
  int smallestIndex = 0;
  for (int i = 0; i < N; ++i) {
    const double d = std::fabs(R[static_cast<size_t>(i) * (n + 1)]);
    if (d < smallest) {
      smallest = d;
      smallestIndex = i;
    }
    if (d < kTinyDiagonal) {
      Write(report, FormatString(" Little diagonal element = %25.15lf N=%5d Reference=%5lld\n", d, i,
                                 static_cast<long long>(numbers[static_cast<size_t>(i)]) + 1));
      // Conditioning is done in place, so the caller's R leaves this call changed.
      ConditionRow(R, N, i);
    }
  }
  // Skipped for N = 0, where numbers may be empty and smallestIndex would read past it.
  if (N >= 1)
    Write(report, FormatString("Minimum diagonal element = %25.15lf N=%5d Reference=%5lld\n", smallest, smallestIndex,
                               static_cast<long long>(numbers[static_cast<size_t>(smallestIndex)]) + 1));

  // On a missing library file or entry point the function still returns through done, and
  // covariance keeps what the caller passed.
  NumericalLibrary library;
  DlinrtFunction dlinrt = nullptr;
  if (library.Open(g_NumericalDllPath)) dlinrt = library.Bind<DlinrtFunction>("FC_DLINRT");
  if (!dlinrt) {
    // An empty failure text means no more specific reason is known, so the generic error 33 with
    // the library path is shown instead.
    if (library.Failure().empty())
      ReportError(33, g_NumericalDllPath);
    else
      ShowText(library.Failure(), MB_OK | MB_ICONHAND);
    return done();
  }
  // With N = 0 there is nothing to invert, and the report gets only its header and empty tables.
  if (N == 0) {
    if (report) WriteReport(report, N, values, numbers, covariance, SSE, DFE);
    return done();
  }
  const std::int32_t order = N, leading = N, upper = 2;
  // R and inverse are passed column-major with leading dimension N, the layout in which
  // statist.fit stores R.
  dlinrt(&order, R.data(), &leading, &upper, inverse.data(), &leading);

  // The sum over l of inverse(i, l) inverse(j, l) is element (i, j) of R^-1 R^-T. For N = 1, R =
  // [2] and SSE/DFE = 4, the inverse is 0.5 and the covariance is 4 x 0.25 = 1, so the error is 1.
  const double variance = SSE / DFE;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      double sum = 0.0;
      for (size_t l = 0; l < n; ++l) sum += inverse[i + n * l] * inverse[j + n * l];
      covariance[i * n + j] = variance * sum;
    }

  if (report) WriteReport(report, N, values, numbers, covariance, SSE, DFE);
  return done();
}

// Traced for 1234.5678901 and 0.12: a is "    1.2345678901e+03" and b is "    1.2000000000e-01",
// with both points at 5 and exponents 3 and -1.
int FormatValueError(double value, double error, std::string& out) {
  // An error of exactly the value's magnitude passes, and so do 0 and 0.
  if (std::fabs(error) > std::fabs(value)) return 0;
  if (!std::isfinite(value) || !std::isfinite(error)) return 0;
  const std::string a = FormatString("%20.10le", value);
  const std::string b = FormatString("%20.10le", error);
  const size_t expA = a.find('e'), expB = b.find('e');
  const size_t pointA = a.find('.'), pointB = b.find('.');
  // Guards the indexing below: both strings need an exponent and a point, and b needs a digit on
  // each side of its point.
  if (expA == std::string::npos || expB == std::string::npos || pointA == std::string::npos ||
      pointB == std::string::npos || pointB == 0 || pointB + 1 >= b.size())
    return 0;
  const long exponentA = std::strtol(a.c_str() + expA + 1, nullptr, 10);
  const long exponentB = std::strtol(b.c_str() + expB + 1, nullptr, 10);
  // keep is the position of the point, plus one character per decade between the two exponents,
  // plus 2 for the point and the error's second significant digit. In the trace this gives 5 + 4 +
  // 2 = 11, and a is cut to "    1.23456".
  long keep = static_cast<long>(pointA) + (exponentA - exponentB) + 2;
  if (keep < 0) keep = 0;
  const size_t length = std::min(static_cast<size_t>(keep), a.size());
  // b[pointB - 1] and b[pointB + 1] are the error's first two significant digits, taken from
  // either side of its point. The value's exponent, not the error's, closes the form, giving
  // "(12)e+03" in the trace.
  out = a.substr(0, length) + "(" + b[pointB - 1] + b[pointB + 1] + ")" + a.substr(expA);
  return 1;
}

int WriteFitStatistics(const std::string& path, int N, std::span<const double> values,
                       std::span<const std::int32_t> numbers, std::span<const double> R, double SSE, double DFE) {
  if (N < 0) return 0;
  const size_t n = static_cast<size_t>(N);
  if (values.size() < n || numbers.size() < n || R.size() < n * n) return 0;
  std::vector<std::uint8_t> bytes;
  // 20 + 12 N + 8 N^2 is the exact file size: 4 + 8 + 8 bytes for N, SSE and DFE, 8 + 4 per
  // parameter, and 8 per element of R. For N = 2 that is 76 bytes.
  bytes.reserve(20 + 12 * n + 8 * n * n);
  Archive archive = Archive::ForStoring(bytes);
  // Field order must match ReadFitStatistics and the layout in the header, since the file has no
  // tags.
  archive << static_cast<std::int32_t>(N) << SSE << DFE;
  for (size_t i = 0; i < n; ++i) archive << values[i];
  for (size_t i = 0; i < n; ++i) archive << static_cast<std::int32_t>(numbers[i]);
  for (size_t i = 0; i < n * n; ++i) archive << R[i];
  archive.Close();
  return WriteFileAtomically(path, bytes) ? 1 : 0;
}

// Fills a local FitStatistics and moves it into statistics only on success, so any failure leaves
// the caller's copy as it was.
int ReadFitStatistics(const std::string& path, FitStatistics& statistics) {
  std::vector<std::uint8_t> bytes;
  // 20 bytes is the size for N = 0, so a shorter file cannot even hold the fixed fields.
  if (!ReadWholeFile(path, bytes) || bytes.size() < 20) return 0;
  try {
    Archive archive = Archive::ForLoading(bytes);
    FitStatistics read;
    archive >> read.N >> read.SSE >> read.DFE;
    if (read.N < 0) return 0;
    const std::uint64_t n = static_cast<std::uint64_t>(read.N);
    // The size N needs, in 128 bits: 8 N^2 overflows 64 for N >= 2^30.5.
    using Wide = unsigned __int128;
    // The exact-length check comes before any resize, so a damaged N never allocates vectors that
    // the file cannot fill.
    if (Wide(bytes.size()) != 20 + 12 * Wide(n) + 8 * Wide(n) * n) return 0;
    read.values.resize(n);
    read.numbers.resize(n);
    read.R.resize(n * n);
    for (double& v : read.values) archive >> v;
    for (std::int32_t& k : read.numbers) archive >> k;
    for (double& r : read.R) archive >> r;
    statistics = std::move(read);
    return 1;
  } catch (const ArchiveException&) {
    return 0;
  }
}
