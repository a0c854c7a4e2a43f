/*
 * Sets up the model's vibrational pattern from three '|'-separated lists. It reloads the group
 * table by name, parses one wavenumber and one irrep number per mode, and then checks one nuclear
 * weight per irrep of that group. Only when every check passes does it mark the pattern defined
 * and save the inputs to the profile. The first bad entry stops the work with a message that shows
 * the whole list; the pattern then stays undefined and nuclearWeights keeps its old value.
 */
#include "operators/set_up_vibrational_pattern.h"

#include <algorithm>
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
constexpr int kErrorText = 37;                 // "%s"
constexpr const char* kWrongWavenumbers = "Wrong wavenumbers of VibrMods: '%s'";

// Only the first three characters are compared, so any name beginning with "A1g" counts.
bool IsGroupA1g(const GROUP_TABLE& table) { return std::strncmp(table.Name, "A1g", 3) == 0; }

std::string GroupName(const GROUP_TABLE& table) {
  return std::string(table.Name, strnlen(table.Name, sizeof table.Name));
}

std::string IrrepName(const GROUP_TABLE& table, int index) {
  // The copy is bounded by the fixed-size Name field, and trailing padding spaces are trimmed, so
  // a padded "E  " becomes "E".
  std::string name(table.Irrep(index).Name, strnlen(table.Irrep(index).Name, sizeof table.Irrep(index).Name));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// "1 A1, 2 A2, 3 E": the irreps of the group with their numbers.
std::string NumberedIrreps(const GROUP_TABLE& table) {
  std::string list;
  // Numbering runs from 1 to NumberRepr, the numbers the irrep list takes and the order the weight
  // list must follow.
  for (int g = 1; g <= table.NumberRepr; ++g)
    list += (g > 1 ? ", " : "") + std::to_string(g) + " " + IrrepName(table, g);
  return list;
}

// The message of a list error: a heading that names the list at fault and
// shows it, then what is wrong and what the list must hold.
int RefuseList(const char* heading, const std::string& list, const std::string& reason) {
  // The heading is a format with one %s filled by the list; ReportError's result is passed on for
  // the caller to return as its own.
  return ReportError(kErrorText, FormatString(heading, list.c_str()) + "\n" + reason);
}

int RefuseWavenumbers(const std::string& wavenumbers, const std::string& reason) {
  return RefuseList(kWrongWavenumbers, wavenumbers, reason);
}

int RefuseIrreps(const std::string& irreps, const std::string& reason) {
  return RefuseList(ErrorMessageText(kErrorWrongIrreps), irreps, reason);
}

int RefuseWeights(const GROUP_TABLE& table, const std::string& weights, const std::string& reason) {
  return RefuseList(ErrorMessageText(kErrorWrongNuclearWeights), weights,
                    reason + "\nGive one whole number of 0 or more for each irreducible representation of " +
                        GroupName(table) + ", in this order: " + NumberedIrreps(table) +
                        " (separated by '|'), at least one of them above 0.");
}

}  // namespace

