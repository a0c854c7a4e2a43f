#include "project/energy_level_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "calc/eigen_vector_file.h"
#include "calc/text_output_file.h"
#include "levels/observed_data.h"
#include "operators/parameter_file.h"
#include "platform/fixed_format.h"
#include "platform/messages.h"
#include "platform/ordered_parallel_loop.h"
#include "platform/paths.h"
#include "project/calculation_steps.h"
#include "project/level_matching.h"
#include "project/pelk_doc.h"
#include "project/project_status.h"
#include "project/tables_check.h"

namespace {

constexpr int kErrorEigenVectorFormat = 28;  // "Wrong format of EigenVector file %s\n"
// The column of a level's energy ("%11.5lf").
constexpr int kEnergyWidth = 11;
constexpr int kEnergyPrecision = 5;

// Appends one level line without its line end.
void AppendLevelLine(std::string& line, int index, const LEVEL& level, const EigenBlockAddress& block,
                     const COperatorSet& functions, int principalComponents, int fieldLength) {
  const LevelLabel& label = level.m_label;
  // "%5d %2d %2d %3s %4d %11.5lf".
  fixedformat::AppendInt(line, index, 5);
  line += ' ';
  fixedformat::AppendInt(line, label.P(), 2);
  line += ' ';
  fixedformat::AppendInt(line, label.J(), 2);
  line += ' ';
  fixedformat::AppendPadded(line, LevelSymmetryName(static_cast<int>(label.C())), 3);
  line += ' ';
  fixedformat::AppendInt(line, static_cast<int>(label.N()), 4);
  line += ' ';
  fixedformat::AppendFixed(line, level.m_dEnergy, kEnergyWidth, kEnergyPrecision);
  line += FormatObservedColumns(level.m_dMeanObsEnergy, level.m_dEnergy, level.m_nObsCount, level.m_dSigma);
  if (level.m_pComponents) {
    const size_t count = std::min({static_cast<size_t>(std::max(principalComponents, 0)),
                                   static_cast<size_t>(std::max(block.Functions(), 0)), level.m_pComponents->size()});
    for (size_t k = 0; k < count; ++k) {
      const EigenComponent& component = (*level.m_pComponents)[k];
      const long long function = static_cast<long long>(component.basisIndex) + block.firstFunction;
      if (function < 0 || function >= static_cast<long long>(functions.pTensors.size())) break;
      line += ' ';  // " %6.3lf "
      fixedformat::AppendFixed(line, component.coefficient, 6, 3);
      line += ' ';
      AppendOperatorLabel(line, functions, static_cast<int>(function), fieldLength);
    }
  }
}

// Why a polyad's energy levels were not written: `level` has an energy that
// does not fit its column.
std::string UnfitEnergyText(const CPolyad& polyad, const std::string& parameterFile, const std::string& elvPath,
                            const LEVEL& level) {
  const LevelLabel& label = level.m_label;
  return FormatString(
      "The energy levels of polyad %s were not written: the level %d %d %s %d (P J C N) has the energy %.6g, which "
      "does not fit its column of %d characters in '%s'. The values of the parameter file '%s' are probably wrong; "
      "correct them and run Calculus > Build again.",
      polyad.m_strName.c_str(), label.P(), label.J(), LevelSymmetryName(static_cast<int>(label.C())),
      static_cast<int>(label.N()), level.m_dEnergy, kEnergyWidth, elvPath.c_str(), parameterFile.c_str());
}

// Levels a piece of the listing holds (about 1 ms of formatting), and the
// levels that warrant one more thread: a piece each.
constexpr size_t kLevelsPerPiece = 2048;
constexpr double kLevelsPerThread = kLevelsPerPiece;

// Writes the energy-levels file of one polyad from the levels of the
// process-wide list: its lines are formatted in pieces on up to `threads`
// threads and written in order. 1, or 0 after a message; a level whose
// energy does not fit its column stops the listing before the file is
// replaced, with a message that names `parameterFile`.
int WritePolyadLevels(const CPolyad& polyad, const std::string& parameterFile, const std::string& egnPath,
                      const std::string& elvPath, int principalComponents, int fieldLength, int threads) {
  CEigenVectorFile egn;
  egn.m_strFileName = egnPath;
  if (!egn.OpenEigenVectorFile() || !egn.LoadEigenVectorOperators()) return 0;

  TextOutputFile out;
  if (!out.Open(elvPath)) return out.ShowFailure(), 0;
  out.Write(kEnergyLevelsHeader);

  std::vector<const LEVEL*> levels;
  for (const auto& level : g_ObservedData.m_levelList)
    if (level->m_label.P() == polyad.m_nNumber) levels.push_back(level.get());
  if (!levels.empty() && egn.IsTransitionMomentFile()) return ReportError(kErrorEigenVectorFormat, egnPath);
  const size_t pieces = (levels.size() + kLevelsPerPiece - 1) / kLevelsPerPiece;
  threads = static_cast<int>(std::clamp(static_cast<double>(levels.size()) / kLevelsPerThread, 1.0,
                                        static_cast<double>(std::max(threads, 1))));
  // The text of each piece under way, and the first level whose block is
  // missing (its message is shown when the piece's turn comes); on cache
  // lines of its own, as a thread appends to it.
  struct alignas(64) Piece {
    std::string text;
    const LEVEL* missing = nullptr;
    const LEVEL* unfit = nullptr;  // the first level whose energy does not fit its column
  };
  std::vector<Piece> made(OrderedLoopWindow(threads));
  const OrderedLoopEnd end = RunOrderedParallelLoop(
      pieces, threads,
      [&](size_t piece, int) {
        Piece& own = made[piece % made.size()];
        own.text.clear();
        own.missing = nullptr;
        own.unfit = nullptr;
        const size_t first = piece * kLevelsPerPiece, last = std::min(levels.size(), first + kLevelsPerPiece);
        for (size_t i = first; i < last; ++i) {
          if (!fixedformat::FitsFixed(levels[i]->m_dEnergy, kEnergyWidth, kEnergyPrecision)) {
            own.unfit = levels[i];
            break;
          }
          const LevelLabel& label = levels[i]->m_label;
          const EigenBlockAddress* block =
              egn.FindBlock(BlockKey{label.P(), label.J(), static_cast<int>(label.C()), 0, 0, 0});
          if (block == nullptr) {
            own.missing = levels[i];
            break;
          }
          AppendLevelLine(own.text, static_cast<int>(i + 1), *levels[i], *block, egn.m_functions, principalComponents,
                          fieldLength);
          own.text += '\n';
        }
        return true;
      },
      [&](size_t piece) {
        Piece& own = made[piece % made.size()];
        out.Write(own.text);
        if (own.unfit != nullptr) {
          ShowText(UnfitEnergyText(polyad, parameterFile, elvPath, *own.unfit), MB_OK | MB_ICONHAND);
          return false;
        }
        if (own.missing == nullptr) return true;
        int functions = 0;
        const LevelLabel& label = own.missing->m_label;
        egn.LookupEigenVectorBlock(label.P(), label.J(), static_cast<int>(label.C()), functions);  // its message
        return false;
      });
  if (end == OrderedLoopEnd::kNoMemory)
    ReportError(kErrorCantAllocateMemory, "the energy levels of the file '" + elvPath + "'");
  if (end != OrderedLoopEnd::kComplete) return 0;
  if (!out.Commit()) return out.ShowFailure(), 0;
  return 1;
}

}  // namespace

