#include "arith/point_group_coupling.h"

#include <cmath>
#include <utility>

#include "arith/group_table.h"

namespace {

// The non-zero values of the coefficient tables.
enum class Coefficient {
  // kZero is the default of Outcome and makes both conversions return zero.
  kZero,
  kInvSqrtSpace,  // 1 / sqrt(Space(G2))
  kInvSqrt2,
  kInvSqrt3,
  kMinusHalf,
  kHalf,
  kInv2Sqrt3,
  kMinusInvSqrt3,
  kMinusInvSqrt6,
};

// Result of Evaluate: which fixed value applies and whether its sign flips; space and sqrtSpace
// are set only for kInvSqrtSpace.
struct Outcome {
  Coefficient value = Coefficient::kZero;
  int space = 0;  // Space(G2) of the ordered triad, for kInvSqrtSpace
  double sqrtSpace = 1.0;
  bool negate = false;
};

enum class Table { kCubic, kTrigonal };

// Null both when no group is current and when its table has not been loaded, so every caller
// returns zero instead of reading an empty table.
const GROUP_TABLE* LoadedCurrent() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return (t != nullptr && t->Loaded > 0) ? t : nullptr;
}

bool IrrepInTable(const GROUP_TABLE* t, int irrep) { return irrep >= 1 && irrep <= t->NumberRepr; }

// Passing null for s checks only the irreps, as the one-dimensional routines do, since components
// play no part there.
bool ValidTriad(const GROUP_TABLE* t, const int G[3], const int s[3]) {
  for (int i = 0; i < 3; ++i) {
    if (!IrrepInTable(t, G[i])) return false;
    if (s != nullptr && (s[i] < 1 || s[i] > t->Irrep(G[i]).Space)) return false;
  }
  return true;
}

// Indices outside the table count as even, so ParityBit never reads past the irrep list.
int ParityBit(const GROUP_TABLE* t, int irrep) { return IrrepInTable(t, irrep) ? (t->Irrep(irrep).Parity & 1) : 0; }

// The common frame: order the (G, s) pairs, counting exchanges when the
// triad's parity sum is odd, then read the table of the ordered triad.
Outcome Evaluate(const GROUP_TABLE* t, const int Gin[3], const int sin[3], Table table) {
  // Local copies: the caller's arrays stay untouched while the pairs are sorted.
  int G[3] = {Gin[0], Gin[1], Gin[2]};
  int s[3] = {sin[0], sin[1], sin[2]};
  const int odd = (ParityBit(t, G[0]) + ParityBit(t, G[1]) + ParityBit(t, G[2])) & 1;
  int steps = 0;
  // These three compare-exchanges sort any three pairs: the first two put the smallest at position
  // 0, and the last orders the other two. Example G {3,1,3}, s {1,1,1}: exchange (0,1) gives
  // {1,3,3} and the rest leave it, so one step is counted when the parity sum is odd.
  constexpr std::pair<int, int> kExchanges[3] = {{0, 1}, {0, 2}, {1, 2}};
  for (auto [a, b] : kExchanges) {
    if (G[b] < G[a] || (G[b] == G[a] && s[b] < s[a])) {
      std::swap(G[a], G[b]);
      std::swap(s[a], s[b]);
      // For an even triad exchanges are not counted, so the sign stays as it is.
      steps += odd;
    }
  }

  Outcome o;
  auto set = [&o](Coefficient c) { o.value = c; };
  // With irrep 1 first the value is nonzero only when the other two pairs are equal, giving
  // 1/sqrt(Space); for an irrep of Space 2 that is 1/sqrt(2).
  if (G[0] == 1) {
    if (G[1] == G[2] && s[1] == s[2]) {
      set(Coefficient::kInvSqrtSpace);
      o.space = t->Irrep(G[1]).Space;
      o.sqrtSpace = t->Irrep(G[1]).SqrtSpace;
    }
  } else if (G[0] == 2) {
    if (G[1] == 3 && G[2] == 3 && s[1] == 1 && s[2] == 2)
      set(Coefficient::kInvSqrt2);
    else if (table == Table::kCubic && G[1] == 4 && G[2] == 5 && s[1] == s[2])
      set(Coefficient::kInvSqrt3);
  } else if (G[0] == 3) {
    if (G[1] == 3 && G[2] == 3) {
      if (s[0] == 1 && s[1] == 1 && s[2] == 1)
        set(Coefficient::kMinusHalf);
      else if (s[0] == 1 && s[1] == 2 && s[2] == 2)
        set(Coefficient::kHalf);
    } else if (table == Table::kCubic && (G[1] == 4 || G[1] == 5) && (G[2] == 4 || G[2] == 5) && s[1] == s[2]) {
      // E with two triply degenerate irreps: which E component couples to
      // the diagonal depends on the parity of the triad.
      if (s[0] == (odd ? 2 : 1)) {
        set(s[1] == 3 ? Coefficient::kMinusInvSqrt3 : Coefficient::kInv2Sqrt3);
        // For an odd triad this branch counts one further step, flipping the sign once more.
        steps += odd;
      } else if (s[1] == 1) {
        set(Coefficient::kMinusHalf);
      } else if (s[1] == 2) {
        set(Coefficient::kHalf);
      }
    }
  } else if (table == Table::kCubic && (G[0] == 4 || G[0] == 5)) {
    // Here only the components are sorted, with the same network, each exchange again counted for
    // an odd triad; the value needs components 1, 2 and 3 in some order.
    for (auto [a, b] : kExchanges) {
      if (s[b] < s[a]) {
        std::swap(s[a], s[b]);
        steps += odd;
      }
    }
    if (s[0] == 1 && s[1] == 2 && s[2] == 3 && G[1] <= 5 && G[2] <= 5) set(Coefficient::kMinusInvSqrt6);
  }
  o.negate = (steps & 1) != 0;
  return o;
}

