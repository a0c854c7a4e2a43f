// The fixed-format writer against the C library's printf, which it stands
// in for in the long listings: the same bytes for every value, including
// exact ties of the rounding, values that round up to another digit count,
// signed zeros, infinities, NaNs and numbers wider than their field.
#include "platform/fixed_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Printf(const char* format, int width, int precision, double value) {
  char text[512];
  std::snprintf(text, sizeof text, format, width, precision, value);
  return text;
}

void ExpectSameAsPrintf(double value, int width, int precision) {
  std::string fixed, lower, upper;
  fixedformat::AppendFixed(fixed, value, width, precision);
  fixedformat::AppendExponent(lower, value, width, precision);
  fixedformat::AppendExponent(upper, value, width, precision, 'E');
  ASSERT_EQ(fixed, Printf("%*.*f", width, precision, value)) << value;
  ASSERT_EQ(lower, Printf("%*.*e", width, precision, value)) << value;
  ASSERT_EQ(upper, Printf("%*.*E", width, precision, value)) << value;
}

TEST(FixedFormat, NumbersAreWrittenAsPrintfWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> special = {
      0.0,    -0.0,     0.5,     1.5,      2.5,         -2.5,    0.125,  1.0005, 9.9995, 999.95,       -999.95,
      1e-300, 4.9e-324, 1.7e308, -1.7e308, 123456789.0, 0.00049, 9.5e-7, inf,    -inf,   std::nan(""), -std::nan("")};
  for (double value : special)
    for (int precision : {0, 1, 3, 6, 10})
      for (int width : {0, 8, 18}) ExpectSameAsPrintf(value, width, precision);

  std::mt19937_64 random(2026);
  for (int i = 0; i < 200000; ++i) {
    double value = 0.0;
    switch (i % 4) {
      case 0:  // binary fractions: exact decimal ties at many precisions
        value = std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000),
                           -static_cast<int>(random() % 14));
        break;
      case 1:  // short decimals, as energies and wavenumbers are
        value = static_cast<double>(static_cast<std::int64_t>(random() % 200000001) - 100000000) /
                std::pow(10.0, static_cast<double>(random() % 10));
        break;
      case 2: {  // any bit pattern
        const std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        break;
      }
      default:
        value = std::uniform_real_distribution<double>(-1e4, 1e4)(random);
    }
    ExpectSameAsPrintf(value, static_cast<int>(random() % 20), static_cast<int>(random() % 12));
  }
}

TEST(FixedFormat, IntegersAndTextAreRightAligned) {
  for (long long value : {0LL, 7LL, -7LL, 123456LL, -123456LL, 2147483647LL, -9223372036854775807LL - 1})
    for (int width : {0, 1, 2, 6, 12}) {
      std::string text;
      fixedformat::AppendInt(text, value, width);
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*lld", width, value);
      EXPECT_EQ(text, expected);
    }
  for (const char* word : {"", "E", "A1", "F2g", "long"})
    for (int width : {0, 2, 3}) {
      std::string text = "x";
      fixedformat::AppendPadded(text, word, width);
      char expected[64];
      std::snprintf(expected, sizeof expected, "x%*s", width, word);
      EXPECT_EQ(text, expected);
    }
}

// The layouts of the listings, with every kind of conversion, against
// snprintf with the same format and arguments.
TEST(FixedFormat, FormatsAreFilledAsSnprintfFillsThem) {
  std::mt19937_64 random(21);
  auto integer = [&random]() { return (static_cast<int>(random() % 200001) - 100000) >> (random() % 17); };
  auto real = [&random]() {
    return std::ldexp(static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000),
                      static_cast<int>(random() % 40) - 30);
  };
  const char* const names[] = {"A1", "E", "F2", "A1g", "?", ""};
  char expected[512];
  for (int i = 0; i < 20000; ++i) {
    const int a = integer(), b = integer(), c = integer(), d = integer();
    const double x = real(), y = real(), z = real();
    const char* name = names[random() % 6];
    const char flag = "+-AZaz *"[random() % 8];
    std::snprintf(expected, sizeof expected, "%5d %2d %2d %3s %4d %11.5lf", a, b, c, name, d, x);
    ASSERT_EQ(fixedformat::Format("%5d %2d %2d %3s %4d %11.5lf", a, b, c, name, d, x), expected);
    std::snprintf(expected, sizeof expected, "%11.5lf %9.2le  K%2d %2d V%3d %3d %c %6.1lf|%-6s|%u%%", x, y, a, b, c, d,
                  flag, z, name, static_cast<unsigned>(a));
    ASSERT_EQ(fixedformat::Format("%11.5lf %9.2le  K%2d %2d V%3d %3d %c %6.1lf|%-6s|%u%%", x, y, a, b, c, d, flag, z,
                                  std::string(name), static_cast<unsigned>(a)),
              expected);
    std::snprintf(expected, sizeof expected, " 63 %11.6lf %8.2le %9.4lf %10.3le %18.10lE %lld %-5d|%.3s|%.0f", x, y, z,
                  x, y, static_cast<long long>(a) * 100000, b, name, z);
    ASSERT_EQ(fixedformat::Format(" 63 %11.6lf %8.2le %9.4lf %10.3le %18.10lE %lld %-5d|%.3s|%.0f", x, y, z, x, y,
                                  static_cast<long long>(a) * 100000, b, name, z),
              expected);
    // Flags and conversions that snprintf itself writes.
    std::snprintf(expected, sizeof expected, "%+5d %05d %#x %+.2f %hd %g", a, b, c, x, static_cast<short>(d), y);
    ASSERT_EQ(fixedformat::Format("%+5d %05d %#x %+.2f %hd %g", a, b, c, x, static_cast<short>(d), y), expected);
  }
}

}  // namespace

// A value fits its column exactly when printf's text of it is no wider and
// the value is finite: at the edges of the column (rounding up to one more
// digit included), for 300-digit values and for infinities and NaN.
TEST(FixedFormat, AValueFitsItsColumnWhenPrintfsTextIsNoWider) {
  const double values[] = {0.0,          -0.0,     99999.999994, 99999.999995, 100000.0, -9999.999994,
                           -9999.999995, 1.0e300,  -1e300,       1.0e-300,     9.995e99, 9.994e99,
                           -1.5e-5,      2.48e+00, INFINITY,     -INFINITY,    NAN,      -999.9999994,
                           -999.9999996, 9998.99,  1e98,         -9.995e97,    1e-98,    9.99999999999e-99,
                           1e-99,        -1e-100};
  for (const double value : values) {
    for (const auto& [width, precision] :
         {std::pair{11, 5}, std::pair{11, 6}, std::pair{9, 2}, std::pair{10, 3}, std::pair{22, 15}, std::pair{6, 0}}) {
      char fixed[512], exponent[512];
      std::snprintf(fixed, sizeof fixed, "%.*f", precision, value);
      std::snprintf(exponent, sizeof exponent, "%.*e", precision, value);
      SCOPED_TRACE(std::string(fixed) + " / " + exponent + " in " + std::to_string(width));
      EXPECT_EQ(fixedformat::FitsFixed(value, width, precision),
                std::isfinite(value) && std::strlen(fixed) <= static_cast<size_t>(width));
      EXPECT_EQ(fixedformat::FitsExponent(value, width, precision),
                std::isfinite(value) && std::strlen(exponent) <= static_cast<size_t>(width));
    }
  }
}
