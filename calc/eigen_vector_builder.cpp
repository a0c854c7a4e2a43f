#include "calc/eigen_vector_builder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>

#include "arith/group_table.h"
#include "calc/block_matrix_file.h"
#include "calc/parameter_overflow.h"
#include "eigen/zelto_solve.h"
#include "platform/calculation_progress.h"
#include "platform/large_array_allocator.h"
#include "platform/messages.h"
#include "platform/ordered_parallel_loop.h"
#include "platform/paths.h"

namespace {

constexpr int kErrorFatal = 1;
constexpr int kErrorNotEnoughAllocated = 4;
constexpr int kErrorMatrixElement = 11;
constexpr int kErrorCorruptedMatrElm = 23;

// The diagonalisation work (order cubed, summed over the blocks) that each
// thread should have: small files are diagonalised on fewer threads, where
// waking a thread would cost more than it saves.
constexpr double kWorkPerThread = 2e5;
// The work (order cubed and records, summed over consecutive blocks) that a
// thread takes at a time: handing a block from thread to thread costs tens
// of microseconds, more than reading and diagonalising a small one.
constexpr double kWorkPerItem = 2e6;

// Label order: P and J signed, then C and N.
int CompareLabels(const LevelLabel& a, const LevelLabel& b) {
  if (a.P() != b.P()) return a.P() < b.P() ? -1 : 1;
  if (a.J() != b.J()) return a.J() < b.J() ? -1 : 1;
  if (a.C() != b.C()) return a.C() < b.C() ? -1 : 1;
  if (a.N() != b.N()) return a.N() < b.N() ? -1 : 1;
  return 0;
}

bool InBlock(const LevelLabel& label, int P, int J, int G) {
  return label.P() == P && label.J() == J && static_cast<int>(label.C()) == G;
}

// Grows `v` to `size` doubles of zero; false after the capacity message with
// `what`.
bool Allocate(std::vector<double>& v, std::size_t size, const char* what) {
  try {
    v.assign(size, 0.0);
  } catch (const std::bad_alloc&) {
    ReportError(kErrorNotEnoughAllocated, what);
    return false;
  }
  return true;
}

// Adds the records of one block whose parameters have freedom 1 or 2 into
// the lower triangle packed by rows; an off-diagonal record stands for both
// (r, c) and (c, r). False after a message, which names the block `where`
// ("Block 'PJG 0 1 A2' of file '...'") when it holds a value that is not a
// number, and the parameter file and the operator when a value of it makes
// an element overflow.
bool AssembleBlock(const CMatrElmFile& matrElm, const COperatorSet& parameters, std::span<const MatrElmRecord> records,
                   int order, std::vector<double>& packed, const std::string& where) {
  const std::size_t n = static_cast<std::size_t>(order);
  if (!Allocate(packed, n * (n + 1) / 2, "BLOCK MSIZE(Matr)")) return false;
  const auto& fileOperators = matrElm.m_parameters.pTensors;
  for (const MatrElmRecord& record : records) {
    const std::int32_t p = record.operatorIndex;
    if (p < 0 || static_cast<std::size_t>(p) >= fileOperators.size()) {
      ReportError(kErrorCorruptedMatrElm, matrElm.m_strFileName);
      return false;
    }
    const std::int32_t q = fileOperators[static_cast<std::size_t>(p)].cross;
    if (q < 0 || q >= parameters.nTensors) continue;
    const std::int32_t freedom = parameters.pFreedom[static_cast<std::size_t>(q)];
    if (freedom != 1 && freedom != 2) continue;
    if (record.row >= order || record.column >= order) {
      ReportError(kErrorNotEnoughAllocated, "BLOCK MSIZE(NFun>MSIZE)");
      return false;
    }
    if (!std::isfinite(record.value)) {
      ReportError(kErrorFatal, where + " holds a value that is not a number");
      return false;
    }
    const std::size_t i = std::max(record.row, record.column), j = std::min(record.row, record.column);
    double& element = packed[i * (i + 1) / 2 + j];
    if (!AddParameterTerm(element, parameters.pValues[static_cast<std::size_t>(q)], record.value)) {
      std::string block = where;
      block[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(block[0])));
      ReportError(kErrorFatal, OverflowingParameterText(parameters, q, record.value, element, block));
      return false;
    }
  }
  return true;
}

