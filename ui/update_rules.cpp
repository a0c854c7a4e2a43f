/*
 * Decides whether each project view command is enabled, from CPELKDoc alone. Small predicates test
 * the pattern flag, the polyad and transition counts, and whether every polyad or transition has
 * reached a minimum m_nStatus. ViewCommandEnabled maps each command id to one predicate and
 * returns true for any id it does not list.
 */
#include "ui/update_rules.h"

#include <algorithm>

#include "project/pelk_doc.h"
#include "ui/command_ids.h"

namespace {

// all_of is true on an empty list, which is why the Ready rules pair it with HasPolyads or
// HasTwoPolyads. With no polyads, EigenVectorsReady is false.
bool EveryPolyadAtLeast(const CPELKDoc& document, int status) {
  return std::all_of(document.m_polyads.begin(), document.m_polyads.end(),
                     [status](const auto& polyad) { return polyad->m_nStatus >= status; });
}

bool EveryTransitionAtLeast(const CPELKDoc& document, int status) {
  return std::all_of(document.m_transitions.begin(), document.m_transitions.end(),
                     [status](const auto& transition) { return transition->m_nStatus >= status; });
}

}  // namespace

// Only the value 1 counts as defined, so the two rules are exact complements for any value of
// m_bDefined.
bool PatternUndefined(const CPELKDoc& document) { return document.m_pattern.m_bDefined != 1; }
bool PatternDefined(const CPELKDoc& document) { return document.m_pattern.m_bDefined == 1; }
bool HasPolyads(const CPELKDoc& document) { return !document.m_polyads.empty(); }
bool HasTwoPolyads(const CPELKDoc& document) { return document.m_polyads.size() >= 2; }
bool HasTransitions(const CPELKDoc& document) { return !document.m_transitions.empty(); }

bool EigenVectorsReady(const CPELKDoc& document) { return HasPolyads(document) && EveryPolyadAtLeast(document, 2); }

bool PartitionFunctionReady(const CPELKDoc& document) {
  return HasPolyads(document) && EveryPolyadAtLeast(document, 3);
}

// For example, polyads at statuses 3 and 4 with transitions at 3 and 2 give false, because of the
// second transition.
bool PredictionsReady(const CPELKDoc& document) {
  return HasTwoPolyads(document) && EveryPolyadAtLeast(document, 3) && HasTransitions(document) &&
         EveryTransitionAtLeast(document, 3);
}

bool ViewCommandEnabled(int commandId, const CPELKDoc& document) {
  switch (commandId) {
    // New and Open are enabled only while no pattern is defined; Properties and Add Polyad only
    // once one is.
    case ID_MODEL_NEW_PATTERN:
    case ID_MODEL_OPEN_PATTERN:
      return PatternUndefined(document);
    case ID_MODEL_PATTERN_PROPERTIES:
    case ID_MODEL_ADD_POLYAD:
      return PatternDefined(document);
    case ID_MODEL_POLYAD_PROPERTIES:
    case ID_MODEL_DELETE_POLYAD:
    case ID_CALCULUS_PARAMETERS:
    case ID_CALCULUS_BUILD:
    case ID_CALCULUS_REBUILD:
    case ID_CALCULUS_VERIFY_STATUS:
      return HasPolyads(document);
    case ID_MODEL_ADD_TRANSITION:
      return HasTwoPolyads(document);
    case ID_MODEL_TRANSITION_PROPERTIES:
    case ID_MODEL_DELETE_TRANSITION:
      return HasTransitions(document);
    case ID_CALCULUS_EIGENVECTORS:
    case ID_FIT_POSITIONS:
    case ID_FIT_STATISTICS:
      return EigenVectorsReady(document);
    case ID_CALCULUS_PARTITION_FUNCTION:
      return PartitionFunctionReady(document);
    case ID_CALCULUS_PREDICTIONS:
    case ID_CALCULUS_LEVEL_INFO:
    case ID_CALCULUS_COMBINATIONAL_DIFFERENCES:
    case ID_FIT_INTENSITIES:
      return PredictionsReady(document);
    // Commands such as Comments, Options and Font are always enabled here.
    default:
      return true;
  }
}
