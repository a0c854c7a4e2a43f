/*
 * Reads, writes and installs point-group tables. A table is a 20-byte header followed by n 64-byte
 * irrep records, m operator int32s, m representation int32s and an n-by-n int32 product table.
 * ParseHeader, HeaderSizesValid and ParseBody read this layout from files (ReadGroupTable) and
 * from archives (SerializeGroupTableLoad), and GroupTableBytes writes it. After a parse,
 * InstallGroupRoutines picks the coupling and orientation routines from the group code.
 */
#include "arith/group_table.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "arith/app_globals.h"
#include "arith/point_group_coupling.h"
#include "arith/represent_double.h"
#include "arith/rotational_functions.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/regular_file.h"

GROUP_TABLE Group;
GROUP_TABLE* g_pCurrentGroup = &Group;

namespace {

// A group's code is the offset of its name in this text: "A1g" is 0, "C3v" 3, "Td" 6 and "C2v" 15.
constexpr const char* kGroupCodeText = "A1gC3vTd Oh D3hC2vD4h";
constexpr std::array<const char*, 6> kKnownGroups = {"A1g", "C3v", "Td", "Oh", "D3h", "C2v"};

constexpr size_t kHeaderBytes = 20;
constexpr size_t kIrrepBytes = 64;

// Error codes of ReportError.
constexpr int kErrorCantOpenFile = 7;
constexpr int kErrorGroupReloading = 19;
constexpr int kErrorCorruptedTables = 25;
constexpr int kErrorWrongGroupName = 40;

int32_t ReadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void AppendInt32(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, sizeof v);
  out.insert(out.end(), b, b + 4);
}

struct Header {
  char name[4];
  int32_t numberOfGroup, n, m, laborat;
};

Header ParseHeader(const uint8_t* p) {
  Header h;
  std::memcpy(h.name, p, 4);
  h.numberOfGroup = ReadInt32(p + 4);
  h.n = ReadInt32(p + 8);
  h.m = ReadInt32(p + 12);
  h.laborat = ReadInt32(p + 16);
  return h;
}

// Sizes are bounded before BodyBytes is called, so a corrupt header cannot request a huge body
// buffer.
bool HeaderSizesValid(const Header& h) {
  return h.n >= 1 && h.n <= kMaxGroupIrreps && h.m >= 0 && h.m <= kMaxDipoleOperators;
}

// Bytes that follow the header.
size_t BodyBytes(const Header& h) {
  // Example: n = 5 and m = 2 give 64·5 + 8·2 + 4·25 = 436 bytes; the 8·m covers the two int32
  // arrays of m entries each.
  const size_t n = static_cast<size_t>(h.n), m = static_cast<size_t>(h.m);
  return kIrrepBytes * n + 8 * m + 4 * n * n;
}

// Fills `t` from the header and body bytes; false when a value is
// impossible (a dimension outside 1..3, an irrep index outside the table, a
// name without its terminating NUL).
bool ParseBody(const Header& h, const uint8_t* body, GROUP_TABLE& t) {
  // Starting from a default table matters because a false return leaves fields partly filled; the
  // callers parse into a local table and replace theirs only on success.
  t = GROUP_TABLE{};
  std::memcpy(t.Name, h.name, 4);
  t.NumberOfGroup = h.numberOfGroup;
  t.NumberRepr = h.n;
  t.NumberOperatDipMom = h.m;
  t.ReprOperatDipMomLaborat = h.laborat;
  const int n = h.n, m = h.m;
  t.r.resize(static_cast<size_t>(n));
  const uint8_t* p = body;
  for (IRREP& irrep : t.r) {
    std::memcpy(&irrep.SqrtSpace, p, 8);
    irrep.Number = ReadInt32(p + 8);
    irrep.Space = ReadInt32(p + 12);
    irrep.Parity = ReadInt32(p + 16);
    std::memcpy(irrep.Name, p + 20, 4);
    std::memcpy(irrep.PowerCodes, p + 24, 40);
    if (irrep.Space < 1 || irrep.Space > 3) return false;
    // Each name needs a NUL within its four bytes, so that strlen and the name comparisons stay
    // inside it.
    if (std::memchr(irrep.Name, '\0', 4) == nullptr) return false;
    p += kIrrepBytes;
  }
  t.OperatDipMom.resize(static_cast<size_t>(m));
  t.ReprOperatDipMom.resize(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i, p += 4) t.OperatDipMom[static_cast<size_t>(i)] = ReadInt32(p);
  for (int i = 0; i < m; ++i, p += 4) {
    const int32_t v = ReadInt32(p);
    // Only the low four bits must name an irrep (1..n); the upper bits are kept as they were read.
    if ((v & 0xF) < 1 || (v & 0xF) > n) return false;
    t.ReprOperatDipMom[static_cast<size_t>(i)] = v;
  }
  t.Product.resize(static_cast<size_t>(n * n));
  // Each product entry is a bit set of irreps: with n = 3, allowed is 0b111, and any bit above bit
  // 2 rejects the table.
  const uint32_t allowed = (uint32_t{1} << n) - 1;
  for (int32_t& entry : t.Product) {
    entry = ReadInt32(p);
    if ((static_cast<uint32_t>(entry) & ~allowed) != 0) return false;
    p += 4;
  }
  if (t.ReprOperatDipMomLaborat < 1 || t.ReprOperatDipMomLaborat > n) return false;
  // LengthReprName comes from the first irrep's name, so an empty first name fails the parse.
  t.LengthReprName = static_cast<int32_t>(std::strlen(t.r[0].Name));
  if (t.LengthReprName < 1) return false;
  t.Loaded = 1;
  t.Code = GetGroupCode(t);
  return true;
}

