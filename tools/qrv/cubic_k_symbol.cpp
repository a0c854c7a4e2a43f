/*
 * Computes cubic K symbols by contracting three stored functions with rows of 3j symbols.
 * CubicKSymbol searches the component triples for the first non-zero coupling coefficient, has
 * CubicKSymbolSum contract that triple, and divides by the coefficient. The sum fetches its 3j
 * rows through a per-thread cache keyed on the momentum triple.
 */
#include "tools/qrv/cubic_k_symbol.h"

#include <cstdlib>
#include <vector>

#include "tools/qrv/cubic_coupling.h"
#include "tools/qrv/three_j_vector.h"

namespace {

// The 3j rows of one (J1, J2, J3), computed for each m3 when first needed.
struct ThreeJRowCache {
  int j1 = -1, j2 = -1, j3 = -1;
  std::vector<ThreeJRow> rows;  // index m3 + j3
  std::vector<char> ready;

  // The returned reference stays valid until a call with another triple reassigns rows.
  const ThreeJRow& Row(int a, int b, int c, int m3) {
    if (a != j1 || b != j2 || c != j3) {
      j1 = a;
      j2 = b;
      j3 = c;
      rows.assign(static_cast<size_t>(2 * c + 1), ThreeJRow{});
      ready.assign(static_cast<size_t>(2 * c + 1), 0);
    }
    const size_t i = static_cast<size_t>(m3 + c);
    if (!ready[i]) {
      rows[i] = ThreeJRowOverM1(a, b, c, m3);
      ready[i] = 1;
    }
    return rows[i];
  }
};

// thread_local gives each calling thread its own cache, so concurrent callers never share rows.
thread_local ThreeJRowCache t_cache;

bool InsideStore(const CubicFunctionStore& store, const int J[3], const int N[3], const int G[3]) {
  // Multiplicity returns 0 for a J beyond Jmax or a G outside 1..5, so the N check also rejects
  // those.
  for (int k = 0; k < 3; ++k)
    if (N[k] < 0 || N[k] >= store.Multiplicity(J[k], G[k])) return false;
  return J[2] >= std::abs(J[0] - J[1]) && J[2] <= J[0] + J[1];
}

}  // namespace

bool CubicKSymbolSum(const CubicFunctionStore& store, const int J[3], const int N[3], const int G[3], const int s[3],
                     CubicKSymbolResult& result) {
  result = {};
  if (!InsideStore(store, J, N, G)) return false;
  const CubicFunction* f1 = store.Function(J[0], G[0], N[0], s[0]);
  const CubicFunction* f2 = store.Function(J[1], G[1], N[1], s[1]);
  const CubicFunction* f3 = store.Function(J[2], G[2], N[2], s[2]);
  if (!f1 || !f2 || !f3) return false;
  double sum = 0.0;
  for (const auto& [m3, r3] : f3->terms) {
    const ThreeJRow& row = t_cache.Row(J[0], J[1], J[2], m3);
    const int rowSize = static_cast<int>(row.values.size());
    for (const auto& [m1, r1] : f1->terms) {
      // m1 + m2 + m3 = 0 fixes m2, so only the non-zero terms of f1 and f3 are looped. An m1
      // outside the row has no 3j value and is skipped.
      const int m2 = -m1 - m3;
      const int k = m1 - row.firstM1;
      if (m2 < -J[1] || m2 > J[1] || k < 0 || k >= rowSize) continue;
      const double r2 = f2->r[static_cast<size_t>(m2 + J[1])];
      if (r2 != 0.0) sum += r1 * r2 * r3 * row.values[static_cast<size_t>(k)];
    }
  }
  const int phase = f1->p + f2->p + f3->p;
  // The factor is i^P with P in 0..3. Since i^2 = -1 and i^3 = -i, P = 3 gives -sum with im 1.
  result.value = phase >= 2 ? -sum : sum;
  result.im = phase & 1;
  return true;
}

bool CubicKSymbol(const CubicFunctionStore& store, const int J[3], const int N[3], const int G[3],
                  CubicKSymbolResult& result) {
  result = {};
  if (!InsideStore(store, J, N, G)) return false;
  int s[3];
  for (s[0] = 1; s[0] <= CubicDimension(G[0]); ++s[0])
    for (s[1] = 1; s[1] <= CubicDimension(G[1]); ++s[1])
      for (s[2] = 1; s[2] <= CubicDimension(G[2]); ++s[2]) {
        const double F = CubicThreeGamma(G, s);
        if (F == 0.0) continue;
        if (!CubicKSymbolSum(store, J, N, G, s, result)) return false;
        result.value /= F;
        // Functions of the real type make S real for an even J1 + J2 + J3
        // and imaginary for an odd one: the other kind is rounding noise.
        if (result.value == 0.0 || ((result.im ^ (J[0] + J[1] + J[2])) & 1)) result = {};
        return true;
      }
  return true;
}
