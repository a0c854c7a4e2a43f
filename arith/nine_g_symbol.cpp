/*
 * Evaluates 9G symbols of a 3 x 3 array of irreps in three ways: from the records of the loaded 6G
 * table (NineGSymbol in floating point, NineGSymbolExact in exact arithmetic), and from the
 * closed-form 6G symbols (GetNineGSymbol). Each evaluator first checks the six triads. It then
 * either reduces the array to one 6G symbol, by rotating an entry of index 1 (or 2 for the closed
 * forms) to the front, or sums over an intermediate irrep x the product of three 6G symbols
 * weighted by the dimension of x. For Td and Oh arrays whose folded entries are all 3 or more,
 * GetNineGSymbol reads the cubic table instead; it is built once under a mutex from the Td closed
 * forms through TdView.
 */
#include "arith/nine_g_symbol.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/point_group_coupling.h"
#include "arith/six_g_closed_form.h"
#include "arith/six_g_closed_form_kernel.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorCantReallocate = 5;

// Td as the built-in cubic table is defined on: A1 A2 E F1 F2 = 1..5 with
// their products and parity flags, independent of the loaded group table.
class TdView {
 public:
  TdView() {
    for (int a = 1; a <= 5; ++a) inv_[a] = 1.0 / std::sqrt(static_cast<double>(kSpace[a]));
  }
  // False for any index outside 1..5; otherwise bit c-1 of the product row, e.g. E x E = A1|A2|E =
  // 7, so (3,3,2) is allowed and (3,3,4) is not.
  bool Allowed(int a, int b, int c) const {
    if (a < 1 || a > 5 || b < 1 || b > 5 || c < 1 || c > 5) return false;
    return (kProduct[a - 1][b - 1] >> (c - 1) & 1) != 0;
  }
  int Fold(int x) const { return x; }
  int Parity(int x) const { return (x >= 1 && x <= 5) ? kParity[x] : 0; }
  int OddTriad(int x, int y, int z) const {
    auto p = [this](int i) { return Parity(i); };
    // When none of the three is E (index 3), only y is conjugated; otherwise all three are.
    if (x != 3 && y != 3 && z != 3) return (p(ConjugateIrrep(y)) + p(x) + p(z)) & 1;
    return (p(ConjugateIrrep(x)) + p(ConjugateIrrep(y)) + p(ConjugateIrrep(z)) + p(x) + p(z)) & 1;
  }
  double Inv(int a, int b) const {
    return 1.0 / (std::sqrt(static_cast<double>(kSpace[a])) * std::sqrt(static_cast<double>(kSpace[b])));
  }
  bool Cubic() const { return true; }
  int Space(int x) const { return kSpace[x]; }

 private:
  // Entry 0 is unused, so the irrep indices 1..5 index these arrays directly.
  static constexpr int kSpace[6] = {0, 1, 1, 2, 3, 3};
  static constexpr int kParity[6] = {0, 0, 1, 0, 1, 0};
  // Bit c-1 of [a-1][b-1] when c is in a x b.
  static constexpr int A1 = 1, A2 = 2, E = 4, F1 = 8, F2 = 16;
  static constexpr int kProduct[5][5] = {
      {A1, A2, E, F1, F2},
      {A2, A1, E, F2, F1},
      {E, E, A1 | A2 | E, F1 | F2, F1 | F2},
      {F1, F2, F1 | F2, A1 | E | F1 | F2, A2 | E | F1 | F2},
      {F2, F1, F1 | F2, A2 | E | F1 | F2, A1 | E | F1 | F2},
  };
  double inv_[6] = {};
};

// The three rows, then the three columns, must each be an allowed triad.
template <class View>
bool TriadsAllowed(const View& v, const int a[9]) {
  return v.Allowed(a[0], a[1], a[2]) && v.Allowed(a[3], a[4], a[5]) && v.Allowed(a[6], a[7], a[8]) &&
         v.Allowed(a[0], a[3], a[6]) && v.Allowed(a[1], a[4], a[7]) && v.Allowed(a[2], a[5], a[8]);
}

// The cubic table: the general 9G sum over the Td closed forms.
std::vector<double> ComputeCubicNineGTable() {
  const TdView td;
  std::vector<double> table(kCubicNineGSize, 0.0);
  int a[9];
  for (int index = 0; index < kCubicNineGSize; ++index) {
    // The base-3 digits of index, least significant first, give a[0]..a[8] = 3 + digit, the
    // inverse of CubicNineGIndex: index 1 gives a[0] = 4 (F1) and every other entry 3 (E).
    for (int i = 0, rest = index; i < 9; ++i, rest /= 3) a[i] = 3 + rest % 3;
    if (!TriadsAllowed(td, a)) continue;
    double sum = 0.0;
    for (int x = 1; x <= 5; ++x) {
      const int k1[6] = {a[0], a[1], a[2], x, a[3], a[6]};
      const int k2[6] = {a[3], a[4], a[5], a[8], a[2], x};
      const int k3[6] = {a[6], a[7], a[8], a[4], x, a[1]};
      sum += td.Space(x) * six_g_closed_form::SixG(td, k1) * six_g_closed_form::SixG(td, k2) *
             six_g_closed_form::SixG(td, k3);
    }
    // Sums below 1e-10 stay exactly zero, the same threshold the evaluators use for their return
    // value.
    if (std::fabs(sum) >= 1e-10) table[static_cast<size_t>(index)] = sum;
  }
  return table;
}

