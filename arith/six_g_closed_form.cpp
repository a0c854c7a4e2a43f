/*
 * Evaluates the closed-form 6G symbols of the current group. A reciprocal table of 1/(SqrtSpace a
 * × SqrtSpace b) is filled once, under a lock. CurrentGroupView hands the live group and that
 * table to the kernel's SixG template. BuildSixGCache evaluates every sextet into a dense n^6
 * cache. All entry points need a loaded group, and Td and Oh also need the cubic 9G table.
 */
#include "arith/six_g_closed_form.h"

#include <algorithm>
#include <new>

#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/point_group_coupling.h"
#include "arith/six_g_closed_form_kernel.h"

namespace {

const GROUP_TABLE* LoadedGroup() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return (t != nullptr && t->Loaded > 0) ? t : nullptr;
}

// The current group, read live, with the holder's reciprocal table.
class CurrentGroupView {
 public:
  CurrentGroupView(const GROUP_TABLE* t, const double* inv) : t_(t), inv_(inv) {}
  // Bit c-1 of the product mask marks irrep c in a × b; c = 3 tests bit 2.
  bool Allowed(int a, int b, int c) const {
    return t_->HasIrrep(a) && t_->HasIrrep(b) && t_->HasIrrep(c) && (t_->ProductMask(a, b) >> (c - 1) & 1) != 0;
  }
  int Fold(int x) const { return FoldClosedFormIrrep(x); }
  int Parity(int x) const { return t_->HasIrrep(x) ? (t_->Irrep(x).Parity & 1) : 0; }
  int OddTriad(int x, int y, int z) const { return IsOddTriad(x, y, z); }
  double Inv(int a, int b) const {
    // Indices outside 1..5 give 0 instead of reading the table.
    return (a >= 1 && a <= 5 && b >= 1 && b <= 5) ? inv_[InvSqrtSpaceIndex(a, b)] : 0.0;
  }
  bool Cubic() const { return t_->Code == kGroupTd || t_->Code == kGroupOh; }

 private:
  const GROUP_TABLE* t_;
  const double* inv_;
};

}  // namespace

int FoldClosedFormIrrep(int irrep) {
  const GROUP_TABLE* t = g_pCurrentGroup;
  if (t == nullptr) return irrep;
  // Oh irrep 7 folds to 2, and D3h irrep 5 folds to 2.
  if (t->Code == kGroupOh && irrep > 5) return irrep - 5;
  if (t->Code == kGroupD3h && irrep > 3) return irrep - 3;
  return irrep;
}

int ClosedFormIrrepCount() {
  const GROUP_TABLE* t = LoadedGroup();
  if (t == nullptr) return 0;
  if (t->Code == kGroupD3h) return 3;
  return std::min(t->NumberRepr, 5);
}

bool ClosedFormReductionsApply() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return t == nullptr || t->Code != kGroupC2v;
}

bool CG6SymbolTable::EnsureInvSqrtSpace() {
  // Double-checked: the acquire load skips the lock once the table is published, and the recheck
  // under the lock keeps a second thread from refilling it.
  if (m_invSqrtReady.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  if (m_invSqrtReady.load(std::memory_order_relaxed)) return true;
  const GROUP_TABLE* t = LoadedGroup();
  // Without a loaded group the flag stays false, so a later call tries again.
  if (t == nullptr) return false;
  try {
    m_pInvSqrtSpace.assign(kInvSqrtSpaceSize, 0.0);
  } catch (const std::bad_alloc&) {
    // After a failed allocation the flag stays unset and the vector is left empty.
    m_pInvSqrtSpace.clear();
    return false;
  }
  // Entries for irreps past min(n, 5) stay 0.
  const int m = std::min(t->NumberRepr, 5);
  for (int a = 1; a <= m; ++a)
    for (int b = 1; b <= m; ++b)
      m_pInvSqrtSpace[InvSqrtSpaceIndex(a, b)] = 1.0 / (t->Irrep(a).SqrtSpace * t->Irrep(b).SqrtSpace);
  m_invSqrtReady.store(true, std::memory_order_release);
  return true;
}

double CG6SymbolTable::GetSixG(const int s[6]) {
  const GROUP_TABLE* t = LoadedGroup();
  if (t == nullptr || !EnsureInvSqrtSpace()) return 0.0;
  return six_g_closed_form::SixG(CurrentGroupView(t, m_pInvSqrtSpace.data()), s);
}

int CG6SymbolTable::BuildClosedFormTables() {
  const GROUP_TABLE* t = LoadedGroup();
  if (t == nullptr || !EnsureInvSqrtSpace()) return 0;
  if ((t->Code == kGroupTd || t->Code == kGroupOh) && !EnsureCubicNineG()) return 0;
  return 1;
}

int CG6SymbolTable::BuildSixGCache() {
  if (!BuildClosedFormTables()) return 0;
  if (!m_pG6Cache.empty()) return 1;
  const int n = g_pCurrentGroup->NumberRepr;
  // Only groups of at most five irreps get a cache: 5^6 = 15625 entries, or 729 for n = 3.
  if (n > 5) return 0;
  size_t size = 1;
  for (int i = 0; i < 6; ++i) size *= static_cast<size_t>(n);
  std::vector<double> cache;
  try {
    cache.assign(size, 0.0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  int G[6];
  for (G[0] = 1; G[0] <= n; ++G[0])
    for (G[1] = 1; G[1] <= n; ++G[1])
      for (G[2] = 1; G[2] <= n; ++G[2])
        for (G[3] = 1; G[3] <= n; ++G[3])
          for (G[4] = 1; G[4] <= n; ++G[4])
            for (G[5] = 1; G[5] <= n; ++G[5]) cache[static_cast<size_t>(SixGCacheIndex(G, n))] = GetSixG(G);
  // The cache becomes visible only once every sextet is filled, so a failed allocation leaves the
  // member empty.
  m_pG6Cache = std::move(cache);
  return 1;
}
