// The one point group loaded by a tool process, read from "Group<name>.tbl"
// in the tables directory, and the recognition of representation names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace parlib {

struct REPR_DATA {
  double sqrtDimension = 0;  // listed by PrintGroup
  int32_t number = 0;        // listed first by PrintGroup
  int32_t dimension = 0;     // 1, 2 or 3
  int32_t parity = 0;        // summed into the parity bit of operators
  char name[4] = {0, 0, 0, 0};
  uint32_t powers[10] = {};  // symmetric-power entries, one per class of partitions
};
static_assert(sizeof(REPR_DATA) == 64);

struct GROUP_DATA {
  std::string name;  // at most 3 characters, such as "Td"
  int32_t NumberOfGroup = 0;
  int32_t NumberRepr = 0;
  int32_t NumberOperatDipMom = 0;
  int32_t ReprOperatDipMomLaborat = 0;
  int32_t nameWidth = 0;  // every representation name is matched with this many characters
  int32_t loaded = 0;
  std::vector<REPR_DATA> representations;
  std::vector<uint32_t> dipoleOperators;  // packed rotational words
  std::vector<int32_t> dipoleRepresentations;
  std::vector<int32_t> products;  // NumberRepr x NumberRepr bit masks, row by row

  // 1-based index r; the name as the table holds it (trailing blanks kept).
  std::string ReprName(int32_t r) const;
  int32_t Dimension(int32_t r) const;
  int32_t Parity(int32_t r) const;
  int32_t Product(int32_t a, int32_t b) const { return products[std::size_t(a - 1) * NumberRepr + (b - 1)]; }
  bool ValidRepr(int32_t r) const { return r >= 1 && r <= NumberRepr; }
};

// The process-wide group of the tool.
GROUP_DATA& LoadedGroup();

// Loads directory + "Group" + name + ".tbl" into `group`. Returns 1 on
// success and 0 after printing why it failed ("Reloading impossible",
// "File %s not found", a malformed file).
int ReadGroupFile(GROUP_DATA& group, const std::string& directory, const std::string& name);

// Lists the loaded group on `file`, or on standard output when it is null.
void PrintGroup(std::FILE* file, const GROUP_DATA& group);

void FreeGroup(GROUP_DATA& group);

// Matches the next `width` characters at `cursor` against the names of the
// loaded group's representations in order; on a match sets the 1-based
// `index`, advances the cursor and returns 1, else returns 0.
int ParseSymmetryName(const char*& cursor, int width, int32_t& index);

// The canonical spelling of a known group name, matched without regard to
// case; other names are returned unchanged.
std::string CanonicalGroupName(const std::string& name);

}  // namespace parlib