// b[l][m] = a[(j + l) mod 3][(k + m) mod 3]: the array rotated so that the
// entry at row j, column k comes first.
void Rotate(const int a[9], int position, int b[9]) {
  // Rows and columns are rotated cyclically, so each row and column keeps its entries and the
  // triads stay allowed; position 5 gives first row a5 a3 a4 and last row a8 a6 a7.
  const int j = position / 3, k = position % 3;
  for (int l = 0; l < 3; ++l)
    for (int m = 0; m < 3; ++m) b[3 * l + m] = a[3 * ((j + l) % 3) + (k + m) % 3];
}

// 0 for an index the group does not have.
int ParityBit(const GROUP_TABLE* t, int x) { return t->HasIrrep(x) ? (t->Irrep(x).Parity & 1) : 0; }

// Null until the group table reports Loaded > 0, and every evaluator then returns 0.
const GROUP_TABLE* LoadedGroup() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return (t != nullptr && t->Loaded > 0) ? t : nullptr;
}

}  // namespace

bool NineGTriadsAllowed(const int a[9]) {
  return IsTriadAllowed(a[0], a[1], a[2]) && IsTriadAllowed(a[3], a[4], a[5]) && IsTriadAllowed(a[6], a[7], a[8]) &&
         IsTriadAllowed(a[0], a[3], a[6]) && IsTriadAllowed(a[1], a[4], a[7]) && IsTriadAllowed(a[2], a[5], a[8]);
}

