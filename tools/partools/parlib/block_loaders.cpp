/*
 * Reads eigenvector files and matrix-element files, the two block formats, as a bit mask of
 * actions asks. Opening parses a fixed-width text header, bounds its counts, loads the symmetry
 * group or checks it against the one already loaded, and reads the address table that follows the
 * data region. A later find takes a six-int key, locates its address record by binary search and
 * reads that block's slice into the file's own buffer or a caller's. Other bits read the operator
 * and basis sets stored after the tables, or free parts. The bits run in a fixed order within one
 * call, so finds and reads need a stream opened by this or an earlier call.
 */
#include "tools/partools/parlib/block_loaders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "tools/partools/parlib/comparators.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/group_data.h"
#include "tools/partools/parlib/read_file.h"
#include "tools/partools/parlib/tables_dir.h"
#include "tools/partools/parlib/tenzor_binary.h"

namespace parlib {

namespace {

// Header widths follow the sscanf formats below: 4 + 4×8 + 4 = 40 for eigenvector files, 4 + 3×8 +
// 4 + 4 = 36 for matrix-element files.
constexpr long kEigenHeaderSize = 40;
constexpr long kMatrElmHeaderSize = 36;
// Counts read from a header above 2^28 are treated as corruption, which bounds the allocations and
// offsets derived from them.
constexpr int32_t kMaxCount = 1 << 28;

// Prints to stdout and then throws, so callers can use it as an exit inside a condition.
[[noreturn]] void Corrupted(const std::string& path) {
  std::printf("Error: Corrupted file %s\n", path.c_str());
  throw ToolFailure("Corrupted file " + path, true);
}

// A null stream counts as corruption too, so finding or reading before any open ends as a
// corrupted-file failure.
void Seek(std::FILE* f, long offset, const std::string& path) {
  if (!f || std::fseek(f, offset, SEEK_SET) != 0) Corrupted(path);
}

// A failed allocation goes to FatalError code 3 with the given name; a short read means the file
// is shorter than its header claims.
template <class T>
void ReadInto(std::FILE* f, std::vector<T>& data, std::size_t count, const std::string& name, const std::string& path) {
  try {
    data.assign(count, T());
  } catch (const std::bad_alloc&) {
    FatalError(3, name);
  }
  if (std::fread(data.data(), sizeof(T), count, f) != count) Corrupted(path);
}

// Loads the group of a file, or checks it against the loaded one.
void UseGroup(const std::string& name) {
  GROUP_DATA& group = LoadedGroup();
  if (!group.loaded) {
    if (!ReadGroupFile(group, TablesDir(), name)) throw ToolFailure("No group table for " + name);
  } else if (CanonicalGroupName(name) != group.name) {
    FatalError(14, group.name);
  }
}

// The table must be sorted by CompareAddressRecords; each record is read as int32 fields from its
// start, so its key fields must come first.
template <class Address>
const Address* FindAddress(const std::vector<Address>& addresses, const int32_t key[6]) {
  auto less = [](const Address& a, const int32_t* k) {
    return CompareAddressRecords(reinterpret_cast<const int32_t*>(&a), k) < 0;
  };
  auto found = std::lower_bound(addresses.begin(), addresses.end(), key, less);
  if (found == addresses.end() || CompareAddressRecords(reinterpret_cast<const int32_t*>(&*found), key) != 0)
    return nullptr;
  return &*found;
}

std::string FormatInt(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

const EigenAddress* LoadEigenVectors(EIGEN_FILE& file, int action, const int32_t key[6], std::vector<double>* buffer) {
  const EigenAddress* found = nullptr;
  const std::string& path = file.path;
  // Header, then dataItems doubles, then the address table: 100 items and 3 addresses end at 40 +
  // 800 + 3 × sizeof(EigenAddress).
  auto table_end = [&] {
    return kEigenHeaderSize + 8L * file.dataItems + long(sizeof(EigenAddress)) * file.NumberAdress;
  };
  if (action & kOpenBlockFile) {
    file.file.reset(OpenForReading(path));
    if (!file.file) FatalError(7, CantOpenName(path, errno));
    char header[kEigenHeaderSize + 1] = {};
    char group[5] = {};
    int unused1 = 0, unused2 = 0;
    // The zeroed extra byte ends the header text for sscanf; the two middle counts are parsed but
    // not kept.
    if (std::fread(header, 1, kEigenHeaderSize, file.file.get()) != std::size_t(kEigenHeaderSize) ||
        std::sscanf(header, "%4s%8d%8d%8d%8d%4d", group, &file.dataItems, &file.NumberAdress, &unused1, &unused2,
                    &file.type) != 6 ||
        file.dataItems < 0 || file.NumberAdress < 0 || file.dataItems > kMaxCount || file.NumberAdress > kMaxCount)
      Corrupted(path);
    file.group = group;
    UseGroup(file.group);
    Seek(file.file.get(), kEigenHeaderSize + 8L * file.dataItems, path);
    ReadInto(file.file.get(), file.addresses, std::size_t(file.NumberAdress), "NumberAdress", path);
  }
  if ((action & kFindBlock) && key) {
    found = FindAddress(file.addresses, key);
    if (!found) {
      std::printf("LoadEigenVectors Down P=%2d J=%3d G=%2d  Up P=%2d J=%3d G=%2d\n", key[0], key[1], key[2], key[3],
                  key[4], key[5]);
      std::printf("Adress of EigenVector not found\n");
      return nullptr;
    }
    // A block spans [firstData, endData) in doubles, checked against dataItems before seeking: 10
    // to 25 gives 15 doubles starting at byte 40 + 80.
    int32_t count = found->endData - found->firstData;
    if (found->firstData < 0 || count < 0 || found->endData > file.dataItems) Corrupted(path);
    Seek(file.file.get(), kEigenHeaderSize + 8L * found->firstData, path);
    if (buffer)
      ReadInto(file.file.get(), *buffer, std::size_t(count), FormatInt("LoadEigenVector (BUFFER) %d", count), path);
    else
      ReadInto(file.file.get(), file.block, std::size_t(count), FormatInt("LoadEigenVector %d", count), path);
  }
  if (action & kReadOperatorSet) {
    Seek(file.file.get(), table_end(), path);
    READ_TENZOR_BINARY(file.file.get(), file.operators);
  }
  // The first int32 after the tables is a byte distance from there past the operator set; values
  // below 4 are rejected. The upper basis is only present in TRANSITION_IR files.
  if (action & kReadBasisSets) {
    Seek(file.file.get(), table_end(), path);
    int32_t size = 0;
    if (std::fread(&size, 4, 1, file.file.get()) != 1 || size < 4) Corrupted(path);
    Seek(file.file.get(), table_end() + size, path);
    READ_TENZOR_BINARY(file.file.get(), file.lowerBasis);
    if (file.type == kTransitionIr) READ_TENZOR_BINARY(file.file.get(), file.upperBasis);
  }
  if (action & kFreeBlock) file.block = {};
  // Dropping the address table means any later find needs a fresh open.
  if (action & kCloseBlockFile) {
    file.addresses = {};
    file.file.reset();
  }
  if (action & kFreeBasisSets) file.lowerBasis = TENZOR();
  return found;
}

const MatrElmAddress* LoadMatrElm(MATRELM_FILE& file, int action, const int32_t key[6],
                                  std::vector<MatrixElement>* buffer) {
  const MatrElmAddress* found = nullptr;
  const std::string& path = file.path;
  // Layout: header, elementCount elements, address table, NumberRefer 4-byte references, then the
  // operator and basis sets.
  auto table_start = [&] { return kMatrElmHeaderSize + long(sizeof(MatrixElement)) * file.elementCount; };
  auto references_start = [&] { return table_start() + long(sizeof(MatrElmAddress)) * file.NumberAdress; };
  auto sets_start = [&] { return references_start() + 4L * file.NumberRefer; };
  if (action & kOpenBlockFile) {
    file.file.reset(OpenForReading(path));
    if (!file.file) FatalError(7, CantOpenName(path, errno));
    char header[kMatrElmHeaderSize + 1] = {};
    char group[5] = {};
    if (std::fread(header, 1, kMatrElmHeaderSize, file.file.get()) != std::size_t(kMatrElmHeaderSize) ||
        std::sscanf(header, "%4s%8d%8d%8d%4d%4d", group, &file.elementCount, &file.NumberAdress, &file.NumberRefer,
                    &file.type, &file.kind) != 6 ||
        file.elementCount < 0 || file.NumberAdress < 0 || file.NumberRefer < 0 || file.elementCount > kMaxCount ||
        file.NumberAdress > kMaxCount || file.NumberRefer > kMaxCount)
      Corrupted(path);
    file.group = group;
    UseGroup(file.group);
    Seek(file.file.get(), table_start(), path);
    ReadInto(file.file.get(), file.addresses, std::size_t(file.NumberAdress), "NumberAdress", path);
  }
  if ((action & kFindBlock) && key) {
    found = FindAddress(file.addresses, key);
    if (!found) {
      std::printf("Down P=%d J=%d G=%d  Up P=%d J=%d G=%d\n", key[0], key[1], key[2], key[3], key[4], key[5]);
      std::printf("Adress of MatrElm not found\n");
      return nullptr;
    }
    // Element ranges are half-open and checked against elementCount, as in the eigenvector loader.
    int32_t count = found->endElement - found->firstElement;
    if (found->firstElement < 0 || count < 0 || found->endElement > file.elementCount) Corrupted(path);
    Seek(file.file.get(), kMatrElmHeaderSize + long(sizeof(MatrixElement)) * found->firstElement, path);
    if (buffer)
      ReadInto(file.file.get(), *buffer, std::size_t(count), FormatInt("LoadMatrElm (BUFFER) %d", count), path);
    else
      ReadInto(file.file.get(), file.elements, std::size_t(count), FormatInt("LoadMatrElm %d", count), path);
  }
  // Unlike a find, a key missing here is fatal (code 11); the block it finds becomes the return
  // value when no find ran.
  if ((action & kReadReferences) && key) {
    const MatrElmAddress* block = FindAddress(file.addresses, key);
    if (!block) FatalError(11, path);
    int32_t count = block->endReference - block->firstReference;
    if (block->firstReference < 0 || count < 0 || block->endReference > file.NumberRefer) Corrupted(path);
    Seek(file.file.get(), references_start() + 4L * block->firstReference, path);
    ReadInto(file.file.get(), file.references, std::size_t(count), "NumberRefer", path);
    if (!found) found = block;
  }
  if (action & kReadOperatorSet) {
    Seek(file.file.get(), sets_start(), path);
    READ_TENZOR_BINARY(file.file.get(), file.operators);
    // Only the operators are kept from this set; its flags and values are dropped.
    file.operators.flags.clear();
    file.operators.values.clear();
  }
  if (action & kReadBasisSets) {
    Seek(file.file.get(), sets_start(), path);
    int32_t size = 0;
    if (std::fread(&size, 4, 1, file.file.get()) != 1 || size < 4) Corrupted(path);
    Seek(file.file.get(), sets_start() + size, path);
    READ_TENZOR_BINARY(file.file.get(), file.lowerBasis);
    if (file.type == kTransitionIr) READ_TENZOR_BINARY(file.file.get(), file.upperBasis);
  }
  if (action & kFreeBlock) file.elements = {};
  if (action & kCloseBlockFile) {
    file.addresses = {};
    file.file.reset();
  }
  if (action & kFreeOperatorSet) file.operators = TENZOR();
  // Both bases are reset here, whether or not the upper one was read.
  if (action & kFreeBasisSets) {
    file.lowerBasis = TENZOR();
    file.upperBasis = TENZOR();
  }
  if (action & kFreeReferences) file.references = {};
  return found;
}

}  // namespace parlib
