/*
 * Builds the transition-moment file for upper polyad PU and lower polyad PL. It first lists the
 * units, one per upper (J, irrep) block with functions; each unit holds the lower blocks at J-1, J
 * or J+1 of the irrep the dipole joins, or only those holding observed lines. An ordered parallel
 * loop then lets any thread compute a unit into its own Scratch: it loads both eigenvector blocks,
 * sums the weighted dipole matrix, transforms it with two dgemm calls and derives intensities. The
 * write step stores each unit's pairs and frees their data. The basis-function sets are written
 * last, by Finish.
 */
#include "calc/transition_moments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <set>
#include <tuple>
#include <type_traits>

#include "calc/parameter_overflow.h"
#include "calc/radiation_constants.h"
#include "platform/blas_library.h"
#include "platform/messages.h"
#include "platform/openmp_threads.h"
#include "platform/ordered_parallel_loop.h"

extern "C" {
using Dgemm = void(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                   const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                   const double* beta, double* c, const int* ldc, std::size_t transa_len, std::size_t transb_len);
}

namespace {

constexpr int kErrorFatal = 1;
constexpr int kErrorInput = 2;
constexpr int kErrorCantAllocate = 3;
constexpr int kErrorCorruptedMatrElm = 23;
constexpr int kErrorNuclearWeights = 30;

using PJG = std::tuple<int, int, int>;

// The (polyad, J, irrep) blocks that have basis functions in a set.
std::set<PJG> FunctionBlocks(const COperatorSet& functions) {
  // A set collapses duplicate functions of one block into one key and gives the lookups made while
  // the units are listed.
  std::set<PJG> blocks;
  for (const TensorOperator& f : functions.pTensors) blocks.emplace(f.order(), f.J(), f.G());
  return blocks;
}

// Block key of an observed line: upper P, J, C, then lower P, J, C.
std::array<int, 6> LineBlock(const CIdentification& line) {
  // C is cast to int so that this key compares directly with the array built from PU, ju, G, PL,
  // jl and lowerG.
  return {line.m_upper.P(), line.m_upper.J(), static_cast<int>(line.m_upper.C()),
          line.m_lower.P(), line.m_lower.J(), static_cast<int>(line.m_lower.C())};
}

// C = A B^T for row-major A (rows x inner) and B (columns x inner): C is
// rows x columns, row-major.
void MultiplyTransposed(Dgemm* dgemm, int rows, int columns, int inner, const double* a, const double* b, double* c) {
  // With upperJ rows = 2, columns = 3, inner = 4, dgemm sees B as 3 x 4 (transposed from its 4 x 3
  // column-major view) and A^T as 4 x 2, giving 3 x 2 column-major, which is the 2 x 3 row-major A
  // B^T. The trailing 1s are the lengths of the "T" and "N" strings.
  const double one = 1.0, zero = 0.0;
  // Column-major view: C^T (columns x rows) = B A^T.
  dgemm("T", "N", &columns, &rows, &inner, &one, b, &inner, a, &inner, &zero, c, &columns, 1, 1);
}

}  // namespace

bool DipoleJoins(const GROUP_TABLE& group, int a, int b) {
  // C is the dipole's irrep counted from 1, so it selects bit C - 1 of the product mask; the 1 ..
  // 32 range keeps the shift inside 32 bits, e.g. C = 3 tests bit 2.
  const int C = group.ReprOperatDipMomLaborat;
  if (C < 1 || C > 32 || !group.HasIrrep(a) || !group.HasIrrep(b)) return false;
  return ((group.ProductMask(a, b) >> (C - 1)) & 1) != 0;
}

int DipoleLowerIrrep(const GROUP_TABLE& group, int G) {
  // Only the first joining irrep is returned, so each upper block gets one lower irrep.
  for (int m = 1; m <= group.NumberRepr; ++m)
    if (DipoleJoins(group, G, m)) return m;
  return 0;
}

double LineIntensityFactor(double upperEnergy, double lowerEnergy, double weight, double temperature,
                           double partitionFunction) {
  // c2 is negated so that both exponentials decay; nu = 0 gives 1 - exp(0) = 0, a zero factor.
  const double c2 = -kSecondRadiationConstant;
  const double nu = upperEnergy - lowerEnergy;
  if (nu < 0) return 0.0;
  return (1.0 - std::exp(nu * c2 / temperature)) *
         (std::exp(lowerEnergy * c2 / temperature) * (weight * kLineIntensityFactor)) * nu / partitionFunction;
}