std::string FormatObservedDifference(double d, int count, double spread) {
  const double magnitude = std::fabs(d);
  if (magnitude > 9999) return fixedformat::Format(" ****** %2d       ", count);
  if (magnitude <= 99.99) return fixedformat::Format(" %6.2lf %2d %6.3lf", d, count, spread);
  if (magnitude <= 999.9) return fixedformat::Format(" %6.1lf %2d %6.3lf", d, count, spread);
  return fixedformat::Format(" %6.0lf %2d %6.3lf", d, count, spread);
}

std::string FormatObservedColumns(double observed, double calculated, int count, double spread) {
  if (observed < 0) return " ****** **       ";
  return FormatObservedDifference((observed - calculated) * 1000, count, spread);
}

namespace {

// What the process-wide level list was loaded from: each polyad's
// eigenvector stamp and observed levels, each transition's observed lines,
// with the files' times and sizes. A list loaded from other inputs (a file
// attached, detached or edited since) is loaded again.
std::string ObservedDataInputs(const CPELKDoc& doc, const std::string& projectPath) {
  std::string inputs;
  const auto file = [&](bool used, const std::string& name) {
    struct stat st {};
    const std::string path = used ? ObservedFilePath(projectPath, name) : std::string();
    if (!path.empty() && stat(path.c_str(), &st) == 0)
      inputs += FormatString("%s %lld %lld;", path.c_str(), static_cast<long long>(st.st_mtime),
                             static_cast<long long>(st.st_size));
    else
      inputs += FormatString("%d %s;", used ? 1 : 0, name.c_str());
  };
  for (const auto& polyad : doc.m_polyads) {
    inputs += FormatString("P%d %lld ", polyad->m_nStatus >= kStatusEigenvectors ? 1 : 0,
                           static_cast<long long>(polyad->m_tEgn));
    file(polyad->UsesObservedFile(), polyad->m_strObsLevelsFile);
  }
  for (const auto& transition : doc.m_transitions) {
    inputs += FormatString("T%d %d ", transition->m_nLower, transition->m_nUpper);
    file(transition->UsesObservedFile(), transition->m_strExpFile);
  }
  return inputs;
}

std::string g_loadedObservedInputs;  // ObservedDataInputs of the list loaded last here

}  // namespace

