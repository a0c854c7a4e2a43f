/*
 * Builds, stores, loads and searches the Y table. Build walks the selected mode symmetries, the
 * powers of both factors and every target irrep b, and asks JoinValues for the words of symmetry
 * b. It keeps only the non-zero values of pairs with the first factor not below the second,
 * converts the words to their stored form and sorts. Serialize writes the header, group, flags and
 * records and reads them back in that order. Search puts the factors in table order and bisects;
 * Find and FindRational always read g_YTable and apply the parity sign.
 */
#include "arith/y_coeff_table.h"

#include <algorithm>
#include <new>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "arith/table_file_io.h"
#include "platform/archive.h"
#include "platform/messages.h"

CYCoeffTable g_YTable;

namespace {

constexpr int kErrorFatal = 1;         // "Fatal Error %s\n"
constexpr int kErrorCantAllocate = 3;  // "Can't allocate memory for %s\n"
constexpr int kErrorMessage = 37;      // "%s"

// Smallest archived record: three words and a float64, or three words and
// an exact zero.
constexpr uint64_t kMinRecordBytes = 12 + 8;

// Parity of an irrep of the current group, 0 when there is no group or the irrep is outside it;
// only the oddness of the sum of three of these matters in Search.
int Parity(int irrep) {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return (t != nullptr && t->HasIrrep(irrep)) ? t->Irrep(irrep).Parity : 0;
}

// The strict order used by both the sort in Build and the bisection in Search, so that the two
// agree.
bool RecordLess(const Y_COEFF& a, const Y_COEFF& b) { return CompareYCoeff(a, b) < 0; }

}  // namespace

int CompareYCoeff(const Y_COEFF& a, const Y_COEFF& b) {
  if (int c = CompareVibWords(a.word1, b.word1)) return c;
  if (int c = CompareVibWords(a.word2, b.word2)) return c;
  return CompareVibWords(a.word3, b.word3);
}

std::string CYCoeffTable::TablePath(int yy, const char* extension) {
  return g_TablesDir + (yy ? "YY_" : "Y_") + RationalInfix() + TableGroupName(g_pCurrentGroup) + extension;
}

// Both the records and their memory go, and Number drops to 0 so that Search sees an empty range.
void CYCoeffTable::Clear() {
  m_pJoin.clear();
  m_pJoin.shrink_to_fit();
  Number = 0;
}

// A negative Number sizes the array to zero; when memory runs out the array is left empty, while
// Number keeps its value.
int CYCoeffTable::Allocate() {
  try {
    m_pJoin.assign(static_cast<size_t>(std::max(Number, 0)), Y_COEFF());
  } catch (const std::bad_alloc&) {
    m_pJoin.clear();
    return 0;
  }
  return 1;
}

