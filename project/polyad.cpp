#include "project/polyad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "arith/group_table.h"
#include "arith/j_max_limit.h"
#include "levels/level_label.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/ordered_parallel_loop.h"
#include "platform/paths.h"
#include "platform/printable_text.h"
#include "project/drawn_item.h"
#include "project/pen_selection.h"

void CPolyad::Serialize(Archive& archive) {
  TransferDrawnRect(archive, m_rect, 2);
  archive.Transfer(m_nNumber);
  archive.Transfer(m_nJMax);
  archive.Transfer(m_nOrder);
  archive.Transfer(m_bAddToUpper);
  archive.Transfer(m_strName);
  archive.Transfer(m_strFunFile);
  archive.Transfer(m_strParFile);
  archive.Transfer(m_strMteFile);
  archive.Transfer(m_strEgnFile);
  archive.Transfer(m_strElvFile);
  archive.Transfer(m_bUseObserved);
  archive.Transfer(m_strObsLevelsFile);
  archive.Transfer(m_nStatus);
  TransferTimes(archive, {&m_tPar, &m_tMte, &m_tEgn, &m_tElv});
}

int CPolyad::Draw(Painter& painter, int polyadCount, int /*reserved*/, const int size[2]) {
  const int n = polyadCount, w = size[0], h = size[1], pw = g_nCurrentPenWidth;
  PenSelection pen(painter, StatusColour(m_nStatus), pw);
  if (!pen.Created()) return 0;
  pen.Select();

  const int yOff = -3 * h * (n - m_nNumber);
  const int top = h * 6 / 10 + pw / 2 + yOff + h;
  const int bottom = h + yOff - pw / 2 - h * 6 / 10;
  const int left = pw;
  const int right = w + 2 * pw;
  painter.Rectangle(PainterRect{left, top, right, bottom});
  m_rect = DeviceRect(painter, PainterRect{left, top, right, bottom});

  const int f = n - m_nNumber;
  const int y = (top + bottom) / 2;
  painter.Line({right + 2 * pw, y}, {w + 6 * pw * (n * f - f * (f + 1) / 2 + 2), y});

  const std::string label = FormatString("%1d %8s J=%2d Order=%1d", m_nNumber, m_strName.c_str(), m_nJMax, m_nOrder);
  const bool drawn =
      painter.TextClipped(PainterRect{left + pw, top - h / 10 - pw / 2, right - pw, bottom + h / 10 + pw / 2}, label);
  return drawn ? 1 : 0;
}

int CPolyad::FindEigenVectorBlock(const std::string& projectPath, int J, int G, int& functions, bool* unreadable,
                                  bool* missing) {
  if (unreadable != nullptr) *unreadable = false;
  if (missing != nullptr) *missing = false;
  if (projectPath.empty()) return 0;
  std::string path;
  if (!CheckProjectDirectory(projectPath, m_strEgnFile, IDS_OTHER_DIRECTORY, path)) return 0;
  m_egnReader.m_strFileName = path;
  const bool opened = m_egnReader.OpenEigenVectorFile() == 1;
  if (!opened && unreadable != nullptr) *unreadable = true;
  functions = -1;
  int found = 0;
  int n = 0;
  if (opened && !m_egnReader.IsTransitionMomentFile()) {
    if (missing != nullptr) {
      const EigenBlockAddress* address = m_egnReader.FindBlock(BlockKey{m_nNumber, J, G, 0, 0, 0});
      if (address != nullptr) n = address->Functions();
      *missing = address == nullptr;
      found = address != nullptr ? 1 : 0;
    } else {
      found = m_egnReader.LookupEigenVectorBlock(m_nNumber, J, G, n) != nullptr ? 1 : 0;
    }
    if (found) functions = n;
  }
  m_egnReader.FreeEigenVectorBuffer();
  m_egnReader.CloseEigenVectorFile();
  return found;
}

CPolyad* NamedPolyad(const PolyadList& polyads, int number) {
  if (number < 0 || static_cast<std::size_t>(number) >= polyads.size()) return nullptr;
  return polyads[static_cast<std::size_t>(number)].get();
}

void SetPolyadsStatus(PolyadList& polyads, int status, std::int64_t parameterTime) {
  for (auto& polyad : polyads) {
    polyad->m_nStatus = status;
    polyad->m_tPar = parameterTime;
  }
}

std::string PolyadsJMaxOutsideLimitText(const PolyadList& polyads) {
  std::string text;
  for (const auto& polyad : polyads)
    if (!JMaxWithinLimit(polyad->m_nJMax))
      text += JMaxOutsideLimitText("The J max of the polyad " + polyad->m_strName, polyad->m_nJMax) + "\n";
  if (text.empty()) return text;
  return text + FormatString(
                    "Give the polyad a J max from 0 to %d in Model > Polyad Properties: until then the "
                    "project is neither calculated nor given its tables.",
                    kLargestJMax);
}

