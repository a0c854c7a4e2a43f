// Loaders of two binary files of calculated data, each with an address table
// of blocks and its parameter sets at the end: an eigenvector file and a
// matrix-element file. Both act by bits (open, find a block, read the sets,
// free).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/partools/parlib/tenzor.h"

namespace parlib {

enum BlockAction : int {
  kOpenBlockFile = 1,
  kFindBlock = 2,
  kReadOperatorSet = 4,
  kReadBasisSets = 8,
  kFreeBlock = 16,
  kCloseBlockFile = 32,
  kFreeOperatorSet = 64,
  kFreeBasisSets = 128,
  kReadReferences = 256,
  kFreeReferences = 512,
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// 48 bytes.
struct EigenAddress {
  int32_t lowerP, lowerJ, lowerG, upperP, upperJ, upperG;
  int32_t firstFunction, endFunction;
  int32_t unused[2];
  int32_t firstData, endData;
};
static_assert(sizeof(EigenAddress) == 48);

// 56 bytes.
struct MatrElmAddress {
  int32_t lowerP, lowerJ, lowerG, upperP, upperJ, upperG;
  int32_t unused[4];
  int32_t firstReference, endReference;
  int32_t firstElement, endElement;
};
static_assert(sizeof(MatrElmAddress) == 56);

using MatrixElement = std::array<uint8_t, 16>;

struct EIGEN_FILE {
  std::string group;
  std::string path;
  std::unique_ptr<std::FILE, FileCloser> file;
  TENZOR lowerBasis, upperBasis, operators;
  int32_t type = 0;
  int32_t NumberAdress = 0;
  std::vector<EigenAddress> addresses;
  int32_t dataItems = 0;
  std::vector<double> block;
};

struct MATRELM_FILE {
  std::string group;
  std::string path;
  std::unique_ptr<std::FILE, FileCloser> file;
  TENZOR lowerBasis, upperBasis, operators;
  int32_t type = 0;
  int32_t kind = 0;
  int32_t NumberAdress = 0;
  std::vector<MatrElmAddress> addresses;
  int32_t elementCount = 0;
  std::vector<MatrixElement> elements;
  int32_t NumberRefer = 0;
  std::vector<int32_t> references;
};

// `key` holds lower P, J, G and upper P, J, G. Returns the address record of
// the block found (bit 2), or null. With `buffer` the block goes there
// instead of into the file object.
const EigenAddress* LoadEigenVectors(EIGEN_FILE& file, int action, const int32_t key[6],
                                     std::vector<double>* buffer = nullptr);
const MatrElmAddress* LoadMatrElm(MATRELM_FILE& file, int action, const int32_t key[6],
                                  std::vector<MatrixElement>* buffer = nullptr);

}  // namespace parlib