std::string NameOf(const char (&name)[4]) { return std::string(name, strnlen(name, 4)); }

}  // namespace

void ResetProcessGroupTable() {
  FreeGroupTable(Group);
  g_pCurrentGroup = &Group;
}

std::string CanonicalGroupName(const std::string& name) {
  for (const char* known : kKnownGroups)
    if (strcasecmp(known, name.c_str()) == 0) return known;
  return "";
}

std::string GroupTablePath(const std::string& canonicalName) { return g_TablesDir + "Group" + canonicalName + ".tbl"; }

int GetGroupCode(const GROUP_TABLE& table) {
  const size_t at = std::string(kGroupCodeText).find(NameOf(table.Name));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

bool HasRotationalFunctions(const GROUP_TABLE& table) {
  return table.Loaded > 0 && (table.pOrientation != nullptr || table.NumberOfGroup == 0);
}

int GetGroupCode() { return g_pCurrentGroup ? GetGroupCode(*g_pCurrentGroup) : -1; }

// All four pointers are cleared first, so a table reused for another group keeps no routine of the
// old one; an unknown code returns false with all four pointers null.
bool InstallGroupRoutines(GROUP_TABLE& table) {
  table.pThreeGamma = nullptr;
  table.pExactThreeGamma = nullptr;
  table.pOrientation = nullptr;
  table.pExactOrientation = nullptr;
  // Only the symmetric tops (codes 0, 3, 15) have orientation functions.
  switch (table.Code) {
    case kGroupA1g:
    case kGroupC3v:
      table.pThreeGamma = ThreeGammaTrigonal;
      table.pExactThreeGamma = ExactThreeGammaTrigonal;
      table.pOrientation = RotationalSymmetrization;
      table.pExactOrientation = ExactRotationalSymmetrization;
      return true;
    case kGroupTd:
      table.pThreeGamma = ThreeGammaCubic;
      table.pExactThreeGamma = ExactThreeGammaCubic;
      return true;
    case kGroupOh:
      table.pThreeGamma = ThreeGammaOh;
      return true;
    case kGroupD3h:
      table.pThreeGamma = ThreeGammaD3h;
      return true;
    case kGroupC2v:
      table.pThreeGamma = ThreeGammaOneDim;
      table.pExactThreeGamma = ExactThreeGammaOneDim;
      table.pOrientation = RotationalSymmetrizationC2v;
      table.pExactOrientation = ExactRotationalSymmetrizationC2v;
      return true;
    default:
      return false;
  }
}

// A short read or an impossible value reports the file as corrupted, and the caller's table is
// replaced only after a full parse; an unknown group name is then reported with the wrong-name
// code.
int ReadGroupTable(std::FILE* file, GROUP_TABLE& table, const std::string& path) {
  uint8_t headerBytes[kHeaderBytes];
  if (file == nullptr || std::fread(headerBytes, 1, kHeaderBytes, file) != kHeaderBytes)
    return ReportError(kErrorCorruptedTables, path);
  const Header header = ParseHeader(headerBytes);
  if (!HeaderSizesValid(header)) return ReportError(kErrorCorruptedTables, path);
  std::vector<uint8_t> body(BodyBytes(header));
  if (std::fread(body.data(), 1, body.size(), file) != body.size()) return ReportError(kErrorCorruptedTables, path);
  GROUP_TABLE parsed;
  if (!ParseBody(header, body.data(), parsed)) return ReportError(kErrorCorruptedTables, path);
  table = std::move(parsed);
  if (!InstallGroupRoutines(table)) return ReportError(kErrorWrongGroupName, NameOf(table.Name));
  return 1;
}

// The directory argument is ignored; the path always comes from g_TablesDir through
// GroupTablePath.
int LoadGroupTable(GROUP_TABLE& table, const std::string& /*directory*/, const std::string& name) {
  const std::string canonical = CanonicalGroupName(name);
  if (canonical.empty()) return ReportError(kErrorWrongGroupName, name);
  // Only the first three characters of the loaded name are compared with the request, so a loaded
  // table can be re-read for its own group but not switched to another.
  if (table.Loaded > 0 && std::strncmp(table.Name, canonical.c_str(), 3) != 0)
    return ReportError(kErrorGroupReloading, "");
  const std::string path = GroupTablePath(canonical);
  std::FILE* file = OpenRegularFileStream(path);
  if (file == nullptr) return ReportError(kErrorCantOpenFile, path);
  const int result = ReadGroupTable(file, table, path);
  std::fclose(file);
  return result;
}

void FreeGroupTable(GROUP_TABLE& table) {
  // The vectors are cleared only for a loaded table, and Loaded becomes 0 either way; the routine
  // pointers and header fields are left as they were.
  if (table.Loaded > 0) {
    table.r.clear();
    table.r.shrink_to_fit();
    table.OperatDipMom.clear();
    table.ReprOperatDipMom.clear();
    table.Product.clear();
  }
  table.Loaded = 0;
}

int FindIrrepByName(const char*& cursor, int width, int* index) {
  const GROUP_TABLE* t = g_pCurrentGroup;
  if (t == nullptr || t->Loaded <= 0 || cursor == nullptr || width < 1 || width > 4) return 0;
  for (int i = 0; i < t->NumberRepr; ++i) {
    const char* name = t->r[static_cast<size_t>(i)].Name;
    int length = 0;
    // A name shorter than width is padded with a space, so the match is retried on width - 1
    // characters; for example, width 3 against "Td " matches "Td" and advances the cursor by 2.
    if (std::strncmp(cursor, name, static_cast<size_t>(width)) == 0)
      length = width;
    else if (width >= 2 && name[width - 1] == ' ' && std::strncmp(cursor, name, static_cast<size_t>(width - 1)) == 0)
      length = width - 1;
    if (length > 0) {
      // Irrep indices are 1-based; when nothing matches, the cursor is left where it was.
      if (index) *index = i + 1;
      cursor += length;
      return 1;
    }
  }
  return 0;
}

// Writes, in host byte order and without validation, the same layout that ParseHeader and
// ParseBody read.
std::vector<uint8_t> GroupTableBytes(const GROUP_TABLE& table) {
  std::vector<uint8_t> out;
  out.insert(out.end(), table.Name, table.Name + 4);
  AppendInt32(out, table.NumberOfGroup);
  AppendInt32(out, table.NumberRepr);
  AppendInt32(out, table.NumberOperatDipMom);
  AppendInt32(out, table.ReprOperatDipMomLaborat);
  for (const IRREP& irrep : table.r) {
    uint8_t record[kIrrepBytes];
    std::memcpy(record, &irrep.SqrtSpace, 8);
    std::memcpy(record + 8, &irrep.Number, 4);
    std::memcpy(record + 12, &irrep.Space, 4);
    std::memcpy(record + 16, &irrep.Parity, 4);
    std::memcpy(record + 20, irrep.Name, 4);
    std::memcpy(record + 24, irrep.PowerCodes, 40);
    out.insert(out.end(), record, record + kIrrepBytes);
  }
  for (int32_t v : table.OperatDipMom) AppendInt32(out, v);
  for (int32_t v : table.ReprOperatDipMom) AppendInt32(out, v);
  for (int32_t v : table.Product) AppendInt32(out, v);
  return out;
}

int SerializeGroupTableStore(Archive& archive, const GROUP_TABLE& table) {
  const std::vector<uint8_t> bytes = GroupTableBytes(table);
  archive.Write(bytes.data(), bytes.size());
  return 1;
}

// Unlike ReadGroupTable, impossible data throws ArchiveException, and an unknown group name is not
// an error: the table is kept with null routine pointers.
int SerializeGroupTableLoad(Archive& archive, GROUP_TABLE& table) {
  uint8_t headerBytes[kHeaderBytes];
  archive.Read(headerBytes, kHeaderBytes);
  const Header header = ParseHeader(headerBytes);
  if (!HeaderSizesValid(header))
    throw ArchiveException(ArchiveException::Cause::Generic, "point-group table with impossible sizes");
  std::vector<uint8_t> body(BodyBytes(header));
  archive.Read(body.data(), body.size());
  GROUP_TABLE parsed;
  if (!ParseBody(header, body.data(), parsed))
    throw ArchiveException(ArchiveException::Cause::Generic, "point-group table with impossible values");
  table = std::move(parsed);
  InstallGroupRoutines(table);
  return 1;
}
