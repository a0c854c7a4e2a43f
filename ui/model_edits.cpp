/*
 * Applies the values that the polyad, transition and options dialogs collect to a CPELKDoc, and
 * lowers the calculation status of the polyads and transitions whose files those values make
 * stale. Existing statuses go down through LowerToAtMost; a new item, or a transition with a new
 * dipole order or parameter file, gets kStatusNothing. Most changes end with NotifyDocument.
 * FieldsOf and OptionsOf work the other way, filling the dialog structs from the document.
 * TransitionRefusal and FieldsRefusal build the text that explains a refusal, and are empty when
 * storing may go ahead.
 */
#include "ui/model_edits.h"

#include <cmath>

#include "platform/messages.h"
#include "project/item_files.h"
#include "project/pelk_doc.h"

namespace {

// A status never rises here. For example, status 3 with level 1 becomes 1, while status 0 with
// level 2 stays 0. This is why callers can apply several floors in any order and the lowest one
// wins.
void LowerToAtMost(std::int32_t& status, int level) {
  if (status > level) status = level;
}

// Exact comparison that counts a NaN as a change.
bool Differs(double a, double b) { return !(a == b); }

// The parameter file and the files named after it.
void SetFileNames(CPolyad& polyad, const PolyadFields& f) {
  polyad.m_strParFile = f.parFile;
  polyad.m_strFunFile = f.funFile;
  polyad.m_strMteFile = f.mteFile;
  polyad.m_strEgnFile = f.egnFile;
  polyad.m_strElvFile = f.elvFile;
}

void SetFileNames(CTransition& transition, const TransitionFields& f) {
  transition.m_strParFile = f.parFile;
  transition.m_strMteFile = f.mteFile;
  transition.m_strTirFile = f.tirFile;
  transition.m_strPrdFile = f.prdFile;
}

// The refusal of `item`, whose files are those of `edited` when it keeps
// that item's parameter file (SetFileNames runs only with a new one).
template <class Item>
std::string StoredItemRefusal(const CPELKDoc& document, ProjectItem item, const Item* edited) {
  // Only the first file, the parameter file, is compared. The swap makes ItemRefusal check the
  // names the item will really keep, not the dialog's unstored ones.
  if (edited != nullptr && item.files.front() == edited->m_strParFile) item.files = ItemOf(*edited).files;
  return ItemRefusal(item, document.m_polyads, document.m_transitions, document.m_strProjectPath);
}

// After a polyad is added or deleted: the top polyad's parameter file is
// shared again and every transition needs its matrix elements anew.
void PolyadListChanged(CPELKDoc& document) {
  // Runs before the transitions are lowered, so the new or remaining top polyad is the one whose
  // file is shared.
  document.ShareTopParameterFile();
  for (auto& transition : document.m_transitions) LowerToAtMost(transition->m_nStatus, 2);
  NotifyDocument(document);
}

}  // namespace

PolyadFields FieldsOf(const CPolyad& polyad) {
  PolyadFields f;
  f.name = polyad.m_strName;
  f.jMax = polyad.m_nJMax;
  f.addLower = polyad.m_bAddToUpper;
  f.order = polyad.m_nOrder;
  f.useObserved = polyad.UsesObservedFile();
  f.parFile = polyad.m_strParFile;
  f.funFile = polyad.m_strFunFile;
  f.mteFile = polyad.m_strMteFile;
  f.egnFile = polyad.m_strEgnFile;
  f.elvFile = polyad.m_strElvFile;
  f.observedFile = polyad.m_strObsLevelsFile;
  return f;
}

TransitionFields FieldsOf(const CTransition& transition) {
  TransitionFields f;
  f.name = transition.m_strName;
  f.dipoleOrder = transition.m_nDipoleOrder;
  f.intensityUnits = transition.m_nObsIntensityUnits;
  f.useObservedFile = transition.UsesObservedFile();
  f.lower = transition.m_nLower;
  f.upper = transition.m_nUpper;
  f.divideBy2 = transition.m_bDivideA1A2;
  f.parFile = transition.m_strParFile;
  f.mteFile = transition.m_strMteFile;
  f.tirFile = transition.m_strTirFile;
  f.prdFile = transition.m_strPrdFile;
  f.expFile = transition.m_strExpFile;
  return f;
}

