/*
 * Finds the polyads and transitions of a project that no model computation can take, and words
 * each one with its repair. DamagedItemsText walks the polyads by place, then the transitions, and
 * appends one paragraph per damaged item; ModelDamaged only tests whether that text is empty. The
 * numbering of each item is checked before its order, so an item with a wrong number gets only the
 * paragraph that tells how to add it again.
 */
#include "project/model_damage.h"

#include <cstdint>

#include "platform/messages.h"
#include "platform/printable_text.h"

namespace {

// The sign test comes first because, cast to size_t, -1 would become the largest value.
bool PolyadExists(std::int32_t number, std::size_t polyads) {
  return number >= 0 && static_cast<std::size_t>(number) < polyads;
}

// "its polyads are 0 to 1", "it has no polyads".
std::string PolyadRange(std::size_t polyads) {
  // The empty case is needed because polyads - 1 would wrap below 0. With 3 polyads the text is
  // "its polyads are 0 to 2".
  return polyads == 0 ? std::string("it has no polyads") : FormatString("its polyads are 0 to %zu", polyads - 1);
}

}  // namespace

bool PolyadNumberFits(const CPolyad& polyad, std::size_t place) {
  return polyad.m_nNumber >= 0 && static_cast<std::size_t>(polyad.m_nNumber) == place;
}

bool TransitionPolyadsExist(const CTransition& transition, std::size_t polyads) {
  return PolyadExists(transition.m_nLower, polyads) && PolyadExists(transition.m_nUpper, polyads);
}

bool PolyadOrderFits(const CPolyad& polyad) { return polyad.m_nOrder >= 0 && polyad.m_nOrder <= kLargestPolyadOrder; }

bool DipoleOrderFits(const CTransition& transition) {
  return transition.m_nDipoleOrder >= 0 && transition.m_nDipoleOrder <= kLargestDipoleOrder;
}

// Builds the whole report and keeps only whether it is empty.
bool ModelDamaged(const PolyadList& polyads, const TransitionList& transitions) {
  return !DamagedItemsText(polyads, transitions).empty();
}

std::string DamagedItemsText(const PolyadList& polyads, const TransitionList& transitions) {
  std::string text;
  for (std::size_t i = 0; i < polyads.size(); ++i) {
    const CPolyad& polyad = *polyads[i];
    const std::string name = EscapedText(polyad.m_strName, kShownNameBytes);
    if (PolyadNumberFits(polyad, i)) {
      if (!PolyadOrderFits(polyad))
        text += FormatString(
            "The polyad '%s' is damaged: its order of the Hamiltonian expansion is %d, outside 0 to %d. Give it an "
            "order from 0 to %d in Model > Polyad Properties.\n",
            name.c_str(), polyad.m_nOrder, kLargestPolyadOrder, kLargestPolyadOrder);
      continue;
    }
    text += FormatString(
        "The polyad '%s' is damaged: it has the number %d in place %zu of the polyads, whose numbers are their "
        "places (0 the ground polyad). Delete it and the polyads above it (Model > Delete Polyad deletes the top "
        "polyad, with its transitions) and add them again (Model > Add Polyad).\n",
        name.c_str(), polyad.m_nNumber, i);
  }
  for (const auto& t : transitions) {
    if (TransitionPolyadsExist(*t, polyads.size())) {
      if (!DipoleOrderFits(*t))
        text += FormatString(
            "The transition '%s' is damaged: its order of the dipole moment expansion is %d, outside 0 to %d. Give "
            "it an order from 0 to %d in Model > Transition Properties.\n",
            EscapedText(t->m_strName, kShownNameBytes).c_str(), t->m_nDipoleOrder, kLargestDipoleOrder,
            kLargestDipoleOrder);
      continue;
    }
    // When the lower polyad exists, the upper is the missing one; when neither exists, the lower
    // is named. With 3 polyads, lower 1 and upper 5 name polyad 5.
    const std::int32_t missing = PolyadExists(t->m_nLower, polyads.size()) ? t->m_nUpper : t->m_nLower;
    text += FormatString(
        "The transition '%s' (lower %d, upper %d) is damaged: the project has no polyad %d (%s). Delete it "
        "(Model > Delete Transition) and add it again between polyads of the project.\n",
        EscapedText(t->m_strName, kShownNameBytes).c_str(), t->m_nLower, t->m_nUpper, missing,
        PolyadRange(polyads.size()).c_str());
  }
  return text;
}