std::string PolyadListEntry(const CPolyad& polyad) {
  return std::to_string(polyad.m_nNumber) + " " + ShownName(polyad.m_strName);
}

int ListedJMax(const CPolyad& polyad) { return std::min(polyad.m_nJMax, kLargestJMax); }

namespace {

// The work of the levels of a polyad (the sum of the squares of its
// blocks' sizes) that warrants one more thread: about 4 ms.
constexpr double kLevelWorkPerThread = 2.5e5;

// Largest magnitude first, then the lower basis index: the order of a stable
// sort by decreasing magnitude of components built in basis order.
bool ByMagnitudeThenIndex(const EigenComponent& a, const EigenComponent& b) {
  const double x = std::fabs(a.coefficient), y = std::fabs(b.coefficient);
  if (x != y) return x > y;
  return a.basisIndex < b.basisIndex;
}

// Sorts magnitudes largest first; one that is not a number counts as
// infinite, so that the order is total.
void SortMagnitudes(double* first, double* last) {
  for (double* m = first; m != last; ++m)
    if (std::isnan(*m)) *m = std::numeric_limits<double>::infinity();
  std::sort(first, last, std::greater<double>());
}

// Whether the `count` largest magnitudes of two levels, each given largest
// first, agree within 0.01; a level with fewer than `count` does not agree.
bool MagnitudesAgree(const double* a, size_t aSize, const double* b, size_t bSize, size_t count) {
  if (aSize < count || bSize < count) return false;
  for (size_t i = 0; i < count; ++i)
    if (std::fabs(a[i] - b[i]) > 0.01) return false;
  return true;
}

// Whether two levels have the same dominant basis labels.
bool SameLabels(const LEVEL& a, const LEVEL& b) {
  return a.m_nQuantumA == b.m_nQuantumA && a.m_nQuantumB == b.m_nQuantumB;
}

}  // namespace

