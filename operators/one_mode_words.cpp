/*
 * Builds the vibrational words of one mode for a given total power. PartitionPower splits the
 * power into ordered partitions x ≥ y ≥ z. PowerClass maps each partition to an index d into the
 * mode irrep's PowerCodes table and a value c. MakeRepr unpacks the code at d into up to four
 * packed words, one per component. CoupleVibSets makes the words of two powers and pairs them into
 * leaves, one for each irrep in the product of their symmetries. Each function relies on
 * g_pCurrentGroup, which ModeIrrep checks before use.
 */
#include "operators/one_mode_words.h"

#include <algorithm>
#include <string>

#include "arith/group_table.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorInput = 2;           // "Input error %s\n"
constexpr int kErrorWrongMakeRepr = 41;  // "Wrong IrRep definition in function 'MakeRepr'"

// The current group's irrep record of a mode, or null after a message.
const IRREP* ModeIrrep(int modeIrrep) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || !group->HasIrrep(modeIrrep)) {
    ReportError(kErrorInput, FormatString("mode irrep %d is not an irrep of the current group", modeIrrep));
    return nullptr;
  }
  return &group->Irrep(modeIrrep);
}

// The power must fit a word's quantum field, 0 to kMaxQuantum.
bool PowerFits(int power) {
  if (power >= 0 && power <= static_cast<int>(vibword::kMaxQuantum)) return true;
  ReportError(kErrorInput, FormatString("power %d of one mode (0..%u)", power, vibword::kMaxQuantum));
  return false;
}

}  // namespace

// Lists every x ≥ y ≥ z ≥ 0 with x + y + z = power, x descending and then y descending. The bounds
// (power+2)/3 and (rest+1)/2 are the smallest x and y that keep the order. For example, power 3
// gives (3,0,0), (2,1,0), (1,1,1). A negative power gives an empty list.
std::vector<PowerPartition> PartitionPower(int power) {
  std::vector<PowerPartition> out;
  if (power < 0) return out;
  for (int x = power; x >= (power + 2) / 3; --x) {
    const int rest = power - x;
    for (int y = std::min(rest, x); y >= (rest + 1) / 2; --y) out.push_back({x, y, rest - y});
  }
  return out;
}

// A one-dimensional irrep accepts only (x,0,0), with d the parity of x. A two-dimensional irrep
// accepts z = 0, with d = 0 when x == y and (x-y)%6+1 otherwise, so (5,1,0) gives 5. A
// three-dimensional irrep keys d on 10 times the number of equal pairs plus the number of odd
// parts: (2,1,0) gives key 1 and d 7, and (1,1,1) gives key 33 and d 1. For distinct parts of
// mixed parity, c depends on which parities match: (2,1,0) has px == pz, so c = 2.
bool PowerClass(int dimension, const PowerPartition& p, int& d, int& c) {
  const int x = p.x, y = p.y, z = p.z;
  c = 0;
  switch (dimension) {
    case 1:
      if (y != 0 || z != 0) return false;
      d = x % 2;
      return true;
    case 2:
      if (z != 0) return false;
      d = x == y ? 0 : (x - y) % 6 + 1;
      return true;
    case 3:
      break;
    default:
      return false;
  }
  const int equal = (x == y) + (y == z) + (z == x);
  const int odd = x % 2 + y % 2 + z % 2;
  switch (10 * equal + odd) {
    case 0:
      d = 6;
      break;
    case 1:
      d = 7;
      break;
    case 2:
      d = 8;
      break;
    case 3:
      d = 9;
      break;
    case 10:
      d = 2;
      break;
    case 11:
      d = 3;
      break;
    case 12:
      d = 4;
      break;
    case 13:
      d = 5;
      break;
    case 30:
      d = 0;
      break;
    case 33:
      d = 1;
      break;
    default:
      return false;
  }
  if (z == x) {
    c = 2;
  } else if (y == z) {
    c = 0;
  } else if (x == y) {
    c = 1;
  } else if (odd == 0 || odd == 3) {
    c = 0;
  } else {
    const int px = x % 2, py = y % 2, pz = z % 2;
    c = pz == px ? 2 : py == pz ? 0 : 1;
  }
  return true;
}

int MakeRepr(int modeIrrep, const PowerPartition& partition, std::vector<VIB_WORD>& words) {
  const IRREP* irrep = ModeIrrep(modeIrrep);
  if (irrep == nullptr) return 0;
  const PowerPartition& p = partition;
  // The partition must be ordered x ≥ y ≥ z ≥ 0, as PartitionPower gives it.
  if (p.z < 0 || p.y < p.z || p.x < p.y) return ReportError(kErrorWrongMakeRepr);
  int d = 0, c = 0;
  if (!PowerClass(irrep->Space, partition, d, c)) {
    // Dimensions 1 and 2 have no word for partitions with more parts.
    if (irrep->Space == 1 || irrep->Space == 2) return 1;
    return ReportError(kErrorWrongMakeRepr);
  }
  const std::uint32_t code = irrep->PowerCodes[d];
  // Byte i of the code describes one component: its high nibble is the word symmetry and its low
  // two bits the component. Byte 0 is always used, and a later byte with symmetry 0 ends the list.
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t component = (code >> (8 * i)) & 0xFFu;
    const unsigned sym = component >> 4;
    if (i > 0 && sym == 0) break;
    words.push_back(
        PackVibWord({1, static_cast<unsigned>(modeIrrep), sym, static_cast<unsigned>(p.x), static_cast<unsigned>(p.y),
                     static_cast<unsigned>(p.z), component & 0x3u, static_cast<unsigned>(c)}));
  }
  return 1;
}

bool MakeVibrationalLeaves(int modeIrrep, int power, std::vector<VIB_WORD>& words) {
  // The output is cleared even when validation fails, so a false result leaves no words.
  words.clear();
  if (ModeIrrep(modeIrrep) == nullptr || !PowerFits(power)) return false;
  for (const PowerPartition& p : PartitionPower(power))
    if (!MakeRepr(modeIrrep, p, words)) return false;
  return true;
}

bool CoupleVibSets(int modeIrrep, int p1, int p2, std::vector<VibrationalLeaf>& leaves) {
  leaves.clear();
  std::vector<VIB_WORD> lower, upper;
  if (!MakeVibrationalLeaves(modeIrrep, p1, lower) || !MakeVibrationalLeaves(modeIrrep, p2, upper)) return false;
  // The group is not null here, because ModeIrrep succeeded inside MakeVibrationalLeaves.
  const GROUP_TABLE& group = *g_pCurrentGroup;
  for (VIB_WORD u : lower)
    for (VIB_WORD v : upper) {
      const int a = static_cast<int>(VibWordSym(u)), b = static_cast<int>(VibWordSym(v));
      if (!group.HasIrrep(a) || !group.HasIrrep(b)) continue;
      const std::int32_t mask = group.ProductMask(a, b);
      // Bit s-1 of the product mask marks irrep s, and each marked irrep gives one leaf for the
      // pair.
      for (int s = 1; s <= group.NumberRepr; ++s)
        if (mask & (1 << (s - 1))) leaves.push_back({u, v, s});
    }
  return true;
}