int BuildTransitionMomentFile(CEigenVectorFile& file, CEigenVectorFile& lower, CEigenVectorFile& upper,
                              CMatrElmFile& matrElm, COperatorSet& parameters, int PL, int PU, int firstJ,
                              int upperJMax, int lowerJMax, std::vector<CIdentification>* observations,
                              const IntensityConditions& conditions, int threads) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0 || group->NumberRepr < 1)
    return ReportError(kErrorFatal, "point-group table not loaded");
  const double T = conditions.temperature, Q = conditions.partitionFunction;
  if (!(T > 0) || !std::isfinite(T))
    return ReportError(kErrorInput,
                       FormatString("temperature %g K: it must be above 0; set it in Calculus > Options", T));
  if (!(Q > 0) || !std::isfinite(Q))
    return ReportError(kErrorInput,
                       FormatString("partition function %g: it must be above 0; set it in Calculus > Options", Q));
  if (conditions.nuclearWeights.size() < static_cast<std::size_t>(group->NumberRepr))
    return ReportError(kErrorNuclearWeights,
                       FormatString("%zu weights for %d irreps", conditions.nuclearWeights.size(), group->NumberRepr));
  if (!parameters.HasValues())
    return ReportError(kErrorFatal, FormatString("parameters without values for %s", file.m_strFileName.c_str()));
  std::string blasFailure;
  auto* const dgemm = reinterpret_cast<Dgemm*>(BlasRoutine("dgemm_", &blasFailure));
  // The comma expression shows the message and returns 0.
  if (dgemm == nullptr) return ShowText(blasFailure, MB_OK | MB_ICONHAND), 0;

  // The file is closed before the writer starts the new one beside it.
  file.CloseEigenVectorFile();
  EigenVectorFileWriter writer;
  if (!writer.Create(file.m_strFileName, group->Name, firstJ, upperJMax, parameters.type, 1)) return 0;
  // MatchOperators sets the cross indices read when the records are mapped to parameters below.
  if (matrElm.m_parameters.MatchOperators(parameters) == 0) return 0;

  const std::set<PJG> lowerBlocks = FunctionBlocks(lower.m_functions);
  // Lower J is clamped to 0, so a negative first J admits no negative lower J.
  const int lowerFirstJ = std::max(lower.m_nFirstJ, 0);
  const std::set<PJG> upperBlocks = FunctionBlocks(upper.m_functions);
  const auto& fileOperators = matrElm.m_parameters.pTensors;

  // The block pairs of the file, in its order, grouped by upper block (a
  // unit of work reads its upper eigenvectors once).
  struct Pair {
    int jl = 0;
    CIdentification *firstLine = nullptr, *endLine = nullptr;
    int lowerFirst = 0, lowerEnd = 0;
    std::vector<double> data;
  };
  struct Unit {
    int ju = 0, G = 0, lowerG = 0;
    double weight = 0.0;
    std::vector<Pair> pairs;
  };
  std::vector<Unit> units;
  // A long long counter cannot overflow when upperJMax is the largest int.
  for (long long J = firstJ; J <= upperJMax; ++J) {
    const int ju = static_cast<int>(J);
    for (int G = 1; G <= group->NumberRepr; ++G) {
      if (!upperBlocks.contains({PU, ju, G})) continue;
      Unit unit;
      unit.ju = ju;
      unit.G = G;
      unit.lowerG = DipoleLowerIrrep(*group, G);
      // A unit with no joining lower irrep is still kept, with no pairs: its upper block is
      // loaded, but nothing is written for it.
      if (unit.lowerG != 0) {
        // lowerG lies in 1 .. NumberRepr, and the size check above guarantees that many weights,
        // so lowerG - 1 is a valid index.
        unit.weight = conditions.nuclearWeights[static_cast<std::size_t>(unit.lowerG - 1)];
        for (int jl = ju - 1; jl <= ju + 1; ++jl) {
          // The lower eigenvectors begin at the first J of their own file,
          // which may lie below the first upper J.
          if (jl < lowerFirstJ || jl > lowerJMax) continue;
          Pair pair;
          pair.jl = jl;
          if (observations != nullptr) {
            const std::array<int, 6> key = {PU, ju, G, PL, jl, unit.lowerG};
            // equal_range needs the observations sorted by LineBlock; the comparator is called
            // with the line first or the key first, and if constexpr picks the matching
            // comparison.
            auto range =
                std::equal_range(observations->begin(), observations->end(), key, [](const auto& a, const auto& b) {
                  if constexpr (std::is_same_v<std::decay_t<decltype(a)>, CIdentification>)
                    return LineBlock(a) < b;
                  else
                    return a < LineBlock(b);
                });
            // With observations, a pair that holds no line is not built.
            if (range.first == range.second) continue;
            pair.firstLine = &*range.first;
            pair.endLine = pair.firstLine + (range.second - range.first);
          }
          // Checked after the line lookup: lines of a pair whose lower block has no functions keep
          // their previous calculated intensity.
          if (!lowerBlocks.contains({PL, jl, unit.lowerG})) continue;
          unit.pairs.push_back(std::move(pair));
        }
      }
      units.push_back(std::move(unit));
    }
  }

  // What a thread reuses from unit to unit, on cache lines of its own.
  struct alignas(64) Scratch {
    // Each eigenvector block holds the eigenvalues first, then the eigenvectors as rows; records,
    // dipole and half keep their capacity from unit to unit.
    std::vector<double> upperBlock, lowerBlock, dipole, half;
    std::vector<MatrElmRecord> records;
    int upperFunctions = 0, upperFirst = 0, upperEnd = 0;
  };
  // Each computing thread multiplies matrices with BLAS, which takes a work
  // buffer for each: under an address-space limit, no more of them than it
  // leaves room for. BLAS called outside the parallel loop (a loop on one
  // thread) runs on no more threads than that; inside it, on the calling
  // thread.
  threads = BlasCallersWithinLimit(threads);
  // The thread count is the one reduced to fit the address-space limit, so the parallel loop and
  // BLAS use the same bound.
  const ScopedOpenMpThreads blasThreads(threads);
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  // Written by the compute step of a unit and read by its write step, which runs after it.
  std::vector<std::pair<int, int>> upperRanges(units.size());  // the upper block's functions
  auto computeUnit = [&](Unit& unit, Scratch& own, std::pair<int, int>& upperRange) {
    // A key with zero lower fields addresses an eigenvector block rather than a transition block.
    const EigenBlockAddress* upperAddress =
        upper.LoadEigenVector(BlockKey{PU, unit.ju, unit.G, 0, 0, 0}, &own.upperBlock);
    if (upperAddress == nullptr) return false;
    upperRange = {upperAddress->firstFunction, upperAddress->endFunction};
    const int NU = upperAddress->Functions();
    for (Pair& pair : unit.pairs) {
      const BlockKey key{PL, pair.jl, unit.lowerG, PU, unit.ju, unit.G};
      const EigenBlockAddress* lowerAddress =
          lower.LoadEigenVector(BlockKey{PL, pair.jl, unit.lowerG, 0, 0, 0}, &own.lowerBlock);
      if (lowerAddress == nullptr) return false;
      pair.lowerFirst = lowerAddress->firstFunction;
      pair.lowerEnd = lowerAddress->endFunction;
      const int NL = lowerAddress->Functions();
      // Negative function counts are treated as 0.
      const std::size_t nu = static_cast<std::size_t>(std::max(NU, 0)), nl = static_cast<std::size_t>(std::max(NL, 0));
      try {
        // Intensities in the first half, moments in the second; when either count is 0 both halves
        // are empty.
        pair.data.assign(2 * nu * nl, 0.0);
      } catch (const std::bad_alloc&) {
        return ReportError(kErrorCantAllocate, FormatString("transition moments %zu x %zu", nu, nl)) != 0;
      }
      if (nl > 0 && nu > 0) {
        if (matrElm.LoadMatrElm(key, &own.records) == nullptr) return false;
        try {
          own.dipole.assign(nl * nu, 0.0);
          own.half.assign(nu * nl, 0.0);
        } catch (const std::bad_alloc&) {
          return ReportError(kErrorCantAllocate, FormatString("transition moments %zu x %zu", nu, nl)) != 0;
        }
        // The dipole matrix in the basis: rows the lower, columns the upper
        // functions.
        for (const MatrElmRecord& record : own.records) {
          // The operator index is checked against the file's own operators, then mapped through
          // cross to the parameter set. Records with no matching parameter, or with a freedom flag
          // other than 1, 2 or 3, add nothing.
          const std::int32_t p = record.operatorIndex;
          if (p < 0 || static_cast<std::size_t>(p) >= fileOperators.size())
            return ReportError(kErrorCorruptedMatrElm, matrElm.m_strFileName) != 0;
          const std::int32_t q = fileOperators[static_cast<std::size_t>(p)].cross;
          if (q < 0 || q >= parameters.nTensors) continue;
          const std::int32_t freedom = parameters.pFreedom[static_cast<std::size_t>(q)];
          if (freedom != 1 && freedom != 2 && freedom != 3) continue;
          if (record.row >= nl || record.column >= nu)
            return ReportError(kErrorCorruptedMatrElm, matrElm.m_strFileName) != 0;
          // Row-major nl x nu: a record's row is a lower function and its column an upper one.
          double& element = own.dipole[record.row * nu + record.column];
          // A failing sum is reported with the block and file named, ending the unit.
          if (!AddParameterTerm(element, parameters.pValues[static_cast<std::size_t>(q)], record.value)) {
            const std::string block = FormatString("block 'Down PJG %d %d %s Up PJG %d %d %s' of file '%s'", PL,
                                                   pair.jl, group->Irrep(unit.lowerG).Name, PU, unit.ju,
                                                   group->Irrep(unit.G).Name, matrElm.m_strFileName.c_str());
            return ReportError(kErrorFatal, OverflowingParameterText(parameters, q, record.value, element, block)) != 0;
          }
        }
        // Moment (n, m) = sum over r, c of L_m[r] D[r][c] U_n[c]: first
        // H = U D^T (NU x NL), then M = H L^T, with the eigenvectors as
        // rows behind the eigenvalues of each block.
        const double* upperVectors = own.upperBlock.data() + nu;
        const double* lowerVectors = own.lowerBlock.data() + nl;
        double* intensities = pair.data.data();
        double* moments = pair.data.data() + nu * nl;
        // Row n of H is U_n D^T: NU x NL with inner size NU.
        MultiplyTransposed(dgemm, NU, NL, NU, upperVectors, own.dipole.data(), own.half.data());
        // Moments are NU x NL row-major, so moment (n, m) sits at n * nl + m.
        MultiplyTransposed(dgemm, NU, NL, NL, own.half.data(), lowerVectors, moments);
        for (std::size_t n = 0; n < nu; ++n)
          for (std::size_t m = 0; m < nl; ++m) {
            const double factor = LineIntensityFactor(own.upperBlock[n], own.lowerBlock[m], unit.weight, T, Q);
            double& moment = moments[n * nl + m];
            // The intensity uses the unscaled moment squared; the moment is scaled afterwards,
            // because scaling first would square the factor.
            intensities[n * nl + m] = (moment * factor) * moment;
            moment = factor * moment;
          }
      }
      // Without observations both pointers are null and no line is visited. Level numbers count
      // from 1; when either block is empty every line gets -1.
      for (CIdentification* line = pair.firstLine; line != pair.endLine; ++line) {
        const unsigned n = line->m_upper.N(), m = line->m_lower.N();
        line->m_fCalcIntensity =
            n >= 1 && n <= nu && m >= 1 && m <= nl ? static_cast<float>(pair.data[(n - 1) * nl + (m - 1)]) : -1.0f;
      }
    }
    return true;
  };
  // Compute steps run on any thread in any order. Write steps take the units in index order, so
  // the file is the same for any thread count, and a false from either step ends the loop.
  const OrderedLoopEnd end = RunOrderedParallelLoop(
      units.size(), threads,
      [&](std::size_t u, int thread) {
        return computeUnit(units[u], scratch[static_cast<std::size_t>(thread)], upperRanges[u]);
      },
      [&](std::size_t u) {
        Unit& unit = units[u];
        for (Pair& pair : unit.pairs) {
          if (!writer.WriteBlock(BlockKey{PL, pair.jl, unit.lowerG, PU, unit.ju, unit.G}, pair.lowerFirst,
                                 pair.lowerEnd, upperRanges[u].first, upperRanges[u].second, pair.data))
            return false;
          // Swapping with an empty vector releases the pair's memory once it is written.
          std::vector<double>().swap(pair.data);
        }
        return true;
      });
  if (end == OrderedLoopEnd::kNoMemory) return ReportError(kErrorCantAllocate, "transition moments");
  if (end != OrderedLoopEnd::kComplete) return 0;

  // The function sets are loaded only after all blocks are written; Finish stores them. They are
  // then reset to empty sets, releasing their memory.
  if (matrElm.LoadMatrElmFunctions() == 0) return 0;
  const bool finished = writer.Finish(parameters, matrElm.m_functions, &matrElm.m_upperFunctions, 1);
  matrElm.m_functions = COperatorSet();
  matrElm.m_upperFunctions = COperatorSet();
  return finished ? 1 : 0;
}
