/*
 * Reads what a K, Y or X table file covers from the first fields of its archive header, then
 * compares, merges and prints such coverings. Each reader goes through ReadHeader, which turns a
 * file that cannot be opened, an ArchiveException or a bad_alloc into false. A reader copies into
 * `out` only after its whole header has been read and checked, so a failed read leaves `out`
 * untouched. Covers and Union work field by field: limits by >= and std::max, irrep selections as
 * 0/1 flags per slot. DescribeCoverage and ParticularParameters print the same values, once for a
 * user and once in the form the Build Particular parsers read.
 */
#include "operators/table_coverage.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/regular_file.h"

namespace {

// Lets the unique_ptr close the stream on every way out of ReadHeader, including both catch paths.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Runs `read` on an archive of the file at `path`; false when the file
// cannot be opened or the header is cut short.
template <class Read>
bool ReadHeader(const std::string& path, Read read) {
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFileStream(path));
  if (!file) return false;
  // The archive lives inside the try and `file` outside it, so the archive is destroyed before the
  // stream is closed.
  try {
    Archive archive(file.get(), Archive::Mode::Load);
    return read(archive);
  } catch (const ArchiveException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Reads exactly kMaxSelectedIrreps words and turns each into a plain flag: a stored 5 becomes 1,
// while 0 or -2 becomes 0. Always returns true, because a short read throws instead.
bool ReadSelection(Archive& archive, std::array<int32_t, kMaxSelectedIrreps>& repr) {
  for (int32_t& flag : repr) {
    archive >> flag;
    flag = flag > 0 ? 1 : 0;
  }
  return true;
}

// Only slots the request selects are checked. A table selecting 1|3 covers a request for 3 but not
// one for 2.
bool CoversSelection(const std::array<int32_t, kMaxSelectedIrreps>& table,
                     const std::array<int32_t, kMaxSelectedIrreps>& wanted) {
  for (size_t i = 0; i < table.size(); ++i)
    if (wanted[i] > 0 && table[i] <= 0) return false;
  return true;
}

std::array<int32_t, kMaxSelectedIrreps> UnionSelection(const std::array<int32_t, kMaxSelectedIrreps>& a,
                                                       const std::array<int32_t, kMaxSelectedIrreps>& b) {
  std::array<int32_t, kMaxSelectedIrreps> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] > 0 || b[i] > 0 ? 1 : 0;
  return out;
}

// "1|3|5": the selected irreps; "none" when there is none.
std::string SelectionText(const std::array<int32_t, kMaxSelectedIrreps>& repr) {
  std::string text;
  // Slot i stands for irrep i + 1, and '|' goes only before the second and later numbers: flags
  // {1, 0, 1} give "1|3".
  for (size_t i = 0; i < repr.size(); ++i)
    if (repr[i] > 0) text += (text.empty() ? "" : "|") + std::to_string(i + 1);
  return text;
}

}  // namespace

// The header starts with a count and then the five limits in this order. The count is kept only to
// reject a file whose count is negative.
bool ReadKTableCoverage(const std::string& path, KTableRequest& out) {
  return ReadHeader(path, [&](Archive& archive) {
    int32_t count = 0;
    KTableRequest k;
    archive >> count >> k.J_Ham >> k.J_Commut >> k.J_Matr >> k.J_Dip >> k.J_Raman;
    if (count < 0) return false;
    out = k;
    return true;
  });
}

// The number, rational flag, yy and the string are read only to reach the selection. Of these,
// only a negative number rejects the file.
bool ReadYTableCoverage(const std::string& path, YTableRequest& out) {
  return ReadHeader(path, [&](Archive& archive) {
    int32_t number = 0, rational = 0, yy = 0;
    YTableRequest y;
    archive >> number >> y.powerLeft >> y.powerRight >> rational >> yy;
    archive.ReadString();
    if (number < 0 || !ReadSelection(archive, y.repr)) return false;
    out = y;
    return true;
  });
}

// X headers put maxK before the string and the rational flag after it, unlike the Y layout. A
// negative count on either side rejects the file.
bool ReadXTableCoverage(const std::string& path, XTableRequest& out) {
  return ReadHeader(path, [&](Archive& archive) {
    int32_t numberL = 0, numberR = 0, rational = 0;
    XTableRequest x;
    archive >> numberL >> numberR >> x.powerLeft >> x.powerRight >> x.maxK;
    archive.ReadString();
    archive >> rational;
    if (numberL < 0 || numberR < 0 || !ReadSelection(archive, x.repr)) return false;
    out = x;
    return true;
  });
}

