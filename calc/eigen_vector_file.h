// Eigenvector files (*.egn, one per polyad) and transition-moment files
// (*.tir, one per transition) share one binary layout, little-endian:
//
//   0                      54-character header "%4s%15lld%15d%4d%4d%4d%4d%4d":
//                          group, total doubles, blocks, first J, last J,
//                          kind, level-list flag, completion state
//   54                     data area: the blocks' doubles in writing order
//   54 + 8 total           address table: 56-byte records sorted by
//                          CompareBlockAddress
//   54 + 8 total + 56 n    operator sets (binary form): the parameter set
//                          with values, then the basis-function set(s)
//                          without (the lower, then the upper polyad's)
//
// An eigenvector block of N functions holds N eigenvalues, then N
// eigenvectors of N components (vector k at N + kN); a transition-moment
// block of NL lower and NU upper functions holds the NU x NL intensities,
// then the NU x NL weighted transition moments (element n NL + m).
//
// Writers write a temporary file beside the target with completion state 0
// and rename it over the target once it is complete; readers refuse state 0,
// short files and blocks that do not fit the layout.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "calc/block_address.h"
#include "calc/block_file.h"

inline constexpr int kEigenHeaderLength = 54;

class CEigenVectorFile : public CBlockFile {
 public:
  std::int32_t m_nFirstJ = 0;
  std::int32_t m_nLastJ = 0;
  std::int32_t m_nBlocks = 0;
  std::int32_t m_nLevelListFlag = 0;    // header field 7
  std::int32_t m_nCompletionState = 0;  // header field 8
  std::int64_t m_nTotalDoubles = 0;
  std::vector<EigenBlockAddress> m_addresses;  // read by OpenEigenVectorFile
  std::vector<double> m_blockBuffer;           // the last block loaded without an output

  // A transition-moment file: kind 4 in its low four bits.
  bool IsTransitionMomentFile() const { return IsTransitionKind(); }

  // Opens m_strFileName for reading, checks the header, the file's group,
  // the length and every address record, and reads the address table.
  // 1, or 0 after a message; the object is then closed.
  int OpenEigenVectorFile();
  // Reads the doubles of a block into `out`, or into m_blockBuffer when no
  // output is given. The block's address record, or null after a message
  // when the block is missing or cannot be read. Several threads may read
  // blocks at once into outputs of their own (the stream does not move).
  const EigenBlockAddress* LoadEigenVector(const BlockKey& key, std::vector<double>* out = nullptr);
  // The record of polyad block (P, J, G) with its number of functions in
  // `functions`; null after a message when it is missing.
  const EigenBlockAddress* LookupEigenVectorBlock(int P, int J, int G, int& functions);
  // The record of a block, or null, without a message.
  const EigenBlockAddress* FindBlock(const BlockKey& key) const;
  // Whether the (lower) basis-function set, sorted by block key, has a
  // function of block (P, J, G). Needs LoadEigenVectorOperators.
  bool HasFunctionBlock(int P, int J, int G) const;
  // Reads the basis-function set(s) stored behind the parameter set into
  // m_functions (and m_upperFunctions in a transition-moment file), and
  // checks that every block's functions lie in them. 1, or 0 after a message.
  int LoadEigenVectorOperators();
  // Reads the parameter set (with its values) into m_parameters. 1, or 0.
  int LoadEigenVectorParameters();
  // Frees the address table and closes the stream; returns 1.
  int CloseEigenVectorFile();
  // Frees the function set(s); returns 1.
  int FreeEigenVectorOperators();
  // Frees the block buffer; returns 1.
  int FreeEigenVectorBuffer();

 private:
  std::int64_t OperatorSetsOffset() const;
  int Refuse();
};

// The two quantum labels of basis function `index` of a function set: the
// number its label prints in parentheses after "R" (the rotational N) and
// the basis index it prints in " V(%6d) " (its tree number).
void BasisFunctionLabels(const COperatorSet& functions, int index, int& quantumA, int& quantumB);

// Writes an eigenvector or transition-moment file.
class EigenVectorFileWriter : public BlockFileWriter<EigenBlockAddress> {
 public:
  // Starts the file: a temporary file beside `path` with the header in
  // completion state 0. `kind` is the parameter set's type (1 eigenvectors,
  // 4 transition moments); `levelListFlag` is header field 7. False after a
  // message.
  bool Create(const std::string& path, const std::string& groupName, int firstJ, int lastJ, int kind,
              int levelListFlag = 1);
  // Appends a block. An eigenvector block of N functions holds N (N + 1)
  // doubles, a transition-moment block 2 NU NL. False after a message (a
  // size that does not fit, a repeated key, the MAX_ADRESS limit, a write
  // error).
  bool WriteBlock(const BlockKey& key, int firstFunction, int endFunction, int firstUpperFunction, int endUpperFunction,
                  std::span<const double> data);
  bool WriteEigenBlock(int P, int J, int G, int firstFunction, int endFunction, std::span<const double> data) {
    return WriteBlock(BlockKey{P, J, G, 0, 0, 0}, firstFunction, endFunction, 0, 0, data);
  }
  // Writes the sorted address table, the parameter set with values and the
  // function sets without, the final header with `completionState` (1, or 2
  // for a file written for a fit with a level list), and renames the file
  // over the target. False after a message; the target is then unchanged.
  bool Finish(COperatorSet& parameters, COperatorSet& functions, COperatorSet* upperFunctions, int completionState = 1);

 private:
  std::string Header(int completionState) const;

  std::string m_strGroup;
  int m_nFirstJ = 0, m_nLastJ = 0, m_nKind = 0, m_nLevelListFlag = 1;
  std::int64_t m_nTotalDoubles = 0;
};