int RefreshObservedData(CPELKDoc& doc, std::int64_t latest, const std::string& projectPath) {
  CObservedData& data = g_ObservedData;
  std::string inputs = ObservedDataInputs(doc, projectPath);
  if (data.m_bLoaded && data.m_tLoadTime >= latest && CPELKDoc::ObservedDataOwner() == &doc &&
      inputs == g_loadedObservedInputs)
    return 1;
  data.m_bLoaded = 0;
  g_loadedObservedInputs.clear();
  doc.ClaimObservedData();
  if (!LoadObservedData(data, doc.m_nJMinFunction, doc.m_polyads, doc.m_transitions, doc.m_nPrincipalComponents,
                        projectPath, CalculationThreads(doc)))
    return 0;
  data.m_bLoaded = 1;
  data.m_tLoadTime = latest;
  g_loadedObservedInputs = std::move(inputs);
  return 1;
}

int CPELKDoc::WriteEnergyLevels(int force) {
  const StepWaitCursor wait(Ui());
  const std::string projectPath = CommandProjectPath();
  if (!m_bOpened || projectPath.empty()) return 0;
  MakeCurrent();

  std::int64_t latest = 0;
  if (LatestCalculationTime(force, latest)) return 1;
  if (!RefreshObservedData(*this, latest, projectPath)) return 0;

  for (std::size_t i = 0; i < m_polyads.size(); ++i) {
    const auto& polyad = m_polyads[i];
    const bool taken = force ? polyad->m_nStatus >= kStatusEigenvectors : polyad->m_nStatus == kStatusEigenvectors;
    if (!taken) continue;
    std::string egnPath, elvPath;
    if (!CheckProjectDirectory(projectPath, polyad->m_strEgnFile, 0, egnPath) ||
        !CheckProjectDirectory(projectPath, polyad->m_strElvFile, 0, elvPath))
      return 0;
    if (!WritePolyadLevels(*polyad, m_polyads[ParameterFilePolyad(m_polyads, i)]->m_strParFile, egnPath, elvPath,
                           m_nPrincipalComponents, m_nOperatorFieldLength, CalculationThreads(*this)))
      return 0;
    if (RecordFileStamp(elvPath, polyad->m_tElv)) {
      SetValue(polyad->m_nStatus, kStatusFinal);
    } else {
      SetValue(polyad->m_nStatus, kStatusEigenvectors);
    }
  }
  return 1;
}
