#include "operators/rotational_operators.h"

#include <cstdlib>

#include "arith/group_table.h"
#include "operators/operator_set.h"
#include "operators/tensor_operator.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorTooBig = 17;  // "Number (%s) is too big or too little\n"

// Multiplicities of A1, A2, E, F1, F2 in rank K: kPerTwelve x floor(K/12) +
// kRemainder[K mod 12].
constexpr int kPerTwelve[5] = {1, 1, 2, 3, 3};
constexpr int kRemainder[12][5] = {
    {1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 1, 0, 1}, {0, 1, 0, 1, 1}, {1, 0, 1, 1, 1}, {0, 0, 1, 2, 1},
    {1, 1, 1, 1, 2}, {0, 1, 1, 2, 2}, {1, 0, 2, 2, 2}, {1, 1, 1, 3, 2}, {1, 1, 2, 2, 3}, {0, 1, 2, 3, 3},
};

// Td irreps.
constexpr int kA1 = 1, kE = 3, kF1 = 4, kF2 = 5;

class WordList {
 public:
  WordList(std::vector<std::uint32_t>& words, int J, int K) : words_(words), J_(J), K_(K) {}
  bool Add(int GR, int N) {
    if (!tensorop::Fits(tensorop::kN, N, false)) {
      ReportError(kErrorTooBig, FormatString("rotational multiplicity index %d of degree %d", N, J_));
      return false;
    }
    words_.push_back(PackRotational(J_, K_, GR, N));
    return true;
  }

 private:
  std::vector<std::uint32_t>& words_;
  int J_, K_;
};

// The symmetric-top rules: for j = 0..K, f(j) adds the words of +-j.
template <class Rule>
bool ForEachProjection(int K, Rule rule) {
  for (int j = 0; j <= K; ++j)
    if (!rule(j)) return false;
  return true;
}

bool AddWordsOfRank(int code, int n, WordList& list, int K) {
  switch (code) {
    case kGroupA1g:
      return list.Add(1, 0);
    case kGroupC3v:
      return ForEachProjection(K, [&](int j) {
        if (j % 3 != 0) return list.Add(3, j);
        if (!(j == 0 && K % 2 == 1) && !list.Add(1, j)) return false;
        return (j == 0 && K % 2 == 0) || list.Add(2, j);
      });
    case kGroupC2v:
      // Even projections belong to A1 and A2, odd ones to B1 and B2; the
      // projection 0 gives A1 for even ranks and A2 for odd ones.
      return ForEachProjection(K, [&](int j) {
        if (j == 0) return list.Add(K % 2 == 0 ? 1 : 2, 0);
        if (j % 2 == 0) return list.Add(1, j) && list.Add(2, j);
        return list.Add(3, j) && list.Add(4, j);
      });
    case kGroupD3h:
      return ForEachProjection(K, [&](int j) {
        if (j % 3 != 0) return list.Add(j % 2 == 0 ? 3 : 6, j);
        const bool doublePrimed = (j / 3) % 2 == 1;
        if (!(j == 0 && K % 2 == 1) && !list.Add(doublePrimed ? 4 : 1, j)) return false;
        return (j == 0 && K % 2 == 0) || list.Add(doublePrimed ? 5 : 2, j);
      });
    case kGroupTd:
    case kGroupOh:
      for (int C = 1; C <= n; ++C)
        for (int N = 0, m = RankMultiplicity(C, K); N < m; ++N)
          if (!list.Add(C, N)) return false;
      return true;
    default:
      return true;
  }
}

}  // namespace

int RankMultiplicity(int irrep, int rank) {
  if (irrep < 1 || irrep > 5 || rank < 0) return 0;
  return kPerTwelve[irrep - 1] * (rank / 12) + kRemainder[rank % 12][irrep - 1];
}

bool EnumerateRotationalOperators(int setType, int maxDegree, std::vector<std::uint32_t>& words) {
  words.clear();
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0) return true;
  const int code = GetGroupCode(*group);
  const int highest = std::abs(maxDegree);
  if (!tensorop::Fits(tensorop::kJ, highest, true)) {
    ReportError(kErrorTooBig, FormatString("rotational degree %d", maxDegree));
    return false;
  }
  for (int J = maxDegree >= 0 ? 0 : highest; J <= highest; ++J)
    for (int K = J % 2; K <= J; K += 2) {
      if (setType == kFunction && K != J) continue;
      if (code == kGroupA1g && K != J) continue;
      WordList list(words, J, K);
      if (!AddWordsOfRank(code, group->NumberRepr, list, K)) return false;
    }
  return true;
}

std::vector<std::uint32_t> MakeSpinOperators() {
  if (GetGroupCode() != kGroupTd) return {};
  // The second rank-2 A1 descriptor carries index 1, as the second rank-0
  // A1 descriptor does: with index 0 it would repeat the one before it and
  // give every hyperfine operator of that descriptor twice.
  return {
      PackRotational(0, 0, kA1, 0), PackRotational(1, 1, kA1, 0), PackRotational(1, 1, kF2, 0),
      PackRotational(2, 0, kA1, 0), PackRotational(2, 0, kA1, 1), PackRotational(2, 0, kE, 0),
      PackRotational(2, 0, kF2, 0), PackRotational(2, 0, kF2, 1), PackRotational(2, 1, kF1, 0),
      PackRotational(2, 1, kF2, 0), PackRotational(2, 2, kA1, 0), PackRotational(2, 2, kA1, 1),
      PackRotational(2, 2, kE, 0),  PackRotational(2, 2, kF2, 1), PackRotational(2, 2, kF2, 0),
  };
}
