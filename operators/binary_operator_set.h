// The binary operator set: the byte image of an operator set that the
// pipeline files and the project file carry, so that they can be read without
// the parameter file. Little-endian, packed, m = NumberVibrMods,
// n = nTensors:
//
//   36 bytes   int32 total size (this field included), type, phase,
//              nTensors, nLeaves, nTrees, values flag, nodesPerTree,
//              NumberVibrMods
//   4m         mode irreps
//   16n        operators (28n for HYPERFINE: each TensorOperator followed by
//              its spin part, rotational degree and reserved word)
//   4n, 8n     freedom flags and values, when the values flag is 1
//   leafSize x nLeaves   leaves (4 for types 3 and 6, 8 for a phase table,
//                        else 12 bytes)
//   12 x nodesPerTree x nTrees   nodes, tree 0 included, when m >= 2
//
// Readers take an empty set, leave the position right behind the record and
// refuse a record whose counts do not add up to its total size or that
// reaches beyond the end of the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "operators/operator_set.h"

class Archive;

// Bytes of the record of `set` with the given values flag.
std::int64_t OperatorSetBinarySize(const COperatorSet& set, int withValues);
// The record itself; stores its size in set.totalSize. Flags and values the
// set does not hold are written as 0.
std::vector<std::uint8_t> OperatorSetBytes(COperatorSet& set, int withValues);

// Writes the record at the stream's position. Returns 1, or 0 when the stream
// reports a write error (the caller reports it with its file's name).
int WriteOperatorsBinary(std::FILE* stream, COperatorSet& set, int withValues);
// Reads one record of the file `path`. Returns 1, or 0 after "Can't
// allocate memory for %s\n" with the step's tag "READ_OPERATORS_BINARY 1"
// to "6" when memory runs out, or after DamagedOperatorSetText(path) for a
// short or inconsistent record. The set is left as it was.
int READ_OPERATORS_BINARY(std::FILE* stream, COperatorSet& set, const std::string& path = std::string());
// "The file '<path>' is damaged: ... (READ_OPERATORS_BINARY 7)." with the
// way to calculate the file again.
std::string DamagedOperatorSetText(const std::string& path);

// The same on an archive; the values flag is always 1. A storing archive
// raises its own write errors.
int WriteOperatorsArchive(Archive& archive, COperatorSet& set);
// Returns 1, or 0 after "Wrong format of binary file\n" for a short or
// inconsistent record, or "Can't allocate memory for %s\n" with
// "READ_OPERATORS_BINARY 8" to "13".
int ReadOperatorsArchive(Archive& archive, COperatorSet& set);
