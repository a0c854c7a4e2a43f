/*
 * Formats and orders packed level labels: the symmetry field becomes an irrep name through the
 * current group table, labels are written in fixed-width columns to a stream or a string, and
 * comparators order them by P, J, C, then N for qsort and bsearch.
 */
#include "levels/level_label.h"

#include <cstring>

#include "arith/group_table.h"
#include "platform/fixed_format.h"
#include "platform/messages.h"

void CopyLevelLabel(LevelLabel& destination, const LevelLabel& source) {
  destination.Set(source.P(), source.J(), static_cast<int>(source.C()), static_cast<int>(source.N()));
}

const char* LevelSymmetryName(int C) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || !group->HasIrrep(C) || static_cast<size_t>(C) > group->r.size()) return "?";
  return group->Irrep(C).Name;
}

std::string TrimmedSymmetryName(int C) {
  std::string name = LevelSymmetryName(C);
  // When the name is all blanks, find_last_not_of gives npos, npos + 1 wraps to 0, and the whole
  // name is erased to an empty string.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

namespace {

void Output(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream ? stream : stdout); }

// Compares as long long and returns only -1, 0 or 1, so CompareFirstInt never subtracts two int32
// values that could overflow.
int Difference(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

void PrintLevelLabel(std::FILE* stream, int P, int J, int C, int N) {
  Output(stream, FormatString("%2d %2d %3s %3d", P, J, LevelSymmetryName(C), N));
}

void AppendLevelLabel(std::string& out, const LevelLabel& label) {
  fixedformat::Append(out, "%2d %2d %3s %3u", label.P(), label.J(), LevelSymmetryName(static_cast<int>(label.C())),
                      label.N());
}

const std::string& FormatLevelLabel(const LevelLabel& label, std::string& out) {
  out.clear();
  AppendLevelLabel(out, label);
  return out;
}

void PrintLevelLine(std::FILE* stream, int index, int P, int J, int C, int N, double energy) {
  Output(stream, FormatString("%5d %2d %2d %3s %4d %11.5lf", index, P, J, LevelSymmetryName(C), N, energy));
}

int CompareLabelsPJC(const LevelLabel& a, const LevelLabel& b) {
  // The field ranges keep each difference small (P at most 31 apart, J 2047, N 4095), so none of
  // these subtractions overflows.
  if (a.P() != b.P()) return a.P() - b.P();
  if (a.J() != b.J()) return a.J() - b.J();
  return static_cast<int>(a.C()) - static_cast<int>(b.C());
}

int CompareLevelLabels(const LevelLabel& a, const LevelLabel& b) {
  if (int d = CompareLabelsPJC(a, b)) return d;
  return static_cast<int>(a.N()) - static_cast<int>(b.N());
}

int CompareLevelLabels(const void* a, const void* b) {
  LevelLabel x, y;
  // Copying the bytes lets the pointer be to any record that starts with a label, whatever its
  // alignment.
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return CompareLevelLabels(x, y);
}

int CompareLabelsPJC(const void* a, const void* b) {
  LevelLabel x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return CompareLabelsPJC(x, y);
}

int CompareFirstInt(const void* a, const void* b) {
  std::int32_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return Difference(x, y);
}