// Eigenvalues (ascending) and eigenvectors of the packed block into `data`:
// N eigenvalues, then eigenvector k at N + k N. False after a message.
bool DiagonaliseBlock(const std::vector<double>& packed, int order, std::vector<double>& data,
                      std::vector<double>& work, const std::string& where) {
  const std::size_t n = static_cast<std::size_t>(order);
  if (!Allocate(data, n + n * n, "BLOCK MSIZE(EVec)")) return false;
  double* values = data.data();
  double* vectors = data.data() + n;
  double squares = 0.0;
  bool finite = true;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    vectors[i] = packed[i];
    squares += packed[i] * packed[i];
    finite = finite && std::isfinite(packed[i]);
  }
  if (!finite) {
    ReportError(kErrorFatal, where + " holds a value that is not a number");
    return false;
  }
  if (squares <= kZeroBlockThreshold) {
    for (std::size_t k = 0; k < n; ++k) {
      values[k] = 0.0;
      std::fill(vectors + k * n, vectors + (k + 1) * n, 0.0);
      vectors[k * n + k] = 1.0;
    }
    return true;
  }
  if (!Allocate(work, static_cast<std::size_t>(ZeltoWorkSize(order)), "BLOCK MSIZE(pWORK)")) return false;
  std::int32_t first = 1, depth = 0, width = 0, status = -1;
  ZeltoSolve(order, first, order, -1, depth, width, vectors, values, order, 1, work.data(), status);
  if (status != ZELTO_OK) {
    ReportError(kErrorFatal, FormatString("%s does not diagonalise (IER=%d)", where.c_str(), status));
    return false;
  }
  return true;
}

}  // namespace

