/*
 * Three-way comparators for observed lines, all built on one helper that yields -1, 0 or 1 per
 * key; SortLines turns any of them into a strict "less than" for a stable sort.
 */
#include "fit/identification_order.h"

#include <algorithm>

namespace {

// Compares rather than subtracts, so the result is only ever -1, 0 or 1; e.g. Order(3, 7) gives
// -1.
int Order(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

int ComparePJC(const LevelLabel& a, const LevelLabel& b) {
  if (int d = Order(a.P(), b.P())) return d;
  if (int d = Order(a.J(), b.J())) return d;
  return Order(a.C(), b.C());
}

// Ties on P, J and C fall through to N, so two labels are equal only when all four keys match.
int CompareLabel(const LevelLabel& a, const LevelLabel& b) {
  if (int d = ComparePJC(a, b)) return d;
  return Order(a.N(), b.N());
}

}  // namespace

int CompareIdentificationsByBlock(const CIdentification& a, const CIdentification& b) {
  if (int d = ComparePJC(a.m_upper, b.m_upper)) return d;
  if (int d = ComparePJC(a.m_lower, b.m_lower)) return d;
  if (int d = Order(a.m_upper.N(), b.m_upper.N())) return d;
  return Order(a.m_lower.N(), b.m_lower.N());
}

int CompareIdentificationsLowerFirst(const CIdentification& a, const CIdentification& b) {
  if (int d = CompareLabel(a.m_lower, b.m_lower)) return d;
  return CompareLabel(a.m_upper, b.m_upper);
}

int CompareUpperLabels(const CIdentification& a, const CIdentification& b) {
  return CompareLabel(a.m_upper, b.m_upper);
}

// Only a negative result puts a first, so lines that compare 0 keep their input order.
void SortLines(std::vector<CIdentification>& lines, int (*compare)(const CIdentification&, const CIdentification&)) {
  std::stable_sort(lines.begin(), lines.end(),
                   [compare](const CIdentification& a, const CIdentification& b) { return compare(a, b) < 0; });
}
