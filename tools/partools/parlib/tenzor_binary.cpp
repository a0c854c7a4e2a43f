/*
 * Writes and reads the binary image of a TENZOR. The image is a head of nine 32-bit integers, then
 * the mode list, the operator records, optional flags and values, the leaf words and the tree
 * nodes, in the same order on both sides. The reader bounds every head count before allocating. It
 * derives the leaf width from type and phase, because the image does not store it.
 */
#include "tools/partools/parlib/tenzor_binary.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "tools/partools/parlib/fatal_error.h"

namespace parlib {

namespace {

// Limits of a plausible image; beyond them the data is not a parameter set.
constexpr int32_t kMaxBinaryCount = 1 << 26;

// Every failed check in the reader ends here: the message is printed, then the exception is
// thrown.
[[noreturn]] void Corrupted() {
  std::printf("Error: Corrupted binary parameter set\n");
  throw ToolFailure("Corrupted binary parameter set", true);
}

// Sizes `data` to `count` and fills it with one fread. An allocation failure goes to FatalError
// with code 3, and a short read marks the image corrupted.
template <class T>
void ReadArray(std::FILE* file, std::vector<T>& data, std::size_t count) {
  try {
    data.assign(count, T());
  } catch (const std::bad_alloc&) {
    FatalError(3, "READ_TENZOR_BINARY");
  }
  if (std::fread(data.data(), sizeof(T), count, file) != count) Corrupted();
}

int32_t BinaryLeafSize(int32_t type, int32_t phase) {
  if (type != kFunction) return kTenzorLeafSize;
  return phase == 1 ? kPhaseLeafSize : kFunctionLeafSize;
}

}  // namespace

void WriteTenzorBinary(std::FILE* file, TENZOR& set, int values_present) {
  const int32_t operators = set.OperatorCount();
  const int32_t leaves = set.LeafCount();
  const bool values = values_present == 1;
  // The sum of the blocks written below: 36 for the head, 4 per mode, 16 per operator, 12 per
  // operator with values (flag plus value), the leaf bytes and 12 per node. Two modes, 3 operators
  // with values, 4 twelve-byte leaves and 3 nodes give 36 + 8 + 48 + 36 + 48 + 36 = 212.
  int64_t size = 36 + 4 * int64_t(set.NumberVibrMods) + 16 * int64_t(operators) +
                 (values ? 12 * int64_t(operators) : 0) + int64_t(set.leafSize) * leaves +
                 (set.HasTrees() ? int64_t(sizeof(TreeNode)) * set.nodes.size() : 0);
  set.binarySize = int32_t(size);
  int32_t head[9] = {set.binarySize, set.type,       set.phase,        operators,         leaves,
                     set.treeCount,  values ? 1 : 0, set.nodesPerTree, set.NumberVibrMods};
  std::fwrite(head, 4, 9, file);
  std::fwrite(set.modes.data(), 4, set.modes.size(), file);
  std::fwrite(set.operators.data(), sizeof(OperatorRecord), set.operators.size(), file);
  // Flags and values are copied and padded with zeros to the operator count, because the reader
  // takes exactly that many of each.
  if (values) {
    std::vector<int32_t> flags(set.flags);
    std::vector<double> vals(set.values);
    flags.resize(std::size_t(operators), 0);
    vals.resize(std::size_t(operators), 0.0);
    std::fwrite(flags.data(), 4, flags.size(), file);
    std::fwrite(vals.data(), 8, vals.size(), file);
  }
  std::fwrite(set.leaves.data(), 4, set.leaves.size(), file);
  if (set.HasTrees()) std::fwrite(set.nodes.data(), sizeof(TreeNode), set.nodes.size(), file);
}

void READ_TENZOR_BINARY(std::FILE* file, TENZOR& set) {
  int32_t head[9];
  if (std::fread(head, 4, 9, file) != 9) Corrupted();
  set.binarySize = head[0];
  set.type = head[1];
  set.phase = head[2];
  const int32_t operators = head[3], leaves = head[4];
  set.treeCount = head[5];
  const bool values = head[6] == 1;
  set.nodesPerTree = head[7];
  set.NumberVibrMods = head[8];
  // Modes must lie in 1 to kMaxModes and operator and leaf counts up to kMaxBinaryCount. The node
  // total is multiplied in 64 bits, so a large treeCount cannot overflow before the check.
  if (operators < 0 || leaves < 0 || set.treeCount < 0 || set.nodesPerTree < 0 || set.NumberVibrMods < 1 ||
      set.NumberVibrMods > kMaxModes || operators > kMaxBinaryCount || leaves > kMaxBinaryCount ||
      set.nodesPerTree > kMaxModes || int64_t(set.treeCount) * set.nodesPerTree > kMaxBinaryCount)
    Corrupted();
  set.treeSize = set.nodesPerTree * int32_t(sizeof(TreeNode));
  // A phase set keeps the sign of every leaf: its leaves are 8 bytes wide.
  set.leafSize = BinaryLeafSize(set.type, set.phase);
  ReadArray(file, set.modes, std::size_t(set.NumberVibrMods));
  ReadArray(file, set.operators, std::size_t(operators));
  set.targets.clear();  // not in the binary image
  if (values) {
    ReadArray(file, set.flags, std::size_t(operators));
    ReadArray(file, set.values, std::size_t(operators));
  } else {
    set.flags.clear();
    set.values.clear();
  }
  // The leaf block holds the leaf count times the words per leaf: 3, 1 or 2 words for 12-, 4- and
  // 8-byte leaves.
  ReadArray(file, set.leaves, std::size_t(leaves) * set.LeafWords());
  if (set.HasTrees())
    ReadArray(file, set.nodes, std::size_t(set.treeCount) * set.nodesPerTree);
  else
    set.nodes.clear();
}

}  // namespace parlib