int CYCoeffTable::Build(const OneModeWordSource& source) {
  Free();
  const GROUP_TABLE* t = GroupForBuild();
  if (t == nullptr) return 0;
  const bool exact = g_bRationalMode != 0;
  if (source.words == nullptr) return ReportError(kErrorMessage, "No word lists for the Y table");
  // m_Repr is read at index r - 1, so the number of mode symmetries looked at is capped at its
  // size.
  const int n = std::min<int>(t->NumberRepr, kMaxSelectedIrreps);

  try {
    std::vector<Y_COEFF> records;
    std::vector<VIB_WORD> W1, W2, W3, F;
    std::vector<double> floating;
    std::vector<CRepresentDouble> exactValues;
    for (int r = 1; r <= n; ++r) {
      if (m_Repr[static_cast<size_t>(r - 1)] != 1) continue;
      for (int P1 = 0; P1 <= PowerL; ++P1) {
        if (!source.words(r, P1, W1)) return Free(), 0;
        for (int P2 = 0; P2 <= PowerL; ++P2) {
          // The joined power is bounded separately; with PowerL 3 and PowerR 4, the pair P1 = 3,
          // P2 = 2 is skipped.
          if (P1 + P2 > PowerR) continue;
          if (!source.words(r, P2, W2) || !source.words(r, P1 + P2, W3)) return Free(), 0;
          // Every irrep of the group is tried as b, not only the selected ones.
          for (int b = 1; b <= t->NumberRepr; ++b) {
            F.clear();
            for (VIB_WORD c : W3)
              if (static_cast<int>(VibWordSym(c)) == b) F.push_back(c);
            if (F.empty()) continue;
            for (size_t i = 0; i < W1.size(); ++i)
              for (size_t j = 0; j < W2.size(); ++j) {
                const VIB_WORD f = W1[i], g = W2[j];
                const int gf = static_cast<int>(VibWordSym(f)), gg = static_cast<int>(VibWordSym(g));
                // Bit b - 1 of the product mask tells whether b occurs in the product of the two
                // factor irreps; for b = 3 bit 2 is tested.
                if (!t->HasIrrep(gf) || !t->HasIrrep(gg) || !((t->ProductMask(gf, gg) >> (b - 1)) & 1)) continue;
                // Only the order with f not below g is stored; Search rebuilds the other with the
                // parity sign.
                if (CompareVibWords(f, g) < 0) continue;
                // The symmetric square of a word has no part of a positive-parity irrep.
                if (P1 == P2 && i == j && t->Irrep(b).Parity > 0) continue;
                // The values come back index-aligned with F, so values[c] belongs to F[c].
                const int ok = exact ? JoinValuesExact(f, g, b, F, exactValues) : JoinValues(f, g, b, F, floating);
                if (!ok) return Free(), 0;
                for (size_t c = 0; c < F.size(); ++c) {
                  // Zero values are not stored; an absent record is how a lookup learns that the
                  // coefficient is zero.
                  if (exact ? exactValues[c].IsZero() : floating[c] == 0.0) continue;
                  Y_COEFF y;
                  y.word1 = f;
                  y.word2 = g;
                  y.word3 = F[c];
                  if (exact)
                    y.exactValue = exactValues[c];
                  else
                    y.value = floating[c];
                  records.push_back(std::move(y));
                }
              }
          }
        }
      }
    }
    // The conversion waits until every JoinValues call is done, and the sort follows it, since the
    // order must be that of the words as they are stored.
    for (Y_COEFF& y : records) {
      y.word1 = StoredTableWord(y.word1);
      y.word2 = StoredTableWord(y.word2);
      y.word3 = StoredTableWord(y.word3);
    }
    std::sort(records.begin(), records.end(), RecordLess);
    m_pJoin = std::move(records);
    Number = static_cast<int32_t>(m_pJoin.size());
  } catch (const std::bad_alloc&) {
    Free();
    return ReportError(kErrorCantAllocate, "Join");
  }
  return 1;
}

// The header order here is the one loading reads back: Number, PowerL, PowerR, the rational flag
// and m_bYY, then the group name and the selection flags.
int CYCoeffTable::Serialize(Archive& archive) {
  const std::string group = TableGroupName(g_pCurrentGroup);
  int32_t rational = g_bRationalMode ? 1 : 0;
  if (archive.IsStoring()) {
    archive << Number << PowerL << PowerR << rational << m_bYY;
    archive.WriteString(group);
    for (int32_t flag : m_Repr) archive << flag;
    for (Y_COEFF& y : m_pJoin) y.Serialize(archive);
    return 1;
  }
  Clear();
  int32_t number = 0, storedRational = 0;
  archive >> number >> PowerL >> PowerR >> storedRational >> m_bYY;
  const std::string stored = archive.ReadString();
  for (int32_t& flag : m_Repr) archive >> flag;
  // A table of another group or of the other number form is refused with 0; the header fields and
  // selection flags already read stay in the holder.
  if (stored != group || storedRational != rational) return 0;
  // The stored count and the smallest record size are checked against the archive before Allocate
  // sizes the array from that count.
  CheckRecordCounts(archive, {{number, kMinRecordBytes}});
  Number = number;
  // A failed allocation while loading is thrown as bad_alloc, not returned as 0.
  if (!Allocate()) {
    Clear();
    throw std::bad_alloc();
  }
  for (Y_COEFF& y : m_pJoin) y.Serialize(archive);
  return 1;
}

// Strictly ascending means no two records share (word1, word2, word3), so the bisection finds at
// most one.
bool CYCoeffTable::RecordsSound() const { return StrictlyAscending(m_pJoin, CompareYCoeff); }