void NotifyDocument(CPELKDoc& document) {
  document.SetModifiedFlag();
  document.Ui().InvalidateViews();
}

CPolyad& AddPolyadFromFields(CPELKDoc& document, const PolyadFields& f) {
  CPolyad& polyad = *document.AddPolyad();
  // Numbered by its place at the end of the list. When the list now holds three polyads, the new
  // one gets 2.
  polyad.m_nNumber = static_cast<std::int32_t>(document.m_polyads.size()) - 1;
  polyad.m_nJMax = f.jMax;
  polyad.m_bAddToUpper = f.addLower;
  polyad.m_nOrder = f.order;
  polyad.m_strName = f.name;
  SetFileNames(polyad, f);
  polyad.m_bUseObserved = f.useObserved ? 1 : 0;
  polyad.m_strObsLevelsFile = f.observedFile;
  polyad.m_nStatus = kStatusNothing;
  // PolyadListChanged also notifies the document, so no separate NotifyDocument call follows.
  PolyadListChanged(document);
  return polyad;
}

bool UpdatePolyadFromFields(CPELKDoc& document, CPolyad& polyad, const PolyadFields& f) {
  bool changed = false;
  int polyadFloor = 4;
  int transitionFloor = 4;
  // Unlike the final loop, this lambda touches only the transitions that join this one polyad.
  auto lowerTouching = [&](int level) {
    for (auto& transition : document.m_transitions)
      if (TransitionJoins(*transition, polyad, document.m_polyads)) LowerToAtMost(transition->m_nStatus, level);
  };

  // The polyad floor and transition floor stay at 4, which lowers nothing, unless a change needs
  // every polyad rebuilt from 0.
  if (f.jMax != polyad.m_nJMax) {
    polyad.m_nJMax = f.jMax;
    LowerToAtMost(polyad.m_nStatus, 1);
    lowerTouching(1);
    changed = true;
  }
  // Setting the floors to 0 and 2 makes the final loop carry this change to every polyad, not just
  // this one.
  if (f.addLower != polyad.m_bAddToUpper || f.order != polyad.m_nOrder) {
    polyad.m_bAddToUpper = f.addLower;
    polyad.m_nOrder = f.order;
    LowerToAtMost(polyad.m_nStatus, 0);
    lowerTouching(2);
    polyadFloor = 0;
    transitionFloor = 2;
    changed = true;
  }
  if (f.name != polyad.m_strName) {
    polyad.m_strName = f.name;
    changed = true;
  }
  // All five file names are stored only when the parameter file differs. Other file fields that
  // change alone are not stored.
  if (f.parFile != polyad.m_strParFile) {
    SetFileNames(polyad, f);
    // The empty check keeps back() from running on an empty list.
    const bool isTop = !document.m_polyads.empty() && document.m_polyads.back().get() == &polyad;
    // The top polyad with the add flag shares its file with the others, so every polyad falls to 0
    // through the floors, and ShareTopParameterFile hands the new file on.
    if (polyad.m_bAddToUpper && isTop) {
      LowerToAtMost(polyad.m_nStatus, 0);
      polyadFloor = 0;
      transitionFloor = 2;
      document.ShareTopParameterFile();
    } else {
      LowerToAtMost(polyad.m_nStatus, 1);
      lowerTouching(2);
    }
    changed = true;
  }
  // The tick and the file name are compared separately, so renaming the file while the box stays
  // ticked still counts as a change.
  if (f.useObserved != polyad.UsesObservedFile() || f.observedFile != polyad.m_strObsLevelsFile) {
    polyad.m_bUseObserved = f.useObserved ? 1 : 0;
    polyad.m_strObsLevelsFile = f.observedFile;
    LowerToAtMost(polyad.m_nStatus, 3);
    // The levels of the polyads above are derived from this one's.
    document.ObservationsChanged(polyad);
    changed = true;
  }
  // When both floors are still 4, this loop leaves every status as it is. When they are 0 and 2,
  // every polyad and each transition joining any polyad drop.
  for (auto& each : document.m_polyads) {
    LowerToAtMost(each->m_nStatus, polyadFloor);
    if (transitionFloor < 4)
      for (auto& transition : document.m_transitions)
        if (TransitionJoins(*transition, *each, document.m_polyads))
          LowerToAtMost(transition->m_nStatus, transitionFloor);
  }
  if (changed) NotifyDocument(document);
  return changed;
}