// The cubic path takes the root from the table's SqrtSpace, while the trigonal path computes it
// from Space.
double ToDouble(const Outcome& o, Table table) {
  double v = 0.0;
  switch (o.value) {
    case Coefficient::kZero:
      return 0.0;
    case Coefficient::kInvSqrtSpace:
      v = table == Table::kCubic ? 1.0 / o.sqrtSpace : 1.0 / std::sqrt(static_cast<double>(o.space));
      break;
    case Coefficient::kInvSqrt2:
      v = 1.0 / std::sqrt(2.0);
      break;
    case Coefficient::kInvSqrt3:
      v = 1.0 / std::sqrt(3.0);
      break;
    case Coefficient::kMinusHalf:
      v = -0.5;
      break;
    case Coefficient::kHalf:
      v = 0.5;
      break;
    case Coefficient::kInv2Sqrt3:
      v = 1.0 / (2.0 * std::sqrt(3.0));
      break;
    case Coefficient::kMinusInvSqrt3:
      v = -1.0 / std::sqrt(3.0);
      break;
    case Coefficient::kMinusInvSqrt6:
      v = -1.0 / std::sqrt(6.0);
      break;
  }
  return o.negate ? -v : v;
}

// Set(num, den, rad) makes num/den × sqrt(rad). So Set(1, space, space) is 1/sqrt(space), Set(1,
// 6, 3) is sqrt(3)/6 = 1/(2 sqrt 3), and Set(-1, 6, 6) is -1/sqrt(6).
CRepresentDouble ToExact(const Outcome& o) {
  CRepresentDouble x;
  switch (o.value) {
    case Coefficient::kZero:
      return x;
    case Coefficient::kInvSqrtSpace:
      x.Set(1, o.space, o.space);
      break;
    case Coefficient::kInvSqrt2:
      x.Set(1, 2, 2);
      break;
    case Coefficient::kInvSqrt3:
      x.Set(1, 3, 3);
      break;
    case Coefficient::kMinusHalf:
      x.Set(-1, 2, 1);
      break;
    case Coefficient::kHalf:
      x.Set(1, 2, 1);
      break;
    case Coefficient::kInv2Sqrt3:
      x.Set(1, 6, 3);
      break;
    case Coefficient::kMinusInvSqrt3:
      x.Set(-1, 3, 3);
      break;
    case Coefficient::kMinusInvSqrt6:
      x.Set(-1, 6, 6);
      break;
  }
  return o.negate ? -x : x;
}

// Folds the second half of a direct-product group (Oh: 6..10, D3h: 4..6)
// onto the first; false when an odd number of indices was folded (the
// coefficient then vanishes).
bool Fold(const int G[3], int folded[3], int half) {
  // Example for Oh (half 5): G {7, 8, 3} folds to {2, 3, 3} with two marks, so the coefficient is
  // read from the Td table. G {7, 3, 3} has one mark and gives false. The components are not
  // folded.
  int marks = 0;
  for (int i = 0; i < 3; ++i) {
    folded[i] = G[i] > half ? G[i] - half : G[i];
    marks += G[i] > half;
  }
  return marks % 2 == 0;
}

// Bit G3-1 of the mask for G1 x G2 tells whether G3 occurs in the product.
bool OneDimAllowed(const GROUP_TABLE* t, const int G[3]) { return (t->ProductMask(G[0], G[1]) >> (G[2] - 1) & 1) != 0; }

}  // namespace