// For example, a table with limits 8|8|25|25|0 covers a request for 4|4|20|21|0 but not one for
// 4|4|20|21|1.
bool Covers(const KTableRequest& table, const KTableRequest& wanted) {
  return table.J_Ham >= wanted.J_Ham && table.J_Commut >= wanted.J_Commut && table.J_Matr >= wanted.J_Matr &&
         table.J_Dip >= wanted.J_Dip && table.J_Raman >= wanted.J_Raman;
}

bool Covers(const YTableRequest& table, const YTableRequest& wanted) {
  return table.powerLeft >= wanted.powerLeft && table.powerRight >= wanted.powerRight &&
         CoversSelection(table.repr, wanted.repr);
}

bool Covers(const XTableRequest& table, const XTableRequest& wanted) {
  return table.powerLeft >= wanted.powerLeft && table.powerRight >= wanted.powerRight && table.maxK >= wanted.maxK &&
         CoversSelection(table.repr, wanted.repr);
}

// For example, 8|8|25|25|0 and 10|4|20|30|0 give 10|8|25|30|0, which covers both.
KTableRequest Union(const KTableRequest& a, const KTableRequest& b) {
  KTableRequest k;
  k.J_Ham = std::max(a.J_Ham, b.J_Ham);
  k.J_Commut = std::max(a.J_Commut, b.J_Commut);
  k.J_Matr = std::max(a.J_Matr, b.J_Matr);
  k.J_Dip = std::max(a.J_Dip, b.J_Dip);
  k.J_Raman = std::max(a.J_Raman, b.J_Raman);
  return k;
}

// Powers take the larger value and selection flags are ORed: "7 7 1|3" and "8 6 2" give "8 7
// 1|2|3".
YTableRequest Union(const YTableRequest& a, const YTableRequest& b) {
  YTableRequest y;
  y.powerLeft = std::max(a.powerLeft, b.powerLeft);
  y.powerRight = std::max(a.powerRight, b.powerRight);
  y.repr = UnionSelection(a.repr, b.repr);
  return y;
}

XTableRequest Union(const XTableRequest& a, const XTableRequest& b) {
  XTableRequest x;
  x.powerLeft = std::max(a.powerLeft, b.powerLeft);
  x.powerRight = std::max(a.powerRight, b.powerRight);
  x.maxK = std::max(a.maxK, b.maxK);
  x.repr = UnionSelection(a.repr, b.repr);
  return x;
}

std::string DescribeCoverage(const KTableRequest& k) {
  return FormatString("J_Ham %d, J_Commut %d, J_Matr %d, J_Dip %d, J_Raman %d", k.J_Ham, k.J_Commut, k.J_Matr, k.J_Dip,
                      k.J_Raman);
}

std::string DescribeCoverage(const YTableRequest& y) {
  return FormatString("PowerLeft %d, PowerRight %d, irreps %s", y.powerLeft, y.powerRight,
                      SelectionText(y.repr).c_str());
}

std::string DescribeCoverage(const XTableRequest& x) {
  return FormatString("PowerLeft %d, PowerRight %d, kMax %d, irreps %s", x.powerLeft, x.powerRight, x.maxK,
                      SelectionText(x.repr).c_str());
}

std::string ParticularParameters(const KTableRequest& k) {
  return FormatString("%d|%d|%d|%d|%d", k.J_Ham, k.J_Commut, k.J_Matr, k.J_Dip, k.J_Raman);
}

// Powers are separated by blanks and irreps by '|', the shape ParseYTableParameters reads: powers
// 8 and 8 with irreps 1 and 3 give "8 8 1|3".
std::string ParticularParameters(const YTableRequest& y) {
  return FormatString("%d %d %s", y.powerLeft, y.powerRight, SelectionText(y.repr).c_str());
}

std::string ParticularParameters(const XTableRequest& x) {
  return FormatString("%d %d %d %s", x.powerLeft, x.powerRight, x.maxK, SelectionText(x.repr).c_str());
}
