/*
 * Builds, stores, checks, dumps and searches the table of X coefficients for the current point
 * group. Build computes the keys and value slices of each selected mode irrep and pair of powers
 * in parallel through CoupleValues or CoupleValuesExact, joins them in unit order, and sorts the
 * keys by CompareXCoeff. Each key names the range [begin, end) of its values in m_pCoupleR, so
 * only the keys are sorted while the values stay in join order. Serialize writes or reads the
 * counts, powers, group name, mode flag and selection ahead of the records. RecordsSound checks
 * the order and ranges that Find's bisection and the callers' slice reads rely on.
 */
#include "arith/x_coeff_table.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <new>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "arith/table_file_io.h"
#include "platform/address_space.h"
#include "platform/archive.h"
#include "platform/captured_failure.h"
#include "platform/messages.h"

CXCoeffTable g_XTable;

namespace {

constexpr int kErrorFatal = 1;         // "Fatal Error %s\n"
constexpr int kErrorCantAllocate = 3;  // "Can't allocate memory for %s\n"
constexpr int kErrorMessage = 37;      // "%s"

// Smallest archived sizes: a key, and a value (leaf and a float64, or leaf
// and an exact zero).
constexpr uint64_t kKeyBytes = 24;
constexpr uint64_t kMinValueBytes = 12 + 8;

}  // namespace

// Keys are ordered by wordL, wordR, irrep, then k. Build sorts with this order and Find bisects
// with it, so both depend on it.
int CompareXCoeff(const X_COEFF& a, const X_COEFF& b) {
  if (int c = CompareVibWords(a.wordL, b.wordL)) return c;
  if (int c = CompareVibWords(a.wordR, b.wordR)) return c;
  if (a.irrep != b.irrep) return a.irrep < b.irrep ? -1 : 1;
  if (a.k != b.k) return a.k < b.k ? -1 : 1;
  return 0;
}

std::string CXCoeffTable::TablePath(const char* extension) {
  return g_TablesDir + "X_" + RationalInfix() + TableGroupName(g_pCurrentGroup) + extension;
}

// shrink_to_fit releases the memory as well as the elements.
void CXCoeffTable::Clear() {
  m_pCoupleL.clear();
  m_pCoupleL.shrink_to_fit();
  m_pCoupleR.clear();
  m_pCoupleR.shrink_to_fit();
  NumberL = 0;
  NumberR = 0;
}

// Negative counts give empty arrays. A failed allocation clears the key array and returns 0, with
// a message only when the value array fails.
int CXCoeffTable::Allocate() {
  try {
    m_pCoupleL.assign(static_cast<size_t>(std::max(NumberL, 0)), X_COEFF());
  } catch (const std::bad_alloc&) {
    m_pCoupleL.clear();
    return 0;
  }
  try {
    m_pCoupleR.assign(static_cast<size_t>(std::max(NumberR, 0)), X_COEFF_RIGHT());
  } catch (const std::bad_alloc&) {
    m_pCoupleL.clear();
    m_pCoupleR.clear();
    return ReportError(kErrorCantAllocate, "Couple R");
  }
  return 1;
}

