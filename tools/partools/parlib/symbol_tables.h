// The symbol tables of the tools' library (6G, Join, Couple and K tables):
// files "<prefix><name>.tbl" in the tables directory, each a text header
// followed by binary records, and their text dumps "<prefix><name>.dem".
// Every routine acts by bits: read, allocate, write, dump, free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace parlib {

enum TableAction : int {
  kReadTable = 1,
  kAllocateTable = 2,  // for the counts passed by the caller, unless bit 1 reads them
  kWriteTable = 8,
  kDumpTable = 16,
  kFreeTable = 32,
};

struct G6SymRecord {
  uint32_t indices = 0;  // six indices in bits 0-4, 5-9, 10-15, 16-20, 21-25, 26-31
  uint32_t reserved = 0;
  double value = 0;
};
static_assert(sizeof(G6SymRecord) == 16);

struct JoinRecord {
  uint32_t creation = 0;
  uint32_t annihilation = 0;
  uint32_t result = 0;
  int32_t extra = 0;
  double coefficient = 0;
};
static_assert(sizeof(JoinRecord) == 24);

struct CommHead {
  uint32_t creation = 0;
  uint32_t annihilation = 0;
  int32_t symmetry = 0;
  int32_t k = 0;
  int32_t firstTerm = 0;
  int32_t endTerm = 0;
};
static_assert(sizeof(CommHead) == 24);

struct CommTerm {  // a 12-byte leaf
  uint32_t creation = 0;
  uint32_t annihilation = 0;
  int32_t sym = 0;
};
static_assert(sizeof(CommTerm) == 12);

struct KSymRecord {
  uint32_t word0 = 0;  // J1, J2, J3, G1 in its four bytes
  uint32_t word1 = 0;  // G2 0-4, G3 5-9, N1 10-15, N2 16-22, N3 23-29, IM 30-31
  double value = 0;
};
static_assert(sizeof(KSymRecord) == 16);

struct G6SYM_TABLE {
  std::vector<G6SymRecord> records;
  int32_t count = 0;
  std::string name;  // suffix of the file names
};

struct JOIN_TABLE {
  std::vector<JoinRecord> records;
  int32_t count = 0;
  std::string name;
  int32_t PowerL = 0;
  int32_t PowerR = 0;
  std::vector<int32_t> reprFlags;  // one per representation of the group
  char marker = 'R';
};

struct COMM_TABLE {
  std::vector<CommHead> heads;
  std::vector<CommTerm> terms;
  std::vector<double> coefficients;  // one per term
  int32_t NumberL = 0;
  int32_t NumberR = 0;
  std::string name;
  int32_t PowerL = 0;
  int32_t Max_k = 0;
  std::vector<int32_t> reprFlags;
  char marker = 'R';
};

struct KSYM_TABLE {
  std::vector<KSymRecord> records;
  int32_t J_Ham = 0;
  int32_t J_Commut = 0;
  int32_t J_Matr = 0;
  int32_t J_Dip = 0;
  int32_t J_Raman = 0;
  int32_t Number = 0;
  std::string name;
};

void LoadG6SymTable(G6SYM_TABLE& table, const std::string& directory, int action, int32_t count);
void LoadJoinTable(JOIN_TABLE& table, const std::string& directory, int action, int32_t count);
void LoadCommTable(COMM_TABLE& table, const std::string& directory, int action, int32_t number_l, int32_t number_r);
void LoadKSymTable(KSYM_TABLE& table, const std::string& directory, int action, int32_t number);

}  // namespace parlib
