// Matrix-element files (*.mte): the matrix elements of every operator of a
// parameter set between the basis functions of one polyad or transition,
// in blocks by polyad, J and symmetry. Binary, little-endian:
//
//   0                          60-character header "%4s%15lld%14d%15lld%4d%4d%4d":
//                              group, body records, address records,
//                              reference records, kind (16 + the parameter
//                              set's type), phase convention, complete flag
//   60                         body: 16-byte MatrElmRecord
//   60 + 16 B                  address table: 72-byte records sorted by
//                              CompareBlockAddress
//   60 + 16 B + 72 A           references: 16-byte MatrElmRefer, one per
//                              operator and block
//   60 + 16 (B + R) + 72 A     operator sets without values: the parameters,
//                              the (lower) basis functions, in a transition
//                              file the upper basis functions
//
// The writer writes a temporary file beside the target with complete flag 0
// and renames it over the target once it is whole; readers refuse a flag 0,
// a file shorter than its counts and blocks whose ranges leave the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "calc/block_address.h"
#include "calc/block_file.h"

inline constexpr int kMatrElmHeaderLength = 60;

// One matrix element.
struct MatrElmRecord {
  double value = 0.0;
  std::int32_t operatorIndex = 0;  // in the parameter set stored in the file
  std::uint16_t row = 0;           // function offset in the block (lower functions of a transition)
  std::uint16_t column = 0;        // function offset in the block (upper functions of a transition)
};
static_assert(sizeof(MatrElmRecord) == 16);

// The body records of one operator in one block, relative to the block's
// first body record.
struct MatrElmRefer {
  std::int64_t first = 0;
  std::int64_t end = 0;
};
static_assert(sizeof(MatrElmRefer) == 16);

class CMatrElmFile : public CBlockFile {
 public:
  std::int32_t m_nAddresses = 0;
  std::vector<MatrElmBlockAddress> m_addresses;
  std::int64_t m_nBody = 0;
  std::vector<MatrElmRecord> m_body;  // the last block loaded without an output
  std::int64_t m_nRefer = 0;
  std::vector<MatrElmRefer> m_refer;  // the last references loaded without an output
  std::int32_t m_nComplete = 0;

  // Opens m_strFileName for reading, checks the header, the length, the
  // group and every address record, and loads the address table. 1, or 0
  // after a message; the object is then closed.
  int OpenMatrElmFile();
  // Reads the parameter set into m_parameters (without flags and values).
  // 1, or 0 after a message.
  int LoadMatrElmParameters();
  // Reads the lower function set into m_functions and, in a transition file,
  // the upper one into m_upperFunctions. 1, or 0 after a message.
  int LoadMatrElmFunctions();
  // Reads a block's body records into `out`, or into m_body. The block's
  // address record, or null after a message. Several threads may read
  // blocks at once into outputs of their own (the stream does not move).
  const MatrElmBlockAddress* LoadMatrElm(const BlockKey& key, std::vector<MatrElmRecord>* out = nullptr);
  // The same for the block's reference records (m_refer without an output).
  const MatrElmBlockAddress* LoadMatrElmRefer(const BlockKey& key, std::vector<MatrElmRefer>* out = nullptr);
  // The record of a block, or null, without a message.
  const MatrElmBlockAddress* FindBlock(const BlockKey& key) const;
  // Frees the address table and closes the stream; returns 1.
  int CloseMatrElmFile();

 private:
  std::int64_t OperatorSetsOffset() const;
  const MatrElmBlockAddress* FindOrReport(const BlockKey& key);
  int Refuse();
};

// Reads `count` records of `recordSize` bytes in runs of at most 10,000
// records per read; returns the number of records read.
std::int64_t ReadMatrElmBody(void* buffer, std::size_t recordSize, std::int64_t count, std::FILE* stream);

// Writes a matrix-element file.
class MatrElmFileWriter : public BlockFileWriter<MatrElmBlockAddress> {
 public:
  // Starts the file beside `path` with the header in complete flag 0. `type`
  // is the parameter set's type (the kind is 16 + type). False after a
  // message.
  bool Create(const std::string& path, const std::string& groupName, int type, int phaseConvention = 1);
  // Appends one block: its body records, grouped by operator, and one
  // reference per operator of the parameter set (ranges relative to the
  // block's first record). False after a message (a reference outside the
  // records, the MAX_ADRESS limit, a write error).
  bool WriteBlock(const BlockKey& key, int firstFunction, int endFunction, int firstUpperFunction, int endUpperFunction,
                  std::span<const MatrElmRecord> body, std::span<const MatrElmRefer> refer) {
    return WriteBlockPieces(key, firstFunction, endFunction, firstUpperFunction, endUpperFunction, {&body, 1}, refer);
  }
  // The same with the body records in consecutive pieces.
  bool WriteBlockPieces(const BlockKey& key, int firstFunction, int endFunction, int firstUpperFunction,
                        int endUpperFunction, std::span<const std::span<const MatrElmRecord>> body,
                        std::span<const MatrElmRefer> refer);
  // Writes the sorted address table, the references and the operator sets
  // without values, then the header with the final counts and complete flag
  // 1, and renames the file over the target. False after a message.
  bool Finish(COperatorSet& parameters, COperatorSet& functions, COperatorSet* upperFunctions);
  void Abandon() {
    BlockFileWriter::Abandon();
    m_refer.clear();
  }

 private:
  std::string Header(int complete) const;

  std::string m_strGroup;
  int m_nKind = 0, m_nPhase = 1;
  std::int64_t m_nBody = 0;
  std::vector<MatrElmRefer> m_refer;
};
