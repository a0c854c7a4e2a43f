// The symmetrised rotational functions of the cubic groups, as the data
// files describe them: for every J up to Jmax, irrep C (A1 A2 E F1 F2 =
// 1..5), multiplicity index n and component s, the coefficients c(m) of
// |J m> (m = -J..J), c(m) = i^p r(m) with p = (J + a(C, s)) mod 2 and
// r(-m) = (-1)^(m + p) r(m).
//
// Integers of the text file, in order: format version (1), Jmax, record
// count R, then n_A1 n_A2 n_E n_F1 n_F2 for J = 0..Jmax, then the ten
// offsets a(C, s) for (A1,1) (A2,1) (E,1) (E,2) (F1,1..3) (F2,1..3).
// Records: key = J*2^20 + C*2^17 + n*2^11 + s*2^9 + m (0 <= m <= J), value
// r(m), ascending keys; coefficients without a record are 0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct CubicFunction {
  int p = 0;                                  // power of i
  std::vector<double> r;                      // r(m) at index m + J
  std::vector<std::pair<int, double>> terms;  // the (m, r(m)) with r(m) != 0
};

class CubicFunctionStore {
 public:
  static constexpr int kFormatVersion = 1;
  static constexpr int kLargestJ = 511;  // the key's J field

  // Replaces the store with the data; false (store empty) when the data
  // are inconsistent: a wrong version or line count, multiplicities whose
  // dimensions do not add up to 2J + 1, keys out of order or out of range,
  // an imaginary function with an m = 0 record, a function without
  // records, or a function whose norm differs from 1.
  bool Load(const int32_t* integers, int32_t lineCount, const double* values, const int32_t* keys, int32_t recordCount);
  void Clear();

  bool Loaded() const { return jmax_ >= 0; }
  int MaxJ() const { return jmax_; }
  // Number of functions of (J, C); 0 outside the data.
  int Multiplicity(int J, int C) const;
  // The function, or null outside the data.
  const CubicFunction* Function(int J, int C, int n, int s) const;

 private:
  int jmax_ = -1;
  std::vector<int> multiplicity_;  // 5 per J
  // functions_[J][C - 1][n * dim(C) + s - 1]
  std::vector<std::vector<std::vector<CubicFunction>>> functions_;
};