double ThreeGammaCubic(const int G[3], const int s[3]) {
  const GROUP_TABLE* t = LoadedCurrent();
  if (t == nullptr || !ValidTriad(t, G, s)) return 0.0;
  return ToDouble(Evaluate(t, G, s, Table::kCubic), Table::kCubic);
}

double ThreeGammaTrigonal(const int G[3], const int s[3]) {
  const GROUP_TABLE* t = LoadedCurrent();
  if (t == nullptr || !ValidTriad(t, G, s)) return 0.0;
  return ToDouble(Evaluate(t, G, s, Table::kTrigonal), Table::kTrigonal);
}

double ThreeGammaOh(const int G[3], const int s[3]) {
  const GROUP_TABLE* t = LoadedCurrent();
  int folded[3];
  // The triad is validated against the full table before folding, and ThreeGammaCubic checks the
  // folded indices again.
  if (t == nullptr || !ValidTriad(t, G, s) || !Fold(G, folded, 5)) return 0.0;
  return ThreeGammaCubic(folded, s);
}

double ThreeGammaD3h(const int G[3], const int s[3]) {
  const GROUP_TABLE* t = LoadedCurrent();
  int folded[3];
  if (t == nullptr || !ValidTriad(t, G, s) || !Fold(G, folded, 3)) return 0.0;
  return ThreeGammaTrigonal(folded, s);
}

// Returns exactly 1.0 or 0.0; the components are ignored.
double ThreeGammaOneDim(const int G[3], const int /*s*/[3]) {
  const GROUP_TABLE* t = LoadedCurrent();
  if (t == nullptr || !ValidTriad(t, G, nullptr)) return 0.0;
  return OneDimAllowed(t, G) ? 1.0 : 0.0;
}

CRepresentDouble ExactThreeGammaCubic(const int G[3], const int s[3]) {
  const GROUP_TABLE* t = LoadedCurrent();
  if (t == nullptr || !ValidTriad(t, G, s)) return CRepresentDouble();
  return ToExact(Evaluate(t, G, s, Table::kCubic));
}

CRepresentDouble ExactThreeGammaTrigonal(const int G[3], const int s[3]) {
  const GROUP_TABLE* t = LoadedCurrent();
  if (t == nullptr || !ValidTriad(t, G, s)) return CRepresentDouble();
  return ToExact(Evaluate(t, G, s, Table::kTrigonal));
}

CRepresentDouble ExactThreeGammaOneDim(const int G[3], const int /*s*/[3]) {
  const GROUP_TABLE* t = LoadedCurrent();
  CRepresentDouble x;
  if (t != nullptr && ValidTriad(t, G, nullptr) && OneDimAllowed(t, G)) x.Set(1, 1, 1);
  return x;
}

// Does not read the table; indices outside 1..5 give 0, which ParityBit counts as even.
int ConjugateIrrep(int k) {
  switch (k) {
    case 1:
      return 2;
    case 2:
      return 1;
    case 3:
      return 3;
    case 4:
      return 5;
    case 5:
      return 4;
    default:
      return 0;
  }
}

int IsOddTriad(int x, int y, int z) {
  const GROUP_TABLE* t = LoadedCurrent();
  if (t == nullptr) return 0;
  auto p = [t](int irrep) { return ParityBit(t, irrep); };
  // When no index is 3, the parity is that of conj(y), x and z. Otherwise the conjugates of all
  // three are summed with x and z. Only bit 0 of each parity enters.
  if (x != 3 && y != 3 && z != 3) return (p(ConjugateIrrep(y)) + p(x) + p(z)) & 1;
  return (p(ConjugateIrrep(x)) + p(ConjugateIrrep(y)) + p(ConjugateIrrep(z)) + p(x) + p(z)) & 1;
}

// Reads the current table, not `table`. The result is zeroed before any early return, so callers
// never see an old value.
int ExactScaledThreeGamma(const GROUP_TABLE* /*table*/, const int G[3], const int s[3], CRepresentDouble* result) {
  const GROUP_TABLE* t = LoadedCurrent();
  if (result == nullptr) return 0;
  *result = CRepresentDouble();
  if (t == nullptr || t->pExactThreeGamma == nullptr) return 0;
  *result = t->pExactThreeGamma(G, s);
  // A zero coefficient returns 0 without scaling, and so does a G3 outside the table.
  if (result->IsZero() || !IrrepInTable(t, G[2])) return 0;
  CRepresentDouble root;
  // Set(1, 1, Space) is sqrt(Space); for example, a G3 of Space 3 multiplies the coefficient by
  // sqrt(3).
  root.Set(1, 1, t->Irrep(G[2]).Space);
  *result *= root;
  return 1;
}