bool DeletePolyadAt(CPELKDoc& document, int index) {
  // A bad index returns before any question is asked, so nothing changes.
  if (index < 0 || index >= static_cast<int>(document.m_polyads.size())) return false;
  const CPolyad& polyad = *document.m_polyads[static_cast<size_t>(index)];
  int touching = 0;
  for (const auto& transition : document.m_transitions)
    if (TransitionJoins(*transition, polyad, document.m_polyads)) ++touching;
  // With no joining transitions, no question is asked. Cancel returns before anything is erased.
  if (touching > 0 && ShowMessage(nullptr, MB_OKCANCEL, IDS_DELETE_TRANSITIONS, touching) == IDCANCEL) return false;
  // Copied because `polyad` refers into m_polyads and dangles once the erase below runs.
  const std::string name = polyad.m_strName, parFile = polyad.m_strParFile;
  // Must run while the polyad is still in the list, because TransitionJoins is given both the
  // polyad and the list that holds it.
  std::erase_if(document.m_transitions,
                [&](const auto& transition) { return TransitionJoins(*transition, polyad, document.m_polyads); });
  document.m_polyads.erase(document.m_polyads.begin() + index);
  PolyadListChanged(document);
  // The polyads that shared the deleted polyad's parameter file get one of
  // their own, with its values; that file stays as it was.
  if (const std::string note = document.TakeOverParameterFile(name, parFile); !note.empty())
    ShowText(note, MB_OK | MB_ICONINFORMATION);
  return true;
}

std::string TransitionRefusal(const PolyadList& polyads, const TransitionList& transitions, int lower, int upper) {
  const auto polyadText = [&](int number) {
    // A number with no polyad in the list still gets a text, with an empty name after the number.
    const CPolyad* polyad = NamedPolyad(polyads, number);
    return FormatString("%d %s", number, polyad != nullptr ? polyad->m_strName.c_str() : "");
  };
  std::string reason;
  // Checked first: with fewer than two polyads, the order of lower and upper and any duplicate
  // pair are not examined.
  if (polyads.size() < 2) {
    reason =
        "a project needs at least two polyads before it gets transitions. Add a polyad with Model > Add Polyad "
        "first.";
  } else if (upper < lower) {
    reason = "the lower polyad (" + polyadText(lower) + ") lies above the upper polyad (" + polyadText(upper) +
             "). Choose a lower polyad at or below the upper one.";
  } else {
    for (const auto& transition : transitions)
      if (transition->m_nLower == lower && transition->m_nUpper == upper)
        reason = "the project has a transition from polyad " + polyadText(lower) + " to polyad " + polyadText(upper) +
                 " already ('" + transition->m_strName +
                 "'). Choose another pair of polyads, or change that transition with Model > Transition "
                 "Properties.";
  }
  // The IDS_CANT_ADD_TRANSITION heading is added only to a reason. An empty result means the
  // transition may be added.
  return reason.empty() ? reason : std::string(MessageText(IDS_CANT_ADD_TRANSITION)) + ": " + reason;
}

std::string FieldsRefusal(const CPELKDoc& document, const PolyadFields& f, const CPolyad* edited) {
  return StoredItemRefusal(
      document,
      {true, f.name, {f.parFile, f.funFile, f.mteFile, f.egnFile, f.elvFile}, edited, f.observedFile, f.useObserved},
      edited);
}

std::string FieldsRefusal(const CPELKDoc& document, const TransitionFields& f, const CTransition* edited) {
  return StoredItemRefusal(
      document, {false, f.name, {f.parFile, f.mteFile, f.tirFile, f.prdFile}, edited, f.expFile, f.useObservedFile},
      edited);
}

