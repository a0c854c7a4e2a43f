// The table of one point group: its irreducible representations, the
// representations of the dipole moment, the product table and the group's
// coupling routines. Tables are read from the tables directory
// ("Group<name>.tbl") or from a project file; nothing writes the files.
//
// A process-wide pointer names the current table, which nearly all numerical
// code reads. Tables are loaded and freed on one thread; calculations only
// read them, also from parallel loops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Archive;
class CRepresentDouble;

// One irreducible representation, 64 bytes in the files.
struct IRREP {
  double SqrtSpace = 0.0;  // square root of the dimension
  int32_t Number = 0;      // kept, not interpreted (the 1-based index)
  int32_t Space = 0;       // dimension: 1, 2 or 3
  int32_t Parity = 0;      // bit 0: parity used by the coupling coefficients
  char Name[4] = {};       // blank-padded to the group's name width, NUL-terminated
  // Word d lists the components (l in bits 8i..8i+3, irrep in bits
  // 8i+4..8i+7, i = 0..3) of the symmetrised powers of class d of a mode of
  // this representation. Unsigned: the top component may use bit 31.
  uint32_t PowerCodes[10] = {};
};

// Coupling routines of a group (1-based representations G, components s).
using ThreeGammaRoutine = double (*)(const int G[3], const int s[3]);
using ExactThreeGammaRoutine = CRepresentDouble (*)(const int G[3], const int s[3]);
// Coefficient of |J, k> in component `component` (0-based) of the
// symmetrised rotational function of irrep `irrep` (0-based); 1 when it
// contributes, with the imaginary flag.
using OrientationRoutine = int (*)(int J, int k, int kabs, int irrep, int component, double* value, int* imaginary);
using ExactOrientationRoutine = int (*)(int J, int k, int kabs, int irrep, int component, CRepresentDouble* value,
                                        int* imaginary);

struct GROUP_TABLE {
  char Name[4] = {};                    // C3v, Td, Oh, D3h, C2v (or A1g), NUL-padded
  int32_t NumberOfGroup = 0;            // the group's variant value
  int32_t NumberRepr = 0;               // n
  int32_t NumberOperatDipMom = 0;       // m
  int32_t ReprOperatDipMomLaborat = 0;  // 1-based irrep of the lab-frame dipole
  int32_t LengthReprName = 0;           // length of the first irrep's name
  int32_t Loaded = 0;                   // 1 while the arrays are filled

  std::vector<IRREP> r;                   // n representations
  std::vector<int32_t> OperatDipMom;      // m packed rotational words
  std::vector<int32_t> ReprOperatDipMom;  // m irreps (low four bits)
  std::vector<int32_t> Product;           // n x n: bit c-1 of (a-1)n+(b-1) when c is in a x b

  int32_t Code = 0;  // the group code (GetGroupCode)

  // Installed from the group code when the table is read. A routine the
  // group does not have is null: the exact coupling of Oh and D3h, the
  // orientation functions of Td, Oh and D3h.
  ThreeGammaRoutine pThreeGamma = nullptr;
  ExactThreeGammaRoutine pExactThreeGamma = nullptr;
  OrientationRoutine pOrientation = nullptr;
  ExactOrientationRoutine pExactOrientation = nullptr;

  // Irrep record of a 1-based index.
  const IRREP& Irrep(int index) const { return r[static_cast<size_t>(index - 1)]; }
  bool HasIrrep(int index) const { return index >= 1 && index <= NumberRepr && Loaded > 0; }
  // Product-table entry of two 1-based irreps.
  int32_t ProductMask(int a, int b) const { return Product[static_cast<size_t>((a - 1) * NumberRepr + (b - 1))]; }
};

// Group codes: the offset of the name in "A1gC3vTd Oh D3hC2vD4h".
enum GroupCode : int {
  kGroupA1g = 0,
  kGroupC3v = 3,
  kGroupTd = 6,
  kGroupOh = 9,
  kGroupD3h = 12,
  kGroupC2v = 15,
  kGroupD4h = 18,
};

// Size limits of a table in a file or a project.
inline constexpr int kMaxGroupIrreps = 15;  // irrep indices are 4-bit fields
inline constexpr int kMaxDipoleOperators = 64;

// The process-wide table that start-up makes current, and the pointer to
// the current table.
extern GROUP_TABLE Group;
extern GROUP_TABLE* g_pCurrentGroup;

// Start-up: empties `Group` and makes it the current table.
void ResetProcessGroupTable();

// The canonical spelling of a known group name ("td" -> "Td"), or "" for a
// name the program does not know. Known: A1g, C3v, Td, Oh, D3h, C2v.
std::string CanonicalGroupName(const std::string& name);

// The path of a group's table file: the tables directory (g_TablesDir) +
// "Group" + canonical name + ".tbl".
std::string GroupTablePath(const std::string& canonicalName);

// Loads `table` from "Group<name>.tbl" of the process-wide tables
// directory. `directory` is not read (callers pass the tables directory).
// Returns 1, or 0 after a message: "Wrong group name '%s'" for a name the
// program does not know, "Group reloading impossible\n" when the table holds
// another group, "Can't open file %s\n", "Corrupted tables file '%s'\n".
// Reloading the same group reads the file again.
int LoadGroupTable(GROUP_TABLE& table, const std::string& directory, const std::string& name);

// Reads the file layout from an open file into `table` and installs the
// routines of its group. 0 after a message when the file is short or holds
// impossible values (the table is then left empty), or for a group code
// outside the known ones ("Wrong group name '%s'": the arrays stay filled
// and `Loaded` stays 1, with no routine installed). `path` names the file in
// messages.
int ReadGroupTable(std::FILE* file, GROUP_TABLE& table, const std::string& path = "Group");

// Releases the arrays when loaded; Loaded := 0.
void FreeGroupTable(GROUP_TABLE& table);

// Whether the group has symmetrized rotational functions, and so rotational
// matrix elements: the symmetric tops and C2v (orientation routines) and the
// cubic groups (K symbols of the cubic K-symbol library, NumberOfGroup 0).
// D3h has neither.
bool HasRotationalFunctions(const GROUP_TABLE& table);

// The group code of the table's name (of the current table without an
// argument); -1 when the name is not in the text of codes.
int GetGroupCode(const GROUP_TABLE& table);
int GetGroupCode();

// Installs the routine slots of the table's group code; clears them for a
// code without routines. Returns false for an unknown code.
bool InstallGroupRoutines(GROUP_TABLE& table);

// Finds the representation of the current table whose name the text at
// `cursor` begins with: the first `width` characters of the name, or the
// first width - 1 when the name's character width - 1 is a blank. 1 with the
// 1-based index and the cursor moved past the name, or 0.
int FindIrrepByName(const char*& cursor, int width, int* index);

// Project-file form: the file layout as raw blocks (20 header bytes, then
// the four arrays).
int SerializeGroupTableStore(Archive& archive, const GROUP_TABLE& table);
// Reads the project-file form and installs the routines of the group code.
// Impossible sizes or values throw ArchiveException, like a short archive.
int SerializeGroupTableLoad(Archive& archive, GROUP_TABLE& table);

// The file image of a loaded table (the same bytes as the table file).
std::vector<uint8_t> GroupTableBytes(const GROUP_TABLE& table);