int CXCoeffTable::Build(const OneModeWordSource& source) {
  // Free runs first and again on each failure path below.
  Free();
  const GROUP_TABLE* t = GroupForBuild();
  if (t == nullptr) return 0;
  const bool exact = g_bRationalMode != 0;
  if (source.words == nullptr || source.couplings == nullptr)
    return ReportError(kErrorMessage, "No word lists for the X table");
  // Only the first kMaxSelectedIrreps irreps can be selected, and only those whose m_Repr flag is
  // 1 get words and units.
  const int n = std::min<int>(t->NumberRepr, kMaxSelectedIrreps);

  try {
    // The words of each selected mode irrep and power, made once before the
    // parallel loop.
    const int powers = std::max(PowerL, 0) + 1;
    // Words sit at index r * powers + P for r in 1..n, hence n + 1 rows. With PowerL = 2, the
    // words of irrep 1 and power 0 are at index 3.
    std::vector<std::vector<VIB_WORD>> words(static_cast<size_t>((n + 1) * powers));
    auto wordsOf = [&](int r, int P) -> const std::vector<VIB_WORD>& {
      return words[static_cast<size_t>(r * powers + P)];
    };
    struct Unit {
      int r, P1, P2;
    };
    std::vector<Unit> units;
    // Each unit is one (mode irrep r, P1, P2) with both powers in 0..PowerL. All words are made
    // before the parallel loop, so the threads only read them.
    for (int r = 1; r <= n; ++r) {
      if (m_Repr[static_cast<size_t>(r - 1)] != 1) continue;
      for (int P = 0; P <= PowerL; ++P)
        if (!source.words(r, P, words[static_cast<size_t>(r * powers + P)])) return Free(), 0;
      for (int P1 = 0; P1 <= PowerL; ++P1)
        for (int P2 = 0; P2 <= PowerL; ++P2) units.push_back({r, P1, P2});
    }

    // The keys and values of one (mode irrep, P1, P2), the slices relative
    // to its own values; false after a message.
    struct UnitResult {
      std::vector<X_COEFF> keys;
      std::vector<X_COEFF_RIGHT> values;
    };
    auto compute = [&](const Unit& unit, UnitResult& out) {
      const std::vector<VIB_WORD>& W1 = wordsOf(unit.r, unit.P1);
      const std::vector<VIB_WORD>& W2 = wordsOf(unit.r, unit.P2);
      std::vector<VibrationalLeaf> couplings, R;
      std::vector<double> floating;
      std::vector<CRepresentDouble> exactValues;
      // k runs up to the smallest of Max_k, P1 and P2. The result leaves have q' of power P2 - k
      // first and u' of power P1 - k second.
      for (int k = 0; k <= std::min({Max_k, unit.P1, unit.P2}); ++k) {
        if (!source.couplings(unit.r, unit.P2 - k, unit.P1 - k, couplings)) return false;
        for (int g = 1; g <= t->NumberRepr; ++g) {
          R.clear();
          // R keeps only the leaves coupled to g, and values[i] belongs to R[i].
          for (const VibrationalLeaf& leaf : couplings)
            if (leaf.sym == g) R.push_back(leaf);
          for (VIB_WORD u : W1)
            for (VIB_WORD q : W2) {
              const int gu = static_cast<int>(VibWordSym(u)), gq = static_cast<int>(VibWordSym(q));
              // Pairs are skipped when their irreps are outside the group or their product cannot
              // contain g. Pairs with u below q are skipped too, because Find exchanges such pairs
              // into this order.
              if (!t->HasIrrep(gu) || !t->HasIrrep(gq) || !((t->ProductMask(gu, gq) >> (g - 1)) & 1)) continue;
              if (CompareVibWords(u, q) < 0) continue;
              const int ok =
                  exact ? CoupleValuesExact(u, q, g, k, R, exactValues) : CoupleValues(u, q, g, k, R, floating);
              if (!ok) return false;
              X_COEFF key;
              key.wordL = u;
              key.wordR = q;
              key.irrep = g;
              key.k = k;
              // begin and end are offsets into this unit's own values; the join later adds the
              // unit's position in the whole value array.
              key.begin = static_cast<int32_t>(out.values.size());
              for (size_t i = 0; i < R.size(); ++i) {
                // Zero values are not stored, and a key left with no stored value is dropped, so a
                // lookup of such a key fails.
                if (exact ? exactValues[i].IsZero() : floating[i] == 0.0) continue;
                X_COEFF_RIGHT v;
                CopyVibLeaf(v.leaf, R[i]);
                if (exact)
                  v.exactValue = exactValues[i];
                else
                  v.value = floating[i];
                out.values.push_back(std::move(v));
              }
              key.end = static_cast<int32_t>(out.values.size());
              if (key.end > key.begin) out.keys.push_back(key);
            }
        }
      }
      return true;
    };

    // The units are independent: computed on every thread (the largest
    // powers first), then joined in their order with their messages, so
    // that the values and the messages are those of a serial build. After
    // a failure the units after it are not needed.
    std::vector<UnitResult> results(units.size());
    std::vector<std::vector<ScopedMessageCapture::Message>> messages(units.size());
    std::vector<char> done(units.size(), 0);
    std::atomic<int> firstFailure{static_cast<int>(units.size())};
    std::atomic<bool> noMemory{false};
    CapturedFailure failure;
    // Units are visited from the last index down. Since P1 and P2 rise inside each irrep, this
    // puts the largest powers first.
    const int last = static_cast<int>(units.size()) - 1;
    const int threads = ThreadsWithinLimit(omp_get_max_threads());
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int i = last; i >= 0; --i) {
      // A unit is skipped when its index is above the lowest failed index, or after a memory or
      // other exception, because the serial join stops before reaching it.
      if (i > firstFailure.load() || noMemory.load() || failure.Captured()) continue;
      const size_t at = static_cast<size_t>(i);
      ScopedMessageCapture capture;
      try {
        if (compute(units[at], results[at])) {
          done[at] = 1;
        } else {
          // Lowers firstFailure to i unless a lower index has already failed;
          // compare_exchange_weak reloads seen on each failed attempt.
          for (int seen = firstFailure.load(); i < seen && !firstFailure.compare_exchange_weak(seen, i);) {
          }
        }
      } catch (const std::bad_alloc&) {
        noMemory = true;
      } catch (...) {
        failure.Capture();
      }
      // Each unit's messages are kept apart and shown by the join in unit order, whatever order
      // the threads ran in.
      messages[at] = capture.Take();
    }
    // A memory failure is rethrown to the outer handler, which frees the table and reports it.
    if (noMemory.load()) throw std::bad_alloc();
    if (failure.Report()) return Free(), 0;
    std::vector<X_COEFF> keys;
    std::vector<X_COEFF_RIGHT> values;
    for (size_t i = 0; i < units.size(); ++i) {
      ShowMessages(messages[i]);
      // The join stops at the first unit that is not done, after showing its messages, so a
      // failure shows the same messages as a serial run.
      if (!done[i]) return Free(), 0;
      // offset is the number of values already joined. With two earlier units of 4 and 3 values, a
      // key [0, 2) of the third unit becomes [7, 9).
      const int32_t offset = static_cast<int32_t>(values.size());
      for (X_COEFF& key : results[i].keys) {
        key.begin += offset;
        key.end += offset;
        keys.push_back(key);
      }
      std::move(results[i].values.begin(), results[i].values.end(), std::back_inserter(values));
      // Swapping with empty vectors releases each unit's memory as soon as it is joined.
      std::vector<X_COEFF>().swap(results[i].keys);
      std::vector<X_COEFF_RIGHT>().swap(results[i].values);
    }
    // Words are turned into their stored form before sorting, so the keys are ordered in that
    // form.
    for (X_COEFF& key : keys) {
      key.wordL = StoredTableWord(key.wordL);
      key.wordR = StoredTableWord(key.wordR);
    }
    for (X_COEFF_RIGHT& v : values) {
      v.leaf.first = StoredTableWord(v.leaf.first);
      v.leaf.second = StoredTableWord(v.leaf.second);
    }
    // Only the keys are sorted; their begin and end still point into the values in join order.
    std::sort(keys.begin(), keys.end(), [](const X_COEFF& a, const X_COEFF& b) { return CompareXCoeff(a, b) < 0; });
    m_pCoupleL = std::move(keys);
    m_pCoupleR = std::move(values);
    NumberL = static_cast<int32_t>(m_pCoupleL.size());
    NumberR = static_cast<int32_t>(m_pCoupleR.size());
  } catch (const std::bad_alloc&) {
    Free();
    return ReportError(kErrorCantAllocate, "Couple R");
  }
  return 1;
}