int CYCoeffTable::WriteDump(const std::string& path) const {
  const std::string target = path.empty() ? TablePath(m_bYY, ".dem") : path;
  const bool exact = g_bRationalMode != 0;
  std::string text = FormatString("Number=%5d PowerL=%5d PowerR=%5d\n", Number, PowerL, PowerR);
  text += SelectionLine();
  for (const Y_COEFF& y : m_pJoin) {
    text += FormatString("Repr=%s ", TableIrrepName(static_cast<int>(VibWordModeSym(y.word1))).c_str());
    text += FormatVibLeaf(2, y.word1, y.word2, static_cast<int>(VibWordSym(y.word3)));
    if (exact)
      y.exactValue.Print(text);
    else
      text += FormatString("%7.3lf ", y.value);
    text += FormatVibWord(y.word3, 2);
    text += '\n';
  }
  return WriteTableText(target, text);
}

// Only the first failing lookup shows its message; later ones fail silently.
void CYCoeffTable::FailLookup(const std::string& detail) const {
  if (FirstLookupFailure()) ShowText(detail, MB_OK | MB_ICONHAND);
}

// The factors are put in table order first; Search(g, f, c) with g below f looks up the record (f,
// g, c).
const Y_COEFF* CYCoeffTable::Search(VIB_WORD A, VIB_WORD B, VIB_WORD Z, bool& negate) const {
  negate = false;
  const bool exchanged = CompareVibWords(A, B) < 0;
  Y_COEFF key;
  key.word1 = exchanged ? B : A;
  key.word2 = exchanged ? A : B;
  key.word3 = Z;
  // PowerL bounds each factor and PowerR the joined word; a lookup beyond them is a failure, not a
  // zero.
  if (static_cast<int>(VibWordPower(key.word1)) > PowerL || static_cast<int>(VibWordPower(key.word2)) > PowerL ||
      static_cast<int>(VibWordPower(Z)) > PowerR) {
    FailLookup(FormatString("Error: Your table have only Join symbol with PowerL=%d PowerR=%d\n", PowerL, PowerR));
    return nullptr;
  }
  const int mode = static_cast<int>(VibWordModeSym(Z));
  if (static_cast<int>(VibWordModeSym(A)) != mode || static_cast<int>(VibWordModeSym(B)) != mode || !HoldsMode(mode)) {
    FailLookup(FormatString(ErrorMessageText(kErrorFatal), "Y REPRESENTATIONS?"));
    return nullptr;
  }
  // The searched range ends at Number or at the array's size, whichever is smaller, and is empty
  // for a negative Number.
  const auto end = m_pJoin.begin() + std::clamp<int32_t>(Number, 0, static_cast<int32_t>(m_pJoin.size()));
  const auto it = std::lower_bound(m_pJoin.begin(), end, key, RecordLess);
  // A key inside the bounds that is absent gives null without a message: the coefficient is zero.
  if (it == end || CompareYCoeff(*it, key) != 0) return nullptr;
  const int paritySum = Parity(static_cast<int>(VibWordSym(A))) + Parity(static_cast<int>(VibWordSym(Z))) +
                        Parity(static_cast<int>(VibWordSym(B)));
  // The value changes sign only when the factors were exchanged and the parities add up to an odd
  // number; parities 1, 0 and 0 negate it, 1, 1 and 0 do not.
  negate = exchanged && (paritySum & 1);
  return &*it;
}

// Static, so it always reads g_YTable, whatever holder it is called through; out stays 0 when the
// record is missing.
int CYCoeffTable::Find(VIB_WORD A, VIB_WORD B, VIB_WORD Z, double& out) {
  out = 0.0;
  bool negate = false;
  const Y_COEFF* y = g_YTable.Search(A, B, Z, negate);
  if (y == nullptr) return 0;
  out = negate ? -y->value : y->value;
  return 1;
}

// Reads exactValue, which Build fills only in exact mode and which stays zero in a table built in
// floating point.
int CYCoeffTable::FindRational(VIB_WORD A, VIB_WORD B, VIB_WORD Z, CRepresentDouble& out) {
  out = CRepresentDouble();
  bool negate = false;
  const Y_COEFF* y = g_YTable.Search(A, B, Z, negate);
  if (y == nullptr) return 0;
  out = negate ? -y->exactValue : y->exactValue;
  return 1;
}