bool CG6SymbolTable::EnsureCubicNineG() {
  // The acquire load pairs with the release store below, so a thread that sees the flag also sees
  // the filled table. The recheck under the mutex keeps two first callers from both building it.
  // After bad_alloc the flag stays false, so a later call tries again.
  if (m_g9Ready.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  if (m_g9Ready.load(std::memory_order_relaxed)) return true;
  try {
    m_pG9Symbol = ComputeCubicNineGTable();
  } catch (const std::bad_alloc&) {
    m_pG9Symbol.clear();
    ReportError(kErrorCantReallocate, "m_pG9Symbol");
    return false;
  }
  m_g9Ready.store(true, std::memory_order_release);
  return true;
}

int CG6SymbolTable::NineGSymbol(const int a[9], double* result) const {
  double value = 0.0;
  const GROUP_TABLE* t = LoadedGroup();
  if (t != nullptr && NineGTriadsAllowed(a)) {
    // The first entry equal to 1 is rotated into b[0], which allows the one-term reduction.
    const int* first = std::find(a, a + 9, 1);
    if (first != a + 9) {
      int b[9];
      Rotate(a, static_cast<int>(first - a), b);
      // The reduction needs the other two entries of b[0]'s row to be equal, and likewise those of
      // its column; otherwise value stays 0.
      if (b[1] == b[2] && b[3] == b[6]) {
        // value = 6G(b4 b5 b6 b8 b7 b2) / sqrt(dim b6 · dim b2); a missing record or a zero value
        // leaves 0.
        if (const G6Symbols* g = Find(b[4], b[5], b[6], b[8], b[7], b[2]); g != nullptr && g->value != 0.0)
          value = g->value / (t->Irrep(b[6]).SqrtSpace * t->Irrep(b[2]).SqrtSpace);
        if ((ParityBit(t, b[7]) + ParityBit(t, b[5]) + ParityBit(t, b[6]) + ParityBit(t, b[2])) & 1) value = -value;
      }
    } else {
      // General sum: an x for which any of the three records is missing contributes nothing.
      for (int x = 1; x <= t->NumberRepr; ++x) {
        const G6Symbols* g1 = Find(a[0], a[1], a[2], x, a[3], a[6]);
        const G6Symbols* g2 = Find(a[3], a[4], a[5], a[8], a[2], x);
        const G6Symbols* g3 = Find(a[6], a[7], a[8], a[4], x, a[1]);
        if (g1 != nullptr && g2 != nullptr && g3 != nullptr)
          value += t->Irrep(x).Space * g1->value * g2->value * g3->value;
      }
    }
  }
  if (result != nullptr) *result = value;
  return std::fabs(value) >= 1e-10 ? 1 : 0;
}

int CG6SymbolTable::NineGSymbolExact(const int a[9], CRepresentDouble* result) const {
  CRepresentDouble value;
  const GROUP_TABLE* t = LoadedGroup();
  if (t != nullptr && NineGTriadsAllowed(a)) {
    const int* first = std::find(a, a + 9, 1);
    if (first != a + 9) {
      int b[9];
      Rotate(a, static_cast<int>(first - a), b);
      if (b[1] == b[2] && b[3] == b[6]) {
        if (const G6Symbols* g = Find(b[4], b[5], b[6], b[8], b[7], b[2]); g != nullptr && !g->exactValue.IsZero()) {
          // Set(1, u, u) is the exact 1/sqrt(u), matching the floating-point division by both
          // SqrtSpace values; dimensions 2 and 3 give 1/sqrt(6).
          const int u = t->Irrep(b[6]).Space * t->Irrep(b[2]).Space;
          CRepresentDouble scale;
          scale.Set(1, u, u);
          value = g->exactValue * scale;
        }
        if ((ParityBit(t, b[7]) + ParityBit(t, b[5]) + ParityBit(t, b[6]) + ParityBit(t, b[2])) & 1) value = -value;
      }
    } else {
      std::vector<CRepresentDouble> terms;
      for (int x = 1; x <= t->NumberRepr; ++x) {
        const G6Symbols* g1 = Find(a[0], a[1], a[2], x, a[3], a[6]);
        const G6Symbols* g2 = Find(a[3], a[4], a[5], a[8], a[2], x);
        const G6Symbols* g3 = Find(a[6], a[7], a[8], a[4], x, a[1]);
        if (g1 == nullptr || g2 == nullptr || g3 == nullptr) continue;
        CRepresentDouble term;
        term.Set(t->Irrep(x).Space, 1, 1);
        terms.push_back(term * g1->exactValue * g2->exactValue * g3->exactValue);
      }
      // A return above 1 from SumRepresentList gives a zero result after the message, so the
      // function returns 0.
      if (SumRepresentList(terms, value) > 1) {
        value = CRepresentDouble();
        ShowText("More than one root", MB_OK);
      }
    }
  }
  if (result != nullptr) *result = value;
  return value.IsZero() ? 0 : 1;
}

int GetNineGSymbol(const int in[9], double* result) {
  double value = 0.0;
  const GROUP_TABLE* t = LoadedGroup();
  CG6SymbolTable& table = g_G6Table;
  // m_pInvSqrtSpace is read below, so EnsureInvSqrtSpace must succeed first; when it fails the
  // result is 0.
  if (t != nullptr && NineGTriadsAllowed(in) && table.EnsureInvSqrtSpace()) {
    int a[9];
    // Folding works on a copy, so in stays unchanged, while the triads were checked on the
    // unfolded entries.
    for (int i = 0; i < 9; ++i) a[i] = FoldClosedFormIrrep(in[i]);
    // min_element returns the first of equal smallest entries, and that entry is the one rotated
    // to the front.
    const int position = static_cast<int>(std::min_element(a, a + 9) - a);
    const int smallest = a[position];
    if (!ClosedFormReductionsApply()) {
      for (int x = 1; x <= ClosedFormIrrepCount(); ++x) {
        const int k1[6] = {a[0], a[1], a[2], x, a[3], a[6]};
        const int k2[6] = {a[3], a[4], a[5], a[8], a[2], x};
        const int k3[6] = {a[6], a[7], a[8], a[4], x, a[1]};
        value += t->Irrep(x).Space * table.GetSixG(k1) * table.GetSixG(k2) * table.GetSixG(k3);
      }
    } else if (smallest == 1 || smallest == 2) {
      int b[9];
      Rotate(a, position, b);
      bool possible = false;
      int key[6] = {b[4], b[5], b[6], b[8], b[7], b[2]};
      if (smallest == 1) {
        possible = b[1] == b[2] && b[3] == b[6];
      } else {
        // With 2 in front, the row and column pairs must be mutual conjugates, and the key's first
        // entry is conjugated.
        possible = b[2] == ConjugateIrrep(b[1]) && b[6] == ConjugateIrrep(b[3]);
        key[0] = ConjugateIrrep(b[4]);
      }
      if (possible) {
        const double v = table.GetSixG(key);
        if (v != 0.0) {
          // The reciprocal of sqrt(dim b2 · dim b6) comes from the prebuilt table; the
          // multiplication is skipped when it is exactly 1.
          const double scale = table.m_pInvSqrtSpace[InvSqrtSpaceIndex(b[2], b[6])];
          value = scale == 1.0 ? v : scale * v;
        }
        const int odd = smallest == 1
                            ? (ParityBit(t, b[7]) + ParityBit(t, b[5]) + ParityBit(t, b[6]) + ParityBit(t, b[2])) & 1
                            : (IsOddTriad(b[4], b[7], b[2]) + IsOddTriad(b[4], b[5], b[6])) & 1;
        if (odd) value = -value;
      }
    } else if (t->Code == kGroupTd || t->Code == kGroupOh) {
      // Every folded entry is at least 3 here; if building the cubic table fails, value stays 0.
      if (table.EnsureCubicNineG()) value = table.m_pG9Symbol[static_cast<size_t>(CubicNineGIndex(a))];
    } else {
      value = 0.25;
    }
  }
  if (result != nullptr) *result = value;
  return std::fabs(value) >= 1e-10 ? 1 : 0;
}