int BuildEigenVectorFile(const EigenVectorBuildOptions& options, CEigenVectorFile& file, CMatrElmFile& matrElm,
                         COperatorSet& parameters, int P, int firstJ, int lastJ, LEVEL* levels, int levelCount,
                         std::vector<FitLevelRecord>* levelLabels) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0 || group->NumberRepr < 1) {
    ReportError(kErrorFatal, "point-group table not loaded");
    return kEigenBuildIncomplete;
  }
  if (!parameters.HasValues()) {
    ReportError(kErrorFatal, FormatString("parameters without values for %s", file.m_strFileName.c_str()));
    return kEigenBuildIncomplete;
  }
  const bool onDisk = options.diagProgram == kDiagOnDisk;
  const bool fitMode = levels != nullptr;
  const int levelsGiven = fitMode ? std::max(levelCount, 0) : 0;

  file.CloseEigenVectorFile();
  EigenVectorFileWriter writer;
  if (!onDisk && !writer.Create(file.m_strFileName, group->Name, firstJ, lastJ, parameters.type, fitMode ? 0 : 1))
    return kEigenBuildIncomplete;
  if (matrElm.m_parameters.MatchOperators(parameters) == 0) return kEigenBuildIncomplete;

  // The blocks, in the order of the file: found first, then read,
  // assembled and diagonalised in parallel and written in order.
  struct Block {
    int J = 0, G = 0, order = 0;
    std::int32_t firstFunction = 0, endFunction = 0;
    std::int64_t records = 0;
    std::string blockMatrixPath;
    std::vector<double> packed, data;  // packed: on disk only
  };
  // What a thread reuses from block to block, on cache lines of its own.
  struct alignas(64) Scratch {
    std::vector<MatrElmRecord> records;
    std::vector<double> packed, work;
  };
  // The fit's levels in label order, whatever the order of the array.
  std::vector<LEVEL*> sorted;
  for (int i = 0; i < levelsGiven; ++i) sorted.push_back(&levels[i]);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const LEVEL* a, const LEVEL* b) { return CompareLabels(a->m_label, b->m_label) < 0; });

  std::vector<Block> blocks;
  double diagonalisationWork = 0.0;
  // The fit-mode cursor moves past the levels of the blocks taken; the
  // energies are stored when the blocks are written, in the same order.
  int readCursor = 0;
  CalculationProgress& progress = CurrentCalculationProgress();
  for (long long J = firstJ; J <= lastJ; ++J) {
    for (int G = 1; G <= group->NumberRepr; ++G) {
      const int j = static_cast<int>(J);
      Block block;
      block.J = j;
      block.G = G;
      if (onDisk) {
        if (options.projectPath.empty() ||
            !CheckProjectDirectory(options.projectPath, BlockMatrixFileName(P, j, G), 0, block.blockMatrixPath))
          return kEigenBuildCancelled;
      }
      if (fitMode) {
        const LevelLabel first = LevelLabel::Make(P, j, G, 1);
        while (readCursor < levelsGiven && CompareLabels(sorted[readCursor]->m_label, first) < 0) ++readCursor;
        if (readCursor == levelsGiven || !InBlock(sorted[readCursor]->m_label, P, j, G)) continue;
      }
      const MatrElmBlockAddress* address = matrElm.FindBlock(BlockKey{P, j, G, 0, 0, 0});
      if (address == nullptr) {
        ReportError(kErrorMatrixElement, matrElm.m_strFileName);
        return kEigenBuildIncomplete;
      }
      block.order = address->Functions();
      if (block.order < 0) {
        ReportError(kErrorCorruptedMatrElm, matrElm.m_strFileName);
        return kEigenBuildIncomplete;
      }
      block.records = address->endBody - address->firstBody;
      block.firstFunction = address->firstFunction;
      block.endFunction = address->endFunction;
      if (block.order > 0 && levelLabels != nullptr)
        for (int k = 0; k < block.order; ++k)
          levelLabels->push_back(FitLevelRecord{LevelLabel::Make(P, j, G, k + 1), 0, k + 1});
      diagonalisationWork += onDisk ? 0.0 : std::pow(static_cast<double>(block.order), 3.0);
      blocks.push_back(std::move(block));
    }
  }

  int cursor = 0, shownJ = firstJ - 1;
  const int threads = static_cast<int>(
      std::clamp(diagonalisationWork / kWorkPerThread, 1.0, static_cast<double>(std::max(1, options.threads))));
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  // A thread's record buffer is sized once for the largest block, not grown
  // (through fresh pages and copies) block by block, and lies on huge pages
  // (the threads touch their buffers first side by side).
  std::int64_t largestRecords = 0;
  for (const Block& block : blocks) largestRecords = std::max(largestRecords, block.records);
  // A thread takes consecutive blocks up to kWorkPerItem at a time.
  std::vector<std::pair<std::size_t, std::size_t>> items;  // [first, end) of blocks
  double itemWork = kWorkPerItem;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (itemWork >= kWorkPerItem) {
      items.emplace_back(i, i);
      itemWork = 0.0;
    }
    items.back().second = i + 1;
    itemWork += std::pow(static_cast<double>(blocks[i].order), 3.0) + static_cast<double>(blocks[i].records);
  }
  const auto computeBlock = [&](Block& block, Scratch& own) {
    if (largestRecords > 0 && own.records.capacity() < static_cast<std::size_t>(largestRecords)) {
      own.records.reserve(static_cast<std::size_t>(largestRecords));
      AdviseHugePages(own.records.data(), own.records.capacity() * sizeof(MatrElmRecord));
    }
    if (matrElm.LoadMatrElm(BlockKey{P, block.J, block.G, 0, 0, 0}, &own.records) == nullptr) return false;
    const std::string where = FormatString("Block 'PJG %d %d %s' of file '%s'", P, block.J, group->Irrep(block.G).Name,
                                           matrElm.m_strFileName.c_str());
    if (onDisk) return AssembleBlock(matrElm, parameters, own.records, block.order, block.packed, where);
    if (!AssembleBlock(matrElm, parameters, own.records, block.order, own.packed, where)) return false;
    return DiagonaliseBlock(own.packed, block.order, block.data, own.work, where);
  };
  const auto writeBlock = [&](Block& block) {
    if (!fitMode && block.J != shownJ) {
      progress.ShowProgress(FormatString("J %d of %lld", shownJ = block.J, static_cast<long long>(lastJ)));
      if (progress.CheckInterrupt()) return false;
    }
    if (onDisk) {
      const bool written = WriteBlockMatrixFile(block.blockMatrixPath, block.order, block.packed);
      std::vector<double>().swap(block.packed);
      return written;
    }
    if (!writer.WriteEigenBlock(P, block.J, block.G, block.firstFunction, block.endFunction, block.data)) return false;
    if (fitMode) {
      const LevelLabel first = LevelLabel::Make(P, block.J, block.G, 1);
      while (cursor < levelsGiven && CompareLabels(sorted[cursor]->m_label, first) < 0) ++cursor;
      for (int k = 0; k < block.order; ++k)
        while (cursor < levelsGiven && sorted[cursor]->m_label == LevelLabel::Make(P, block.J, block.G, k + 1))
          sorted[cursor++]->m_dEnergy = block.data[static_cast<std::size_t>(k)];
    }
    std::vector<double>().swap(block.data);
    return true;
  };
  // Blocks are uneven in time (the diagonalisation grows as the cube of the
  // order): more of them under way keep the threads busy while the writer
  // diagonalises a large one.
  const OrderedLoopEnd end = RunOrderedParallelLoop(
      items.size(), threads,
      [&](std::size_t item, int thread) {
        Scratch& own = scratch[static_cast<std::size_t>(thread)];
        for (std::size_t i = items[item].first; i < items[item].second; ++i)
          if (!computeBlock(blocks[i], own)) return false;
        return true;
      },
      [&](std::size_t item) {
        for (std::size_t i = items[item].first; i < items[item].second; ++i)
          if (!writeBlock(blocks[i])) return false;
        return true;
      },
      OrderedLoopWindow(threads, 4));
  if (end == OrderedLoopEnd::kNoMemory) ReportError(kErrorCantAllocateMemory, "BLOCK MSIZE(Matr)");
  if (end != OrderedLoopEnd::kComplete) return kEigenBuildIncomplete;
  if (onDisk) return kEigenBuildIncomplete;

  if (matrElm.LoadMatrElmFunctions() == 0) return kEigenBuildIncomplete;
  const bool finished = writer.Finish(parameters, matrElm.m_functions, nullptr, fitMode ? 2 : 1);
  matrElm.m_functions = COperatorSet();
  matrElm.m_upperFunctions = COperatorSet();
  return finished ? kEigenBuildComplete : kEigenBuildIncomplete;
}