int CXCoeffTable::Serialize(Archive& archive) {
  const std::string group = TableGroupName(g_pCurrentGroup);
  int32_t rational = g_bRationalMode ? 1 : 0;
  // Storing writes the header, then every key and every value. Loading reads the same header
  // first.
  if (archive.IsStoring()) {
    archive << NumberL << NumberR << PowerL << PowerR << Max_k;
    archive.WriteString(group);
    archive << rational;
    for (int32_t flag : m_Repr) archive << flag;
    for (X_COEFF& key : m_pCoupleL) key.Serialize(archive);
    for (X_COEFF_RIGHT& value : m_pCoupleR) value.Serialize(archive);
    return 1;
  }
  Clear();
  int32_t numberL = 0, numberR = 0, storedRational = 0;
  archive >> numberL >> numberR >> PowerL >> PowerR >> Max_k;
  const std::string stored = archive.ReadString();
  archive >> storedRational;
  for (int32_t& flag : m_Repr) archive >> flag;
  // A table of another group or another mode is rejected with 0, after the header has been read
  // and the table cleared.
  if (stored != group || storedRational != rational) return 0;
  // The counts go to CheckRecordCounts with the smallest record sizes before any memory is
  // allocated for them.
  CheckRecordCounts(archive, {{numberL, kKeyBytes}, {numberR, kMinValueBytes}});
  NumberL = numberL;
  NumberR = numberR;
  // An allocation failure while loading reaches the caller as std::bad_alloc.
  if (!Allocate()) {
    Clear();
    throw std::bad_alloc();
  }
  for (X_COEFF& key : m_pCoupleL) key.Serialize(archive);
  for (X_COEFF_RIGHT& value : m_pCoupleR) value.Serialize(archive);
  return 1;
}

