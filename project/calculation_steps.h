// What the calculation steps of the project document share: which polyads
// and transitions a step takes, the checks a step makes before it starts,
// the parameter file a polyad reads, and the status a step leaves.
//
// The steps (members of CPELKDoc) and the status each leaves:
//   BuildParameters      1  parameter files (parameters_step.cpp)
//   BuildMatrixElements  2  basis functions and matrix elements
//   BuildEigenVectors    3  eigenvectors and transition moments
//   WriteEnergyLevels    4  energy levels (a polyad at 3; 3 or more forced)
//   WritePredictions     4  predictions
// Unforced, a step takes the objects below its own status; forced, all of
// them. Objects are taken in list order; a transition names its polyads by
// their positions in the polyad list. A polyad reads the parameter file of
// ParameterFilePolyad (tables_check.h).
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "project/document_ui.h"
#include "project/polyad.h"
#include "project/transition.h"

class CPELKDoc;

// The thread count of the steps' parallel loops: the project's own
// (m_nOmpKernels), unless a run overrides it for every project (pelk
// --build --threads N) without changing the projects; 0 ends the override.
void OverrideCalculationThreads(int threads);
int CalculationThreads(const CPELKDoc& doc);

// The least work (the sum over the matrix-element builds of a step of the
// product of their basis sizes, 1e8 by default) for which the builds run
// side by side on several threads: below it two lanes cost more, in
// contention for memory, than their overlap gains. Returns the previous
// value.
double SetSideBySideWork(double work);

// The J limit the eigenvector step is given when nothing limits J.
inline constexpr int kNoJLimit = INT_MAX;

// Whether a step that moves objects to `stepStatus` takes an object at
// `status`: below the step's status, or any when forced.
constexpr bool TakenByStep(int status, int stepStatus, int force) { return force != 0 || status < stepStatus; }

// The checks that begin a step, in the order they are made.
enum StepCheck : unsigned {
  kCheckHasPolyads = 1u << 0,      // at least one polyad
  kCheckOpened = 1u << 1,          // opened from or saved to a file
  kCheckProjectPath = 1u << 2,     // a project path
  kCheckPattern = 1u << 3,         // a defined pattern (the pattern dialog is offered)
  kCheckGroupTable = 1u << 4,      // the group table current and loaded
  kCheckEnumerateStates = 1u << 5  // the pattern's states enumerated
};

// Makes the checks of `checks` on `doc` in the order above; false at the
// first that fails (only the pattern dialog and the group loader show
// anything). `projectPath` receives the document's project file.
bool PrepareStep(CPELKDoc& doc, unsigned checks, std::string& projectPath);

// The wait cursor of a document's views for the length of a scope.
class StepWaitCursor {
 public:
  explicit StepWaitCursor(DocumentUi& ui) : ui_(ui) { ui_.BeginWaitCursor(); }
  ~StepWaitCursor() { ui_.EndWaitCursor(); }
  StepWaitCursor(const StepWaitCursor&) = delete;
  StepWaitCursor& operator=(const StepWaitCursor&) = delete;

 private:
  DocumentUi& ui_;
};

// Sets a status; a change marks the document modified.
void SetStepStatus(CPELKDoc& doc, std::int32_t& status, int value);
// The status after a step wrote `writtenFile`: `done` with the file's
// modification time in `stamp` (its version recorded,
// CPELKDoc::RecordFileStamp), or `otherwise` when that time cannot be read.
// A change marks the document modified.
void RecordStepResult(CPELKDoc& doc, std::int32_t& status, std::int64_t& stamp, const std::string& writtenFile,
                      int done, int otherwise);

// The polyad at a transition's lower or upper position; null after a
// message when the position names no polyad of the list.
CPolyad* TransitionPolyad(const PolyadList& polyads, const CTransition& transition, bool upper);
