/*
 * Reads the binary group table into a local GROUP_DATA and moves it into the target only once
 * every section has been read and checked, so a failed read leaves the target unchanged. The
 * accessors take 1-based representation indices and return a placeholder for indices out of range.
 * LoadedGroup holds the single process-wide group that ParseSymmetryName matches against, and
 * FreeGroup resets it to its default so that ReadGroupFile accepts a new file.
 */
#include "tools/partools/parlib/group_data.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/number_fields.h"
#include "tools/partools/parlib/read_file.h"

namespace parlib {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// True only when all `count` 4-byte values arrived; a count of 0 is true.
bool ReadInt32s(std::FILE* f, void* out, std::size_t count) { return std::fread(out, 4, count, f) == count; }

// A group name goes into a file name: letters and digits only, and it must
// fit the four-byte name field.
bool IsPlainGroupName(const std::string& name) {
  if (name.empty() || name.size() > 3) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string GROUP_DATA::ReprName(int32_t r) const {
  if (!ValidRepr(r)) return "?";
  const char* name = representations[r - 1].name;
  // strnlen keeps the copy inside the 4-byte field even when it holds no terminating null.
  return std::string(name, strnlen(name, 4));
}

// A representation out of range gives dimension 0, as Parity below gives parity 0.
int32_t GROUP_DATA::Dimension(int32_t r) const { return ValidRepr(r) ? representations[r - 1].dimension : 0; }

int32_t GROUP_DATA::Parity(int32_t r) const { return ValidRepr(r) ? representations[r - 1].parity : 0; }

GROUP_DATA& LoadedGroup() {
  // A function-local static, built on first use and shared by every caller.
  static GROUP_DATA group;
  return group;
}

std::string CanonicalGroupName(const std::string& name) {
  static const char* const known[] = {"C3v", "Td", "Oh", "D3h", "C2v", "A1g"};
  for (const char* k : known)
    if (strcasecmp(k, name.c_str()) == 0) return k;
  return name;
}

int ReadGroupFile(GROUP_DATA& group, const std::string& directory, const std::string& name) {
  if (group.loaded) {
    std::printf("Reloading impossible\n");
    return 0;
  }
  std::string canonical = CanonicalGroupName(name);
  // The directory is joined with no separator added: "tables/" and "td" give "tables/GroupTd.tbl".
  std::string path = directory + "Group" + canonical + ".tbl";
  // The check runs on the canonical spelling, so a name with a slash or more than three characters
  // is refused before any file is opened.
  if (!IsPlainGroupName(canonical)) {
    std::printf("Wrong group name '%s'\n", numberfields::Excerpt(name).c_str());
    return 0;
  }
  // The closer runs on every return below, including the failures.
  std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(path));
  if (!file) {
    // A file that is there but cannot be read says why.
    if (const int error = errno; error != ENOENT)
      std::printf("%s\n", CantOpenLine(path, error).c_str());
    else
      std::printf("File %s not found\n", path.c_str());
    return 0;
  }
  std::FILE* f = file.get();
  GROUP_DATA g;
  char raw_name[4];
  int32_t head[4];
  // The header is the 4-byte group name followed by four int32 values.
  bool ok = std::fread(raw_name, 1, 4, f) == 4 && ReadInt32s(f, head, 4);
  if (ok) {
    g.name.assign(raw_name, strnlen(raw_name, 4));
    g.NumberOfGroup = head[0];
    g.NumberRepr = head[1];
    g.NumberOperatDipMom = head[2];
    g.ReprOperatDipMomLaborat = head[3];
    // Representation indices must fit the 4-bit fields of operators and words.
    ok = g.NumberRepr >= 1 && g.NumberRepr <= 15 && g.NumberOperatDipMom >= 0 && g.NumberOperatDipMom <= 64;
  }
  if (ok) {
    g.representations.resize(g.NumberRepr);
    g.dipoleOperators.resize(g.NumberOperatDipMom);
    g.dipoleRepresentations.resize(g.NumberOperatDipMom);
    // The sections follow in this order: NumberRepr 64-byte records, the dipole words, their
    // representations, then the NumberRepr by NumberRepr product masks. They are copied as raw
    // memory, so the file must match REPR_DATA's layout and the host byte order.
    g.products.resize(std::size_t(g.NumberRepr) * g.NumberRepr);
    ok = std::fread(g.representations.data(), sizeof(REPR_DATA), g.NumberRepr, f) == std::size_t(g.NumberRepr) &&
         ReadInt32s(f, g.dipoleOperators.data(), g.NumberOperatDipMom) &&
         ReadInt32s(f, g.dipoleRepresentations.data(), g.NumberOperatDipMom) &&
         ReadInt32s(f, g.products.data(), g.products.size());
  }
  if (ok) {
    // Each name must be non-empty and end within its field, which ReprName and the strlen below
    // rely on.
    for (const REPR_DATA& r : g.representations) ok = ok && strnlen(r.name, 4) < 4 && r.name[0] != '\0';
  }
  if (!ok) {
    std::printf("Corrupted group file %s\n", path.c_str());
    return 0;
  }
  // The width comes from the first representation alone, trailing blanks included: a name "A1 "
  // gives 3.
  g.nameWidth = int32_t(std::strlen(g.representations[0].name));
  g.loaded = 1;
  // The target is replaced only here, after every check passed.
  group = std::move(g);
  return 1;
}

void PrintGroup(std::FILE* file, const GROUP_DATA& group) {
  if (!group.loaded) return;
  std::FILE* out = file ? file : stdout;
  std::fprintf(out, "Group='%s' NumberOfGroup=%d NumberRepr=%5d\n", group.name.c_str(), group.NumberOfGroup,
               group.NumberRepr);
  std::fprintf(out, "NumberOperatDipMom=%5d ReprOperatDipMomLaborat=%s\n\n", group.NumberOperatDipMom,
               group.ReprName(group.ReprOperatDipMomLaborat).c_str());
  for (int32_t r = 1; r <= group.NumberRepr; ++r) {
    const REPR_DATA& d = group.representations[r - 1];
    std::fprintf(out, "%5d %3s %5d %10.5lf %5d\n", d.number, group.ReprName(r).c_str(), d.dimension, d.sqrtDimension,
                 d.parity);
  }
  std::fprintf(out, "\n");
  for (int32_t a = 1; a <= group.NumberRepr; ++a) {
    for (int32_t b = 1; b <= group.NumberRepr; ++b) std::fprintf(out, "%5d", group.Product(a, b));
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "\n");
  for (int32_t i = 0; i < group.NumberOperatDipMom; ++i) {
    uint32_t w = group.dipoleOperators[i];
    // Unpacks J from bits 0-9, K from bits 10-19, GR from bits 20-23 and N from bits 24-31. For
    // example, 0x01200C04 gives J=4, K=3, GR=2, N=1.
    int j = int(w & 0x3FFu), k = int((w >> 10) & 0x3FFu), gr = int((w >> 20) & 0xFu), n = int(w >> 24);
    std::fprintf(out, "OperatorRevolvDipolMom: R%1d(%1d,%1d%s)", j, k, n, group.ReprName(gr).c_str());
    std::fprintf(out, " ReprOperDipolMom=%s\n", group.ReprName(group.dipoleRepresentations[i]).c_str());
  }
  std::fprintf(out, "\n");
}

void FreeGroup(GROUP_DATA& group) { group = GROUP_DATA(); }

int ParseSymmetryName(const char*& cursor, int width, int32_t& index) {
  const GROUP_DATA& group = LoadedGroup();
  // A width of zero or less never matches.
  if (!group.loaded || width <= 0) return 0;
  for (int32_t r = 1; r <= group.NumberRepr; ++r) {
    // Names are tried in index order and the first match wins.
    if (std::strncmp(cursor, group.representations[r - 1].name, std::size_t(width)) == 0) {
      // strncmp stops at the end of the text: a shorter text never matches a longer name.
      if (strnlen(cursor, std::size_t(width)) < std::size_t(width)) continue;
      index = r;
      cursor += width;
      return 1;
    }
  }
  return 0;
}

}  // namespace parlib
