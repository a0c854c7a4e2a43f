#include "levels/observation_census.h"

#include <algorithm>
#include <new>

#include "platform/messages.h"

namespace {

// Pairs of other polyads a text names; the rest are counted together.
constexpr std::size_t kPairsNamed = 5;

thread_local ObservationCensusNotices* t_census = nullptr;

const char* Item(const ObservationCensus& census) { return census.levels ? "level" : "line"; }

// "no marked position flag (column 19)": what the lines of a file lack to
// be observations of the command.
std::string UnmarkedText(const ObservationCensus& census) {
  if (census.levels) return "of weight 0 or less (levels not observed)";
  const char* flag = census.requiredFlags == 1   ? "a marked position flag (column 19)"
                     : census.requiredFlags == 2 ? "a marked intensity flag (column 32)"
                                                 : "a marked position or intensity flag (column 19 or 32)";
  return std::string("without ") + flag;
}

// "upper polyad 1 Dyad and lower polyad 2, which the project lacks"
std::string PairText(const std::pair<int, int>& pair, const std::map<int, std::string>& names) {
  const auto polyad = [&names](int number) {
    const auto it = names.find(number);
    return it == names.end() ? FormatString("%d", number) : FormatString("%d %s", number, it->second.c_str());
  };
  std::string text = "upper polyad " + polyad(pair.first) + " and lower polyad " + polyad(pair.second);
  const bool upperLacking = !names.empty() && names.count(pair.first) == 0;
  const bool lowerLacking = !names.empty() && names.count(pair.second) == 0;
  if (upperLacking && lowerLacking)
    text += ", polyads the project lacks";
  else if (upperLacking || lowerLacking)
    text += FormatString(", polyad %d the project lacks", upperLacking ? pair.first : pair.second);
  return text;
}

// "1 Dyad"
std::string Named(const CensusPolyad& polyad) {
  return polyad.name.empty() ? FormatString("%d", polyad.number)
                             : FormatString("%d %s", polyad.number, polyad.name.c_str());
}

}  // namespace

void ObservationCensus::OtherPolyads(int upperP, int lowerP) {
  ++otherPolyads;
  ++pairs_[{upperP, lowerP}];
}

void ObservationCensus::AboveJ(int upperJ, int lowerJ) {
  if (upperJ > upper.jMax || (!levels && lowerJ > lower.jMax))
    ++abovePolyadJ;
  else if (fitJMax >= 0 && upperJ > fitJMax)
    ++aboveFitJ;
  else if (fitJMax >= 0 && !levels)
    ++lowerAboveFitJ;
  else
    ++abovePolyadJ;
}

void ObservationCensus::Unuse(int ObservationCensus::*reason) {
  --used;
  ++(this->*reason);
}

int ObservationCensus::DataLines() const {
  return used + unmarked + otherPolyads + LeftOutByJ() + nearLevel + passedOver;
}

std::string ObservationCensus::LeftOutByJText() const {
  const int leftOut = LeftOutByJ();
  if (leftOut == 0) return std::string();
  // The observations the command would take but for J: marked, of the
  // file's polyads, and naming levels the calculation may have.
  const int candidates = leftOut + used + nearLevel + missingLevels;
  std::vector<std::string> parts;
  if (aboveFitJ > 0)
    parts.push_back(
        FormatString("%d with %s J above the fit's J Max of %d", aboveFitJ, levels ? "a" : "an upper", fitJMax));
  if (lowerAboveFitJ > 0)
    parts.push_back(FormatString(
        "%d with only the lower J above it (P-branch line%s from J %d to J %d, whose upper J is within it)",
        lowerAboveFitJ, lowerAboveFitJ == 1 ? "" : "s", fitJMax + 1, fitJMax));
  if (abovePolyadJ > 0)
    parts.push_back(levels
                        ? FormatString("%d with a J above the J max of the polyad, %d", abovePolyadJ, upper.jMax)
                        : FormatString("%d with a J above the J max of their polyads (%d for the upper polyad %s, "
                                       "%d for the lower polyad %s)",
                                       abovePolyadJ, upper.jMax, upper.name.c_str(), lower.jMax, lower.name.c_str()));
  std::string text = FormatString(
      "Observed %ss left out by J: %d of the %d %s %ss of '%s' (the observed %ss of %s): ", Item(*this), leftOut,
      candidates, levels ? "observed" : "marked", Item(*this), path.c_str(), Item(*this), owner.c_str());
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "; " : "") + parts[i];
  return text + ".";
}

