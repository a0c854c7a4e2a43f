// The Model and Options commands' changes to a project, from the values
// their dialogs collected: what each stores, and which calculation statuses
// it lowers so that stale files are rebuilt. The dialogs only collect; these
// functions change the document (and nothing else), so they run without a
// window.
#pragma once

#include <string>

#include "project/polyad.h"
#include "project/transition.h"

class CPELKDoc;

// The values of the polyad dialog.
struct PolyadFields {
  std::string name;
  int jMax = 5;
  int addLower = 1;
  int order = 4;
  bool useObserved = false;  // the box ticked
  std::string parFile, funFile, mteFile, egnFile, elvFile;
  std::string observedFile;  // observed energy levels (*.elv)
};

// The values of the transition dialog.
struct TransitionFields {
  std::string name;
  int dipoleOrder = 1;
  int intensityUnits = 1;
  bool useObservedFile = false;  // the box ticked
  int lower = 0;
  int upper = 0;
  int divideBy2 = 1;
  std::string parFile, mteFile, tirFile, prdFile;
  std::string expFile;  // observed lines (*.exp)
};

// The fields of an existing polyad or transition, for the update dialogs.
PolyadFields FieldsOf(const CPolyad& polyad);
TransitionFields FieldsOf(const CTransition& transition);

// Marks the document modified and invalidates its views.
void NotifyDocument(CPELKDoc& document);

// Add Polyad after OK: the polyad is appended with status 0, the top
// polyad's parameter file goes to the polyads that add theirs to it, and
// every transition falls to at most status 2.
CPolyad& AddPolyadFromFields(CPELKDoc& document, const PolyadFields& fields);

// Polyad Properties after OK. A new J max lowers the polyad and its
// transitions to 1; a new order or add-lower flag lowers every polyad to 0
// and every transition to 2; a new parameter file lowers the polyad to 1 and
// its transitions to 2 (the top polyad with the add-lower flag to 0, sharing
// its file); new observed levels lower the polyad and the polyads above it,
// whose levels are derived from its own, to 3; a new name changes no
// status. True when anything changed (the document is then notified).
bool UpdatePolyadFromFields(CPELKDoc& document, CPolyad& polyad, const PolyadFields& fields);

// Delete Polyad: removes the polyad at `index` and the transitions that
// name its place (NamedPolyad), whatever number a damaged file gave it,
// after the question 62036 with their count when there are any (Cancel
// keeps everything). The polyads
// that shared its parameter file get one of their own with its values
// (CPELKDoc::TakeOverParameterFile), and a message says so. False when
// nothing was deleted.
bool DeletePolyadAt(CPELKDoc& document, int index);

// Why a new transition from polyad `lower` to polyad `upper` cannot be
// added: the project has fewer than two polyads, the upper polyad lies below
// the lower one, or the pair has a transition already. The text is 62001
// "Can't add this transition" followed by the reason and the remedy; empty
// when the transition can be added.
std::string TransitionRefusal(const PolyadList& polyads, const TransitionList& transitions, int lower, int upper);

// Why the polyad or transition of `fields` cannot be stored in the
// document: the ItemRefusal of the name and files it would have, and of
// the observed file it would read. `edited` is the item an update changes
// (null for a new one); an update that keeps the parameter file keeps every
// file, as the updates store the file names only with a new parameter
// file. Empty when it can be stored.
std::string FieldsRefusal(const CPELKDoc& document, const PolyadFields& fields, const CPolyad* edited);
std::string FieldsRefusal(const CPELKDoc& document, const TransitionFields& fields, const CTransition* edited);

// Add Transition after OK: refused with the TransitionRefusal text. Null
// when refused. A transition with observed lines lowers the energy levels
// derived from them (CPELKDoc::ObservationsChanged).
CTransition* AddTransitionFromFields(CPELKDoc& document, const TransitionFields& fields);

// Transition Properties after OK: a new dipole order or parameter file sets
// the status to 0; new intensity units, observed-data use, divide-by-2 flag
// or observed-data file lower it to 3, and observed lines attached, detached
// or replaced lower the energy levels derived from them to 3 as well
// (CPELKDoc::ObservationsChanged). True when anything changed.
bool UpdateTransitionFromFields(CPELKDoc& document, CTransition& transition, const TransitionFields& fields);

// Delete Transition: removes the transition at `index`; the energy levels
// derived from its observed lines go to 3. False for a bad index.
bool DeleteTransitionAt(CPELKDoc& document, int index);

// The options of the Options dialog.
struct OptionValues {
  int intensityUnits = 0;
  int format = 0;
  double temperature = 296.0;
  double partitionFunction = 1000.0;
  double minIntensity = 1e-25;
  int principalComponents = 3;
  int ompKernels = 1;
  int jMinFunction = 0;
  int maxRotDegree = -1;
  int operatorFieldLength = 6;
  int diagProgram = 0;
  int useBeta = 1;
};

OptionValues OptionsOf(const CPELKDoc& document);

// Options after OK. A changed beta choice is applied only when the user
// answers Yes (every polyad then falls to at most 1). Temperature or
// partition function lower every transition to 2; minimum intensity, units
// or format to 3; principal components lower every polyad to 3. The kernel
// count is stored silently. The J minimum of the basis functions is stored,
// marks the document modified and lowers every polyad and transition to 1;
// the maximum rotational degree, the operator field length and the
// diagonalisation choice are applied only when the user answers Yes, and
// then mark it modified too and lower, respectively, every polyad and
// transition to 0 (the operators change), every polyad to 3 (the labels of
// the energy levels) and every polyad and transition to 2 (the
// eigenvectors).
void ApplyOptions(CPELKDoc& document, const OptionValues& values);

// The questions of the two guarded option changes.
inline constexpr const char* kUseBetaQuestion =
    "Changing the use of beta coefficients makes every parameter file of the project out of date.\n"
    "Apply the change?";
inline constexpr const char* kExpertOptionsQuestion =
    "Apply the new maximum rotational degree, operator field length and diagonalisation program?";