int LoadPolyadEigenValues(CPolyad& polyad, const std::string& projectPath, int jStart, LevelList& levels,
                          int maxComponents, int threads) {
  if (projectPath.empty()) return 0;
  std::string path;
  if (!CheckProjectDirectory(projectPath, polyad.m_strEgnFile, IDS_OTHER_DIRECTORY, path)) return 0;
  CEigenVectorFile file;
  file.m_strFileName = path;
  if (!file.OpenEigenVectorFile() || !file.LoadEigenVectorOperators()) return 0;

  const int P = polyad.m_nNumber;
  const int irreps = g_pCurrentGroup ? g_pCurrentGroup->NumberRepr : 0;
  const bool transitionFile = file.IsTransitionMomentFile();
  // The blocks of each J, and the work of their levels (n^2 each).
  struct BlocksOfJ {
    int J = 0;
    std::vector<int> irreps;
  };
  std::vector<BlocksOfJ> items;
  double work = 0.0;
  for (int J = jStart; J <= ListedJMax(polyad); ++J) {
    BlocksOfJ item{J, {}};
    for (int G = 1; G <= irreps; ++G) {
      if (!file.HasFunctionBlock(P, J, G)) continue;
      item.irreps.push_back(G);
      if (const EigenBlockAddress* block = file.FindBlock(BlockKey{P, J, G, 0, 0, 0}))
        work += std::pow(static_cast<double>(block->Functions()), 2.0);
    }
    if (!item.irreps.empty()) items.push_back(std::move(item));
  }

  // The levels of each J, with their partners, are made in parallel and
  // appended in order.
  threads = static_cast<int>(std::clamp(work / kLevelWorkPerThread, 1.0, static_cast<double>(std::max(threads, 1))));
  // What a thread reuses from J to J. It and the slots below lie on cache
  // lines of their own: the threads write them all the time.
  struct alignas(64) Scratch {
    std::vector<double> data;
    EigenComponents basis;                            // a block's components in basis order, without coefficients
    EigenComponents components;                       // a level's, largest first as far as kept
    std::vector<std::pair<double, size_t>> energies;  // of the levels that may have partners, ascending
    std::vector<size_t> candidates;
  };
  std::vector<Scratch> scratch(static_cast<size_t>(threads));
  // The levels of the blocks of a J, up to the one that has none and why:
  // its message is shown when its turn comes, so that the levels of the
  // blocks before it are appended whatever the number of threads.
  struct alignas(64) Made {
    std::vector<std::vector<std::unique_ptr<LEVEL>>> blocks;
    // Partners are found by all the components of the levels of the
    // one-dimensional symmetries, not only those kept: the magnitudes of
    // each such level that lies within 0.001 of another of this J, largest
    // first, from rowStart of its position in the J (kNoRow for the others).
    std::vector<double> magnitudes;
    std::vector<size_t> rowStart, rowSize;
    // The J has no block of the first one-dimensional symmetry: the search
    // for partners, which then only shows its message, runs when appended.
    bool searchWhenAppended = false;
    bool notFound = false;
    std::string refusal;
  };
  constexpr size_t kNoRow = ~size_t{0};
  std::vector<Made> made(OrderedLoopWindow(threads));
  auto makeBlock = [&](int J, int G, Scratch& own, Made& out) {
    // Positional reads: the threads read their blocks side by side.
    const EigenBlockAddress* block = file.LoadEigenVector(BlockKey{P, J, G, 0, 0, 0}, &own.data);
    if (block == nullptr) {
      out.notFound = true;
      return false;
    }
    const int n = block->Functions();
    if (!LevelLabelFits(P, J, G, n)) {
      out.refusal = FormatString("Level labels cannot hold polyad %d, J %d or %d levels of a block of file %s\n", P, J,
                                 n, path.c_str());
      return false;
    }
    const std::vector<double>& data = own.data;
    own.basis.resize(static_cast<size_t>(n));
    for (int m = 0; m < n; ++m) {
      EigenComponent& c = own.basis[static_cast<size_t>(m)];
      int quantumA = 0, quantumB = 0;
      BasisFunctionLabels(file.m_functions, block->firstFunction + m, quantumA, quantumB);
      c.quantumA = static_cast<std::int16_t>(quantumA);
      c.quantumB = static_cast<std::int16_t>(quantumB);
      c.basisIndex = m;
    }
    // Only the largest components are kept.
    const size_t keep = static_cast<size_t>(std::max(0, std::min(maxComponents, n)));
    const size_t sorted = std::max<size_t>(keep, 1);
    std::vector<std::unique_ptr<LEVEL>>& made = out.blocks.emplace_back();
    for (int k = 0; k < n; ++k) {
      const double* coefficients = data.data() + static_cast<size_t>(n) + static_cast<size_t>(k) * n;
      EigenComponents& components = own.components;
      components = own.basis;
      for (int m = 0; m < n; ++m) components[static_cast<size_t>(m)].coefficient = coefficients[m];
      if (G <= 2 && !transitionFile) {
        out.rowStart.push_back(out.magnitudes.size());
        out.rowSize.push_back(static_cast<size_t>(n));
        for (int m = 0; m < n; ++m) out.magnitudes.push_back(std::fabs(coefficients[m]));
      } else {
        out.rowStart.push_back(kNoRow);
        out.rowSize.push_back(0);
      }
      std::partial_sort(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(sorted), components.end(),
                        ByMagnitudeThenIndex);
      auto level = std::make_unique<LEVEL>();
      level->m_label.Set(P, J, G, k + 1);
      level->m_dEnergy = data[static_cast<size_t>(k)];
      level->m_nQuantumA = components.empty() ? -1 : components[0].quantumA;
      level->m_nQuantumB = components.empty() ? -1 : components[0].quantumB;
      level->m_pComponents =
          std::make_shared<EigenComponents>(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(keep));
      made.push_back(std::move(level));
    }
    return true;
  };
  // Of the levels of the one-dimensional symmetries of a J, only those
  // within 0.001 of another can become partners: their magnitudes are
  // sorted, the others' dropped.
  auto sortCloseMagnitudes = [&](Scratch& own, Made& out) {
    own.energies.clear();
    size_t position = 0;
    for (const auto& block : out.blocks)
      for (const auto& level : block) {
        if (out.rowStart[position] != kNoRow && std::isfinite(level->m_dEnergy))
          own.energies.emplace_back(level->m_dEnergy, position);
        ++position;
      }
    std::sort(own.energies.begin(), own.energies.end());
    std::vector<bool> close(position, false);
    for (size_t i = 1; i < own.energies.size(); ++i)
      if (std::fabs(own.energies[i].first - own.energies[i - 1].first) < 0.001)
        close[own.energies[i].second] = close[own.energies[i - 1].second] = true;
    for (size_t p = 0; p < position; ++p) {
      if (out.rowStart[p] == kNoRow) continue;
      if (!close[p]) {
        out.rowStart[p] = kNoRow;
        continue;
      }
      double* row = out.magnitudes.data() + out.rowStart[p];
      SortMagnitudes(row, row + out.rowSize[p]);
    }
  };
  // The partners of the levels of the second one-dimensional symmetry of a
  // J: for each in turn, the earlier levels of this J with the same dominant
  // labels within 0.001, the latest first, while all the magnitudes the
  // first symmetry's block can hold agree. Levels of earlier J or of other
  // polyads are never partners.
  auto findPartners = [&](const std::vector<int>& irreps, int functionsOfIrrep1, Scratch& own, Made& out) {
    std::vector<LEVEL*> byPosition;
    for (const auto& block : out.blocks)
      for (const auto& level : block) byPosition.push_back(level.get());
    std::vector<size_t> sortedIndex(byPosition.size(), kNoRow);
    for (size_t i = 0; i < own.energies.size(); ++i) sortedIndex[own.energies[i].second] = i;
    const auto rowAt = [&out](size_t position) { return out.magnitudes.data() + out.rowStart[position]; };
    size_t position = 0;
    for (size_t b = 0; b < out.blocks.size(); ++b) {
      const size_t n = out.blocks[b].size();
      if (irreps[b] != 2) {
        position += n;
        continue;
      }
      const size_t compared = static_cast<size_t>(std::max(0, std::min(static_cast<int>(n), functionsOfIrrep1)));
      for (size_t k = 0; k < n; ++k, ++position) {
        LEVEL& level = *byPosition[position];
        level.m_nPartnerN = -1;
        if (out.rowStart[position] == kNoRow) continue;
        const size_t at = sortedIndex[position];
        own.candidates.clear();
        for (size_t i = at; i-- > 0 && std::fabs(own.energies[i].first - level.m_dEnergy) < 0.001;)
          own.candidates.push_back(own.energies[i].second);
        for (size_t i = at + 1; i < own.energies.size() && std::fabs(own.energies[i].first - level.m_dEnergy) < 0.001;
             ++i)
          own.candidates.push_back(own.energies[i].second);
        std::sort(own.candidates.begin(), own.candidates.end(), std::greater<size_t>());
        for (const size_t c : own.candidates) {
          if (c >= position || !SameLabels(*byPosition[c], level)) continue;
          if (!MagnitudesAgree(rowAt(c), out.rowSize[c], rowAt(position), out.rowSize[position], compared)) break;
          byPosition[c]->m_nPartnerN = static_cast<std::int32_t>(k + 1);
          level.m_nPartnerN = static_cast<std::int32_t>(byPosition[c]->m_label.N());
        }
      }
    }
  };
  auto make = [&](std::size_t item, int thread) {
    Made& out = made[item % made.size()];
    Scratch& own = scratch[static_cast<size_t>(thread)];
    out.blocks.clear();
    out.magnitudes.clear();
    out.rowStart.clear();
    out.rowSize.clear();
    out.searchWhenAppended = false;
    out.notFound = false;
    out.refusal.clear();
    const int J = items[item].J;
    for (const int G : items[item].irreps)
      if (!makeBlock(J, G, own, out)) break;
    if (transitionFile) return true;
    sortCloseMagnitudes(own, out);
    if (const EigenBlockAddress* irrep1 = file.FindBlock(BlockKey{P, J, 1, 0, 0, 0}))
      findPartners(items[item].irreps, irrep1->Functions(), own, out);
    else
      out.searchWhenAppended = true;
    return true;
  };

  auto append = [&](std::size_t item) {
    const int J = items[item].J;
    Made& out = made[item % made.size()];
    for (size_t b = 0; b < out.blocks.size(); ++b) {
      for (std::unique_ptr<LEVEL>& level : out.blocks[b]) {
        if (out.searchWhenAppended && items[item].irreps[b] == 2) {
          // An earlier level with the same labels within 0.001 would be
          // compared through the missing block: its message.
          level->m_nPartnerN = -1;
          for (auto it = levels.rbegin(); it != levels.rend(); ++it)
            if (SameLabels(**it, *level) && std::fabs((*it)->m_dEnergy - level->m_dEnergy) < 0.001) {
              int functionsOfIrrep1 = 0;
              file.LookupEigenVectorBlock(P, J, 1, functionsOfIrrep1);
              break;
            }
        }
        levels.push_back(std::move(level));
      }
    }
    out.blocks.clear();
    if (out.notFound) return false;  // the reading has said why (no such block, or no memory for it)
    if (!out.refusal.empty()) {
      ShowText(out.refusal);
      return false;
    }
    return true;
  };
  const OrderedLoopEnd end = RunOrderedParallelLoop(items.size(), threads, make, append);
  if (end == OrderedLoopEnd::kNoMemory)
    ReportError(kErrorCantAllocateMemory, "the energy levels of the eigenvectors '" + path + "'");
  return end == OrderedLoopEnd::kComplete ? 1 : 0;
}
