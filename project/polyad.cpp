#include "project/polyad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "arith/group_table.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/ordered_parallel_loop.h"
#include "platform/paths.h"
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

int CPolyad::FindEigenVectorBlock(const std::string& projectPath, int J, int G, int& functions) {
  if (projectPath.empty()) return 0;
  std::string path;
  if (!CheckProjectDirectory(projectPath, m_strEgnFile, IDS_OTHER_DIRECTORY, path)) return 0;
  m_egnReader.m_strFileName = path;
  const bool opened = m_egnReader.OpenEigenVectorFile() == 1;
  functions = -1;
  int found = 0;
  int n = 0;
  if (opened && !m_egnReader.IsTransitionMomentFile() && m_egnReader.LookupEigenVectorBlock(m_nNumber, J, G, n)) {
    functions = n;
    found = 1;
  }
  m_egnReader.FreeEigenVectorBuffer();
  m_egnReader.CloseEigenVectorFile();
  return found;
}

void SetPolyadsStatus(PolyadList& polyads, int status, std::int64_t parameterTime) {
  for (auto& polyad : polyads) {
    polyad->m_nStatus = status;
    polyad->m_tPar = parameterTime;
  }
}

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

// The `count` largest magnitudes of a component array, largest first.
void LargestMagnitudes(const EigenComponents& components, size_t count, std::vector<double>& out) {
  std::vector<double> magnitudes(components.size());
  for (size_t i = 0; i < components.size(); ++i) magnitudes[i] = std::fabs(components[i].coefficient);
  out.resize(count);
  std::partial_sort_copy(magnitudes.begin(), magnitudes.end(), out.begin(), out.end(), std::greater<double>());
}

// Whether the `count` largest coefficients of two component arrays agree in
// magnitude within 0.01; arrays shorter than `count` do not agree.
bool ComponentsAgree(const EigenComponents* a, const EigenComponents* b, size_t count) {
  if (a == nullptr || b == nullptr || a->size() < count || b->size() < count) return false;
  std::vector<double> x, y;
  LargestMagnitudes(*a, count, x);
  LargestMagnitudes(*b, count, y);
  for (size_t i = 0; i < count; ++i)
    if (std::fabs(x[i] - y[i]) > 0.01) return false;
  return true;
}

// Positions in a level list of the levels of each pair of dominant basis
// labels, ascending.
class LevelsByLabels {
 public:
  explicit LevelsByLabels(const LevelList& levels) {
    for (size_t i = 0; i < levels.size(); ++i) Add(*levels[i], i);
  }
  void Add(const LEVEL& level, size_t position) { positions_[Key(level)].push_back(position); }
  const std::vector<size_t>& Of(const LEVEL& level) const {
    static const std::vector<size_t> none;
    const auto found = positions_.find(Key(level));
    return found == positions_.end() ? none : found->second;
  }