std::string ObservationCensus::Text(const std::map<int, std::string>& polyadNames,
                                    const std::map<std::pair<int, int>, std::string>& pairOwners) const {
  if (!LeftOut()) return std::string();
  const int data = DataLines();
  std::vector<std::string> reasons;
  if (passedOver > 0)
    reasons.push_back(
        FormatString("%d that %s no usable observation (each named)", passedOver, passedOver == 1 ? "holds" : "hold"));
  if (LeftOutByJ() > 0) reasons.push_back(FormatString("%d by J", LeftOutByJ()));
  if (otherPolyads > 0) reasons.push_back(FormatString("%d of other polyads than the transition's", otherPolyads));
  if (nearLevel > 0)
    reasons.push_back(
        FormatString("%d %s within the EigenValue Separation Tolerance (%g cm-1) of another level of its "
                     "block",
                     nearLevel, levels ? "each" : "whose upper or lower level lies", tolerance));
  if (unmarked > 0) reasons.push_back(FormatString("%d %s", unmarked, UnmarkedText(*this).c_str()));
  std::string text = FormatString("Observed %ss of '%s' (%s): %d of its %d data line%s used; left out: ", Item(*this),
                                  path.c_str(), owner.c_str(), used, data, data == 1 ? "" : "s");
  for (std::size_t i = 0; i < reasons.size(); ++i) text += (i > 0 ? ", " : "") + reasons[i];
  text += ".";
  if (const std::string j = LeftOutByJText(); !j.empty()) text += "\n" + j;
  if (otherPolyads > 0) {
    std::vector<std::pair<int, std::pair<int, int>>> byCount;
    for (const auto& [pair, count] : pairs_) byCount.push_back({count, pair});
    std::stable_sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    text += FormatString(
        "\nObserved lines of other polyads than the transition's (upper polyad %s, lower polyad %s): "
        "%d of '%s': ",
        Named(upper).c_str(), Named(lower).c_str(), otherPolyads, path.c_str());
    int rest = 0;
    for (std::size_t i = 0; i < byCount.size(); ++i) {
      const auto& [count, pair] = byCount[i];
      if (i >= kPairsNamed) {
        rest += count;
        continue;
      }
      std::string of = PairText(pair, polyadNames);
      if (const auto owner = pairOwners.find(pair); owner != pairOwners.end())
        of += ", those of transition " + owner->second;
      text += FormatString("%s%d of %s", i > 0 ? "; " : "", count, of.c_str());
    }
    if (rest > 0) text += FormatString("; %d of %zu more pairs of polyads", rest, byCount.size() - kPairsNamed);
    text += ".";
  }
  return text;
}

std::string CensusText(const std::vector<ObservationCensus>& files, const std::map<int, std::string>& polyadNames,
                       const std::map<std::pair<int, int>, std::string>& pairOwners) {
  std::string text;
  for (const ObservationCensus& file : files)
    if (const std::string block = file.Text(polyadNames, pairOwners); !block.empty())
      text += (text.empty() ? "" : "\n") + block;
  return text;
}

void TellCensus(ObservationCensus census) {
  if (!census.LeftOut()) {
    // A later reading that used every line still takes the place of an
    // earlier one that did not.
    if (t_census == nullptr) return;
  }
  if (t_census == nullptr) {
    ShowText(census.Text(), MB_OK | MB_ICONINFORMATION);
    return;
  }
  for (ObservationCensus& held : t_census->files_)
    if (held.path == census.path && held.levels == census.levels && held.owner == census.owner) {
      held = std::move(census);
      return;
    }
  t_census->files_.push_back(std::move(census));
}

ObservationCensusNotices::ObservationCensusNotices(std::map<int, std::string> polyadNames,
                                                   std::map<std::pair<int, int>, std::string> pairOwners)
    : outermost_(t_census == nullptr), polyadNames_(std::move(polyadNames)), pairOwners_(std::move(pairOwners)) {
  if (outermost_) t_census = this;
}

ObservationCensusNotices::~ObservationCensusNotices() {
  if (!outermost_) return;
  t_census = nullptr;
  try {
    const std::string text = CensusText(files_, polyadNames_, pairOwners_);
    if (!text.empty()) ShowText(text, MB_OK | MB_ICONINFORMATION);
  } catch (const std::bad_alloc&) {
  }
}