int SetUpVibrationalPattern(GROUP_TABLE& table, CVibrationalPattern& pattern, std::vector<std::int32_t>& nuclearWeights,
                            double minWavenumber, double maxWavenumber, double separation, const std::string& groupName,
                            const std::string& wavenumbers, const std::string& irreps, const std::string& weights) {
  // A loaded table is freed before the new load.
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
  // This applies only to a freshly loaded A1g table with exactly one mode, and it changes the
  // table, not the pattern.
  if (modes == 1 && IsGroupA1g(table)) table.NumberOfGroup = 5;
  // Cleared here so every early return below leaves the pattern undefined.
  pattern.m_bDefined = 0;
  try {
    // Both arrays are resized and zero-filled to the mode count; on allocation failure a message
    // is shown and 0 returned.
    pattern.m_pWavenumbers.assign(static_cast<size_t>(modes), 0.0);
    pattern.m_pIrreps.assign(static_cast<size_t>(modes), 0);
  } catch (const std::bad_alloc&) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_NO_MEMORY_ALLOCATION, "Model Vibr. Mods");
    return 0;
  }
  for (int k = 0; k < modes; ++k) {
    const std::string& token = wavenumberTokens[static_cast<size_t>(k)];
    double w = 0.0;
    // The whole token must parse; !(w > 0.0) also rejects NaN, and isfinite rejects infinity. For
    // example, "1500.5" passes, while "0" or "-3" fails.
    if (!textscan::ParseWholeDouble(token, w) || !(w > 0.0) || !std::isfinite(w))
      return RefuseWavenumbers(wavenumbers, FormatString("The wavenumber '%s' of mode %d is not a number above 0: "
                                                         "give one wavenumber above 0 per mode, separated by '|'.",
                                                         token.c_str(), k + 1));
    pattern.m_pWavenumbers[static_cast<size_t>(k)] = w;
  }
  pattern.m_strIrreps = irreps;
  const std::vector<std::string> irrepTokens = textscan::Split(irreps, '|');
  // The counts are compared before any irrep is parsed, so three wavenumbers with two irreps fail
  // at once.
  if (irrepTokens.size() != wavenumberTokens.size())
    return RefuseIrreps(irreps,
                        FormatString("The list holds %zu irreps for %d wavenumbers: give one irrep per mode, in "
                                     "the order of the wavenumbers.",
                                     irrepTokens.size(), modes));
  for (int k = 0; k < modes; ++k) {
    const std::string& token = irrepTokens[static_cast<size_t>(k)];
    int g = 0;
    // Irrep numbers are 1-based; for a group of 5 irreps, '0' and '6' are refused.
    if (!textscan::ParseWholeInt(token, g) || g < 1 || g > table.NumberRepr)
      return RefuseIrreps(irreps,
                          FormatString("'%s' (mode %d) is not the number of an irreducible representation of "
                                       "%s: give one of %s.",
                                       token.c_str(), k + 1, GroupName(table).c_str(), NumberedIrreps(table).c_str()));
    pattern.m_pIrreps[static_cast<size_t>(k)] = g;
  }
  const std::vector<std::string> weightTokens = textscan::Split(weights, '|');
  // Weights go by irrep, not by mode, so their count must equal NumberRepr whatever the number of
  // modes.
  if (static_cast<int>(weightTokens.size()) != table.NumberRepr)
    return RefuseWeights(table, weights,
                         FormatString("The list holds %zu weights for the %d irreducible representations of %s.",
                                      weightTokens.size(), table.NumberRepr, GroupName(table).c_str()));
  // Parsing into a local vector means nuclearWeights changes only when every weight is valid.
  std::vector<std::int32_t> parsedWeights(weightTokens.size());
  for (size_t i = 0; i < weightTokens.size(); ++i) {
    int weight = 0;
    if (!textscan::ParseWholeInt(weightTokens[i], weight) || weight < 0)
      return RefuseWeights(table, weights,
                           FormatString("The weight '%s' of %s is not a whole number of 0 or more.",
                                        weightTokens[i].c_str(), IrrepName(table, static_cast<int>(i) + 1).c_str()));
    parsedWeights[i] = weight;
  }
  // A weight of 0 leaves out the levels of its irrep (their lines and their
  // share of the partition function); some irrep must keep its levels.
  if (std::all_of(parsedWeights.begin(), parsedWeights.end(), [](std::int32_t w) { return w == 0; }))
    return RefuseWeights(table, weights, "Every weight is 0: no level would be left.");
  nuclearWeights = std::move(parsedWeights);
  pattern.m_bDefined = 1;
  // The profile is written only after success, so refused input never replaces the saved model.
  Profile& profile = AppProfile();
  profile.WriteString("Model", "Group", groupName);
  profile.WriteString("Model", "DownUpIntr", FormatString("%lf %lf %lf", minWavenumber, maxWavenumber, separation));
  profile.WriteString("Model", "Frequencies", wavenumbers);
  profile.WriteString("Model", "Representations", irreps);
  profile.WriteString("Model", "NuclearStatWeight", weights);
  return 1;
}