CTransition* AddTransitionFromFields(CPELKDoc& document, const TransitionFields& f) {
  // The refusal is shown here, so a caller that gets null has nothing left to report.
  if (const std::string refusal = TransitionRefusal(document.m_polyads, document.m_transitions, f.lower, f.upper);
      !refusal.empty()) {
    ShowText(refusal, MB_OK);
    return nullptr;
  }
  CTransition& transition = *document.AddTransition();
  transition.m_nLower = f.lower;
  transition.m_nUpper = f.upper;
  transition.m_nDipoleOrder = f.dipoleOrder;
  transition.m_nObsIntensityUnits = f.intensityUnits;
  transition.m_bUseObserved = f.useObservedFile ? 1 : 0;
  transition.m_bDivideA1A2 = f.divideBy2;
  transition.m_strName = f.name;
  SetFileNames(transition, f);
  transition.m_strExpFile = f.expFile;
  transition.m_nStatus = kStatusNothing;
  // Only a transition that reads observed lines affects derived energy levels. Without them no
  // ObservationsChanged call is needed.
  if (transition.UsesObservedFile()) document.ObservationsChanged(transition);
  NotifyDocument(document);
  return &transition;
}

bool UpdateTransitionFromFields(CPELKDoc& document, CTransition& transition, const TransitionFields& f) {
  bool changed = false;
  if (f.dipoleOrder != transition.m_nDipoleOrder) {
    transition.m_nDipoleOrder = f.dipoleOrder;
    // The status is set outright, not lowered, because the dipole order changes everything the
    // transition has built.
    transition.m_nStatus = kStatusNothing;
    changed = true;
  }
  if (f.intensityUnits != transition.m_nObsIntensityUnits || f.useObservedFile != transition.UsesObservedFile() ||
      f.divideBy2 != transition.m_bDivideA1A2 || f.expFile != transition.m_strExpFile) {
    // Worked out before the assignments below, since after them the fields and the transition
    // would always compare equal.
    const bool linesChanged =
        f.useObservedFile != transition.UsesObservedFile() || f.expFile != transition.m_strExpFile;
    transition.m_nObsIntensityUnits = f.intensityUnits;
    transition.m_bUseObserved = f.useObservedFile ? 1 : 0;
    transition.m_bDivideA1A2 = f.divideBy2;
    transition.m_strExpFile = f.expFile;
    // New units or a new divide flag alone lower only this transition, without touching derived
    // energy levels.
    LowerToAtMost(transition.m_nStatus, 3);
    // Observed lines attached, detached or replaced: the energy levels
    // derived from them are out of date too.
    if (linesChanged) document.ObservationsChanged(transition);
    changed = true;
  }
  if (f.name != transition.m_strName) {
    transition.m_strName = f.name;
    changed = true;
  }
  if (f.parFile != transition.m_strParFile) {
    // As with polyads, the other file names are stored only together with a new parameter file.
    SetFileNames(transition, f);
    transition.m_nStatus = kStatusNothing;
    changed = true;
  }
  if (changed) NotifyDocument(document);
  return changed;
}

bool DeleteTransitionAt(CPELKDoc& document, int index) {
  if (index < 0 || index >= static_cast<int>(document.m_transitions.size())) return false;
  CTransition& transition = *document.m_transitions[static_cast<size_t>(index)];
  // The energy levels derived from its observed lines are out of date.
  if (transition.UsesObservedFile()) document.ObservationsChanged(transition);
  document.m_transitions.erase(document.m_transitions.begin() + index);
  NotifyDocument(document);
  return true;
}

OptionValues OptionsOf(const CPELKDoc& d) {
  OptionValues v;
  v.intensityUnits = d.m_nIntensityUnits;
  v.format = d.m_nFormat;
  v.temperature = d.m_dTemperature;
  v.partitionFunction = d.m_dPartitionFunction;
  v.minIntensity = d.m_dMinIntensity;
  v.principalComponents = d.m_nPrincipalComponents;
  v.ompKernels = d.m_nOmpKernels;
  v.jMinFunction = d.m_nJMinFunction;
  v.maxRotDegree = d.m_nMaxRotDegree;
  v.operatorFieldLength = d.m_nOperatorFieldLength;
  v.diagProgram = d.m_nDiagProgram;
  v.useBeta = d.m_bUseBeta;
  return v;
}