 private:
  static std::uint64_t Key(const LEVEL& level) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(level.m_nQuantumA)) << 32 |
           static_cast<std::uint32_t>(level.m_nQuantumB);
  }
  std::unordered_map<std::uint64_t, std::vector<size_t>> positions_;
};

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
  for (int J = jStart; J <= polyad.m_nJMax; ++J) {
    BlocksOfJ item{J, {}};
    for (int G = 1; G <= irreps; ++G) {
      if (!file.HasFunctionBlock(P, J, G)) continue;
      item.irreps.push_back(G);
      if (const EigenBlockAddress* block = file.FindBlock(BlockKey{P, J, G, 0, 0, 0}))
        work += std::pow(static_cast<double>(block->Functions()), 2.0);
    }
    if (!item.irreps.empty()) items.push_back(std::move(item));
  }

  // The levels of each J are made in parallel, and appended in order, where
  // the partners are found.
  threads = static_cast<int>(std::clamp(work / kLevelWorkPerThread, 1.0, static_cast<double>(std::max(threads, 1))));
  struct Scratch {
    std::vector<double> data;
    EigenComponents basis;  // a block's components in basis order, without coefficients
  };
  std::vector<Scratch> scratch(static_cast<size_t>(threads));
  // The levels of the blocks of a J, up to the one that has none and why:
  // its message is shown when its turn comes, so that the levels of the
  // blocks before it are appended whatever the number of threads.
  struct Made {
    std::vector<std::vector<std::unique_ptr<LEVEL>>> blocks;
    bool notFound = false;
    std::string refusal;
  };
  std::vector<Made> made(OrderedLoopWindow(threads));
  std::mutex reading;  // the file reads one block at a time
  auto makeBlock = [&](int J, int G, Scratch& own, Made& out) {
    const EigenBlockAddress* block = nullptr;
    {
      const std::lock_guard<std::mutex> lock(reading);
      block = file.LoadEigenVector(BlockKey{P, J, G, 0, 0, 0}, &own.data);
    }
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
    // Only the largest components are kept; those of the one-dimensional
    // symmetries stay whole until the partners of their J are found.
    const size_t keep = static_cast<size_t>(std::max(0, std::min(maxComponents, n)));
    const size_t sorted = std::max<size_t>(keep, 1);
    std::vector<std::unique_ptr<LEVEL>>& made = out.blocks.emplace_back();
    for (int k = 0; k < n; ++k) {
      EigenComponents components = own.basis;
      for (int m = 0; m < n; ++m)
        components[static_cast<size_t>(m)].coefficient = data[static_cast<size_t>(n + k * n + m)];
      std::partial_sort(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(sorted), components.end(),
                        ByMagnitudeThenIndex);
      auto level = std::make_unique<LEVEL>();
      level->m_label.Set(P, J, G, k + 1);
      level->m_dEnergy = data[static_cast<size_t>(k)];
      level->m_nQuantumA = components.empty() ? -1 : components[0].quantumA;
      level->m_nQuantumB = components.empty() ? -1 : components[0].quantumB;
      if (G > 2) {
        components.resize(keep);
        components.shrink_to_fit();
      }
      level->m_pComponents = std::make_shared<EigenComponents>(std::move(components));
      made.push_back(std::move(level));
    }
    return true;
  };
  auto make = [&](std::size_t item, int thread) {
    Made& out = made[item % made.size()];
    out.blocks.clear();
    out.notFound = false;
    out.refusal.clear();
    for (const int G : items[item].irreps)
      if (!makeBlock(items[item].J, G, scratch[static_cast<size_t>(thread)], out)) break;
    return true;
  };

  LevelsByLabels byLabels(levels);
  auto append = [&](std::size_t item) {
    const int J = items[item].J;
    const size_t firstOfJ = levels.size();
    Made& out = made[item % made.size()];
    for (size_t b = 0; b < out.blocks.size(); ++b) {
      const int G = items[item].irreps[b];
      std::vector<std::unique_ptr<LEVEL>>& block = out.blocks[b];
      const int n = static_cast<int>(block.size());
      for (int k = 0; k < n; ++k) {
        std::unique_ptr<LEVEL>& level = block[static_cast<size_t>(k)];
        if (G == 2) {
          // Levels of the other one-dimensional symmetry that coincide with
          // this one become its partners: the latest first, while they
          // qualify.
          level->m_nPartnerN = -1;
          const std::vector<size_t>& candidates = byLabels.Of(*level);
          for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
            LEVEL& F = *levels[*it];
            if (!(std::fabs(F.m_dEnergy - level->m_dEnergy) < 0.001)) continue;
            if (transitionFile) break;
            int functionsOfIrrep1 = 0;
            if (!file.LookupEigenVectorBlock(P, J, 1, functionsOfIrrep1)) break;
            if (F.m_label.J() != J || F.m_label.C() > 2) break;
            const size_t compared = static_cast<size_t>(std::max(0, std::min(n, functionsOfIrrep1)));
            if (!ComponentsAgree(F.m_pComponents.get(), level->m_pComponents.get(), compared)) break;
            F.m_nPartnerN = k + 1;
            level->m_nPartnerN = static_cast<std::int32_t>(F.m_label.N());
          }
        }
        byLabels.Add(*level, levels.size());
        levels.push_back(std::move(level));
      }
    }
    out.blocks.clear();
    if (out.notFound) {
      ShowMessage(nullptr, MB_ICONHAND, IDS_EIGENVECTORS_NOT_FOUND);
      return false;
    }
    if (!out.refusal.empty()) {
      ShowText(out.refusal);
      return false;
    }
    // Keep the principal components of the levels of this J.
    for (size_t index = firstOfJ; index < levels.size(); ++index) {
      EigenComponents* components = levels[index]->m_pComponents.get();
      if (components == nullptr) continue;
      const size_t keep =
          static_cast<size_t>(std::max<long long>(0, std::min<long long>(maxComponents, components->size())));
      if (components->size() <= keep) continue;
      components->resize(keep);
      components->shrink_to_fit();
    }
    return true;
  };
  const OrderedLoopEnd end = RunOrderedParallelLoop(items.size(), threads, make, append);
  if (end == OrderedLoopEnd::kNoMemory) ShowMessage(nullptr, MB_ICONHAND, IDS_NO_MEMORY_ALLOCATION, "");
  return end == OrderedLoopEnd::kComplete ? 1 : 0;
}
