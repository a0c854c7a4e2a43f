// The packed tensor operator: 16 bytes, four 32-bit words, stored in this
// form in binary operator sets and compared byte by byte by some orderings.
// Fields are read and written with explicit shifts and masks (bit 0 the least
// significant), so the image is the same on every compiler.
//
//   word 0, the rotational part r:  bits 0-9 J (signed), 10-19 K (signed),
//                                   20-23 GR, 24-31 N
//   word 1, tree:   one mode: the 1-based leaf number; several modes: the
//                   first node index of the tree (tree x nodesPerTree)
//   word 2, cross:  index of the matching operator of another set, -1 none
//   word 3:         bits 0-3 G, 4-8 order, 9 vMinus, 10 Diag, 11 parity,
//                   12-15 power, 16-31 extra
//
// HYPERFINE operators carry three more words (28 bytes in all): the spin
// part, packed like word 0; the rotational degree written after "[R "; a
// reserved word.
#pragma once

#include <cstdint>

namespace tensorop {

struct Field {
  unsigned shift;
  unsigned width;
  constexpr std::uint32_t mask() const {
    return width >= 32 ? ~std::uint32_t{0} : ((std::uint32_t{1} << width) - 1) << shift;
  }
};

inline constexpr Field kJ{0, 10};
inline constexpr Field kK{10, 10};
inline constexpr Field kGR{20, 4};
inline constexpr Field kN{24, 8};

inline constexpr Field kG{0, 4};
inline constexpr Field kOrder{4, 5};
inline constexpr Field kVMinus{9, 1};
inline constexpr Field kDiag{10, 1};
inline constexpr Field kParity{11, 1};
inline constexpr Field kPower{12, 4};
inline constexpr Field kExtra{16, 16};

constexpr unsigned Get(std::uint32_t word, Field f) { return (word & f.mask()) >> f.shift; }
// Signed field: two's complement in `width` bits.
constexpr int GetSigned(std::uint32_t word, Field f) {
  const int raw = static_cast<int>(Get(word, f));
  const int sign = 1 << (f.width - 1);
  return (raw ^ sign) - sign;
}
// Stores the low bits of `value` that fit the field.
constexpr std::uint32_t With(std::uint32_t word, Field f, int value) {
  return (word & ~f.mask()) | ((static_cast<std::uint32_t>(value) << f.shift) & f.mask());
}
// Whether `value` fits the field (signed or unsigned).
constexpr bool Fits(Field f, int value, bool isSigned) {
  if (isSigned) return value >= -(1 << (f.width - 1)) && value < (1 << (f.width - 1));
  return value >= 0 && static_cast<long long>(value) < (1LL << f.width);
}

}  // namespace tensorop

// Fields of a rotational word (word 0 of an operator, word 4 of a HYPERFINE
// record).
constexpr int RotJ(std::uint32_t r) { return tensorop::GetSigned(r, tensorop::kJ); }
constexpr int RotK(std::uint32_t r) { return tensorop::GetSigned(r, tensorop::kK); }
constexpr int RotGR(std::uint32_t r) { return static_cast<int>(tensorop::Get(r, tensorop::kGR)); }
constexpr int RotN(std::uint32_t r) { return static_cast<int>(tensorop::Get(r, tensorop::kN)); }
constexpr std::uint32_t PackRotational(int J, int K, int GR, int N) {
  using namespace tensorop;
  return With(With(With(With(0u, kJ, J), kK, K), kGR, GR), kN, N);
}

struct TensorOperator {
  std::uint32_t r = 0;     // rotational part
  std::int32_t tree = 0;   // leaf number or first node of the tree
  std::int32_t cross = 0;  // matching operator of another set
  std::uint32_t info = 0;  // G, order, vMinus, Diag, parity, power, extra

  constexpr int J() const { return RotJ(r); }
  constexpr int K() const { return RotK(r); }
  constexpr int GR() const { return RotGR(r); }
  constexpr int N() const { return RotN(r); }
  constexpr int G() const { return static_cast<int>(tensorop::Get(info, tensorop::kG)); }
  constexpr int order() const { return static_cast<int>(tensorop::Get(info, tensorop::kOrder)); }
  constexpr int vMinus() const { return static_cast<int>(tensorop::Get(info, tensorop::kVMinus)); }
  constexpr int Diag() const { return static_cast<int>(tensorop::Get(info, tensorop::kDiag)); }
  constexpr int parity() const { return static_cast<int>(tensorop::Get(info, tensorop::kParity)); }
  constexpr int power() const { return static_cast<int>(tensorop::Get(info, tensorop::kPower)); }
  constexpr int extra() const { return static_cast<int>(tensorop::Get(info, tensorop::kExtra)); }

  constexpr void SetJ(int v) { r = tensorop::With(r, tensorop::kJ, v); }
  constexpr void SetGR(int v) { r = tensorop::With(r, tensorop::kGR, v); }
  constexpr void SetN(int v) { r = tensorop::With(r, tensorop::kN, v); }
  constexpr void SetG(int v) { info = tensorop::With(info, tensorop::kG, v); }
  constexpr void SetOrder(int v) { info = tensorop::With(info, tensorop::kOrder, v); }
  constexpr void SetVMinus(int v) { info = tensorop::With(info, tensorop::kVMinus, v); }
  constexpr void SetDiag(int v) { info = tensorop::With(info, tensorop::kDiag, v); }
  constexpr void SetParity(int v) { info = tensorop::With(info, tensorop::kParity, v); }
  constexpr void SetPower(int v) { info = tensorop::With(info, tensorop::kPower, v); }  // modulo 16
  constexpr void SetExtra(int v) { info = tensorop::With(info, tensorop::kExtra, v); }
};
static_assert(sizeof(TensorOperator) == 16);

// Words 4 to 6 of a HYPERFINE record; the record is the operator's
// TensorOperator followed by these 12 bytes.
struct HyperfineSpinPart {
  std::uint32_t spin = 0;             // J, K, GR, N of the spin part
  std::int32_t rotationalDegree = 0;  // the number after "[R "
  std::int32_t reserved = 0;
};
static_assert(sizeof(HyperfineSpinPart) == 12);

inline constexpr int kHyperfineRecordBytes = 28;