void ApplyOptions(CPELKDoc& d, const OptionValues& v) {
  bool changed = false;
  // No or Cancel leaves the old beta choice and every status as they were.
  if (v.useBeta != d.m_bUseBeta && ShowText(kUseBetaQuestion, MB_YESNOCANCEL | MB_ICONEXCLAMATION) == IDYES) {
    d.m_bUseBeta = v.useBeta;
    for (auto& polyad : d.m_polyads) LowerToAtMost(polyad->m_nStatus, 1);
    changed = true;
  }
  // The transition floor starts at 4 so that, when neither group below changes, the loop at the
  // end lowers nothing.
  int transitionFloor = 4;
  if (Differs(v.temperature, d.m_dTemperature) || Differs(v.partitionFunction, d.m_dPartitionFunction)) {
    d.m_dTemperature = v.temperature;
    d.m_dPartitionFunction = v.partitionFunction;
    changed = true;
    transitionFloor = 2;
  }
  if (Differs(v.minIntensity, d.m_dMinIntensity) || v.intensityUnits != d.m_nIntensityUnits ||
      v.format != d.m_nFormat) {
    d.m_dMinIntensity = v.minIntensity;
    d.m_nIntensityUnits = v.intensityUnits;
    d.m_nFormat = v.format;
    changed = true;
    // The check keeps a floor of 2 from a temperature change from being raised back to 3. When
    // both groups change, the floor stays 2.
    if (transitionFloor > 3) transitionFloor = 3;
  }
  for (auto& transition : d.m_transitions) LowerToAtMost(transition->m_nStatus, transitionFloor);
  if (v.principalComponents != d.m_nPrincipalComponents) {
    d.m_nPrincipalComponents = v.principalComponents;
    for (auto& polyad : d.m_polyads) LowerToAtMost(polyad->m_nStatus, 3);
    changed = true;
  }
  // Stored without setting `changed`, so a change to the kernel count alone does not notify the
  // document.
  d.m_nOmpKernels = v.ompKernels;
  // The options below are read by the steps too: the files written with
  // the previous values are out of date.
  const auto lowerAll = [&d](int polyadFloor, int transitionFloor) {
    for (auto& polyad : d.m_polyads) LowerToAtMost(polyad->m_nStatus, polyadFloor);
    for (auto& transition : d.m_transitions) LowerToAtMost(transition->m_nStatus, transitionFloor);
  };
  if (v.jMinFunction != d.m_nJMinFunction) {
    // The first J of the matrix elements and of everything after them.
    d.m_nJMinFunction = v.jMinFunction;
    lowerAll(1, 1);
    changed = true;
  }
  // The three expert options go through one question. No or Cancel stores none of them and lowers
  // nothing, even when only one of them differs.
  if ((v.maxRotDegree != d.m_nMaxRotDegree || v.operatorFieldLength != d.m_nOperatorFieldLength ||
       v.diagProgram != d.m_nDiagProgram) &&
      ShowText(kExpertOptionsQuestion, MB_YESNOCANCEL | MB_ICONEXCLAMATION) == IDYES) {
    // The operators of the parameter files and basis functions; the
    // basis-function labels of the energy levels; how the eigenvectors are
    // calculated (the transition moments follow them).
    if (v.maxRotDegree != d.m_nMaxRotDegree) lowerAll(0, 0);
    // A transition floor of 4 leaves transitions alone, so only polyads fall to 3.
    if (v.operatorFieldLength != d.m_nOperatorFieldLength) lowerAll(3, 4);
    if (v.diagProgram != d.m_nDiagProgram) lowerAll(2, 2);
    // Stored after the comparisons above, since those compare against the old values.
    d.m_nMaxRotDegree = v.maxRotDegree;
    d.m_nOperatorFieldLength = v.operatorFieldLength;
    d.m_nDiagProgram = v.diagProgram;
    changed = true;
  }
  if (changed) NotifyDocument(d);
}
