// Errors and correlations of fitted parameters from the triangular factor R
// of a regression, the compact value(error) notation of their report, and
// the binary fit-statistics file ("statist.fit") from which the report is
// rebuilt later.
//
// "statist.fit", little-endian, no header, no padding:
//   int32 N; float64 SSE; float64 DFE; float64 values[N];
//   int32 numbers[N] (0-based operator positions in the fitted parameter
//   file); float64 R[N x N] column by column (R(i, j) at i + N j).
// 20 + 12 N + 8 N^2 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "project/fit_working_files.h"

// Conditions R in place (a diagonal element below 1e-12 in magnitude gets
// its row and column zeroed and the diagonal 1e-10), inverts it with the
// numerical library's FC_DLINRT and writes covariance(i, j) at i N + j:
// (SSE / DFE) R^-1 R^-T. With a report path it also writes the report of
// standard deviation, covariance matrix and parameter errors there.
// 0 when a buffer is missing or too small, or the report does not open;
// otherwise 1, also when the library cannot be used (after the message
// "Dll file '%s' not found"; the covariance is then left as given).
int ParameterErrors(const char* reportPath, int N, std::span<const double> values,
                    std::span<const std::int32_t> numbers, std::span<double> R, std::span<double> covariance,
                    double SSE, double DFE);

// The compact form of a value and its error: the value's digits cut at the
// error's second significant digit, the error's first two significant
// digits in parentheses, then the value's exponent ("    1.23456(12)e+03"
// for 1234.5678901 and 0.12). 1 with `out` set; 0 (out untouched) when the
// error is larger in magnitude than the value or either is not finite.
int FormatValueError(double value, double error, std::string& out);

// Writes "statist.fit" at `path` (whole, or not at all). 1 when written, 0
// otherwise, without a message.
int WriteFitStatistics(const std::string& path, int N, std::span<const double> values,
                       std::span<const std::int32_t> numbers, std::span<const double> R, double SSE, double DFE);

// The contents of a fit-statistics file.
struct FitStatistics {
  std::int32_t N = 0;
  double SSE = 0.0;
  double DFE = 0.0;
  std::vector<double> values;
  std::vector<std::int32_t> numbers;
  std::vector<double> R;  // column-major, N x N
};

// Reads a fit-statistics file. 1, or 0 without a message when it cannot be
// read or its length does not match its N.
int ReadFitStatistics(const std::string& path, FitStatistics& statistics);