bool CXCoeffTable::RecordsSound() const {
  // Lookups bisect the keys, and callers read the value slices directly.
  for (size_t i = 0; i < m_pCoupleL.size(); ++i) {
    const X_COEFF& key = m_pCoupleL[i];
    // Each key needs a non-empty slice inside the values and must rank strictly above the key
    // before it, which also excludes duplicate keys.
    if (key.begin < 0 || key.begin >= key.end || key.end > NumberR ||
        (i > 0 && CompareXCoeff(m_pCoupleL[i - 1], key) >= 0))
      return false;
  }
  return true;
}

int CXCoeffTable::WriteDump(const std::string& path) const {
  const std::string target = path.empty() ? TablePath(".dem") : path;
  const bool exact = g_bRationalMode != 0;
  std::string text = FormatString("NumberL=%5d NumberR=%5d PowerL=%5d Max_k=%5d\n", NumberL, NumberR, PowerL, Max_k);
  text += SelectionLine();
  const X_COEFF* group = nullptr;
  for (const X_COEFF& key : m_pCoupleL) {
    // A header line opens when wordL, wordR or irrep change, so keys that differ only in k share
    // one header. Empty keys open none.
    const bool opens =
        group == nullptr || key.wordL != group->wordL || key.wordR != group->wordR || key.irrep != group->irrep;
    if (opens && key.end > key.begin) {
      group = &key;
      text += FormatString("Repr=%3s ", TableIrrepName(static_cast<int>(VibWordModeSym(key.wordL))).c_str());
      text += FormatVibLeaf(2, key.wordL, key.wordR, key.irrep);
    }
    // The slice is clamped to [0, NumberR), so the dump reads only stored values.
    for (int32_t i = std::max(key.begin, 0); i < std::min(key.end, NumberR); ++i) {
      const X_COEFF_RIGHT& v = m_pCoupleR[static_cast<size_t>(i)];
      if (exact)
        v.exactValue.Print(text);
      else
        text += FormatString("%7.3lf", v.value);
      text += FormatVibLeaf(2, v.leaf.first, v.leaf.second, v.leaf.sym);
      text += '\n';
    }
  }
  return WriteTableText(target, text);
}

void CXCoeffTable::FailLookup(const std::string& detail) const {
  // Only the lookup failure for which FirstLookupFailure returns true reports the fatal error.
  if (FirstLookupFailure()) ReportError(kErrorFatal, detail);
}

int CXCoeffTable::Find(VIB_WORD A, VIB_WORD B, int irrep, int k, int& exchanged) const {
  X_COEFF key;
  // Keys store first the word that is not below the other. When A is below B, the lookup is done
  // exchanged and the flag tells the caller.
  exchanged = CompareVibWords(A, B) < 0 ? 1 : 0;
  key.wordL = exchanged ? B : A;
  key.wordR = exchanged ? A : B;
  key.irrep = irrep;
  key.k = k;
  const int powerA = static_cast<int>(VibWordPower(A)), powerB = static_cast<int>(VibWordPower(B));
  // Lookups beyond the powers or the k range the table was built for fail with -1 after a message.
  if (powerA > PowerL || powerB > PowerL || std::min(k, std::max(powerA, powerB)) > Max_k) {
    std::printf("Error your Couple table have only symbol with PowerL=%d Max_k=%d\n", PowerL, Max_k);
    FailLookup(FormatString("COUPLE? %d %d %d %d %d %d", powerA, PowerL, powerB, PowerL, k, Max_k));
    return -1;
  }
  const int mode = static_cast<int>(VibWordModeSym(A));
  // Both words must belong to one mode irrep that the table holds.
  if (mode != static_cast<int>(VibWordModeSym(B)) || !HoldsMode(mode)) {
    std::printf("Error your Couple table don't contain this represantation\n");
    FailLookup("COUPLE REPRESENTATION?");
    return -1;
  }
  // The search covers the first NumberL keys, clamped to the array size.
  const auto end = m_pCoupleL.begin() + std::clamp<int32_t>(NumberL, 0, static_cast<int32_t>(m_pCoupleL.size()));
  const auto it = std::lower_bound(m_pCoupleL.begin(), end, key,
                                   [](const X_COEFF& a, const X_COEFF& b) { return CompareXCoeff(a, b) < 0; });
  // Returns -1 when no key matches; otherwise returns the key's index in m_pCoupleL.
  if (it == end || CompareXCoeff(*it, key) != 0) return -1;
  return static_cast<int>(it - m_pCoupleL.begin());
}
