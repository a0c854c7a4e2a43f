#include "operators/set_up_vibrational_pattern.h"

#include <cmath>
#include <cstring>
#include <new>

#include "arith/app_globals.h"
#include "operators/text_scan.h"
#include "platform/messages.h"
#include "platform/profile.h"

namespace {

constexpr int kErrorWrongIrreps = 29;          // "Wrong IRREP of VibrMods: '%s'"
constexpr int kErrorWrongNuclearWeights = 30;  // "Wrong nuclear stat weights: '%s'"

bool IsGroupA1g(const GROUP_TABLE& table) { return std::strncmp(table.Name, "A1g", 3) == 0; }

}  // namespace

int SetUpVibrationalPattern(GROUP_TABLE& table, CVibrationalPattern& pattern, std::vector<std::int32_t>& nuclearWeights,
                            double minWavenumber, double maxWavenumber, double separation, const std::string& groupName,
                            const std::string& wavenumbers, const std::string& irreps, const std::string& weights) {
  if (table.Loaded > 0) FreeGroupTable(table);
  if (!LoadGroupTable(table, g_TablesDir, groupName)) {
    pattern.m_bDefined = 0;
    return 0;
  }
  pattern.m_dMinWavenumber = minWavenumber;
  pattern.m_dMaxWavenumber = maxWavenumber;
  pattern.m_dSeparation = separation;
  pattern.m_strWavenumbers = wavenumbers;
  const std::vector<std::string> wavenumberTokens = textscan::Split(wavenumbers, '|');
  const int modes = static_cast<int>(wavenumberTokens.size());
  pattern.m_nModes = modes;
  if (modes == 1 && IsGroupA1g(table)) table.NumberOfGroup = 5;
  pattern.m_bDefined = 0;
  try {
    pattern.m_pWavenumbers.assign(static_cast<size_t>(modes), 0.0);
    pattern.m_pIrreps.assign(static_cast<size_t>(modes), 0);
  } catch (const std::bad_alloc&) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_NO_MEMORY_ALLOCATION, "Model Vibr. Mods");
    return 0;
  }
  for (int k = 0; k < modes; ++k) {
    double w = 0.0;
    if (!textscan::ParseWholeDouble(wavenumberTokens[static_cast<size_t>(k)], w) || !(w > 0.0) || !std::isfinite(w))
      return ReportError(kErrorWrongIrreps, irreps);
    pattern.m_pWavenumbers[static_cast<size_t>(k)] = w;
  }
  pattern.m_strIrreps = irreps;
  const std::vector<std::string> irrepTokens = textscan::Split(irreps, '|');
  if (irrepTokens.size() != wavenumberTokens.size()) return ReportError(kErrorWrongIrreps, irreps);
  for (int k = 0; k < modes; ++k) {
    int g = 0;
    if (!textscan::ParseWholeInt(irrepTokens[static_cast<size_t>(k)], g) || g < 1 || g > table.NumberRepr)
      return ReportError(kErrorWrongIrreps, irreps);
    pattern.m_pIrreps[static_cast<size_t>(k)] = g;
  }
  const std::vector<std::string> weightTokens = textscan::Split(weights, '|');
  if (static_cast<int>(weightTokens.size()) != table.NumberRepr) return ReportError(kErrorWrongNuclearWeights, weights);
  std::vector<std::int32_t> parsedWeights(weightTokens.size());
  for (size_t i = 0; i < weightTokens.size(); ++i) {
    int weight = 0;
    if (!textscan::ParseWholeInt(weightTokens[i], weight) || weight < 1)
      return ReportError(kErrorWrongNuclearWeights, weights);
    parsedWeights[i] = weight;
  }
  nuclearWeights = std::move(parsedWeights);
  pattern.m_bDefined = 1;
  Profile& profile = AppProfile();
  profile.WriteString("Model", "Group", groupName);
  profile.WriteString("Model", "DownUpIntr", FormatString("%lf %lf %lf", minWavenumber, maxWavenumber, separation));
  profile.WriteString("Model", "Frequencies", wavenumbers);
  profile.WriteString("Model", "Representations", irreps);
  profile.WriteString("Model", "NuclearStatWeight", weights);
  return 1;
}
