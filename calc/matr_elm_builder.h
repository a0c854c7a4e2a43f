// The matrix-element builder: computes the matrix elements of every operator
// of one parameter file between the basis functions of one polyad (kind 1)
// or between the lower and upper basis functions of a transition (kind 4),
// and writes them as a matrix-element file (*.mte). The matrix elements of
// a potential surface (kind 6) are not available: such a build is refused
// before anything is read.
//
// The coefficient tables of the current point group (factorials, K, 6G, Y,
// phase sets) are loaded at the start of a build and freed at its end; the
// 6G table stays loaded for the next build. The vibrational reduced matrix
// elements are computed by a parallel loop on `threads` threads; the result
// does not depend on the thread count.
#pragma once

#include <string>

class CalculationProgress;
struct GROUP_TABLE;

// Whether rotational matrix elements can be built in `group`; false after a
// message saying they are not available (D3h: no symmetrized rotational
// functions, no K symbols).
bool CheckRotationalMatrixElements(const GROUP_TABLE& group);

// While one lives, the builds keep the K table they load for the next build
// (read again only when its file changed); the last one to end frees it.
// The matrix-element step opens one, so that a calculation reads the table
// once.
class CoefficientTableSession {
 public:
  CoefficientTableSession();
  ~CoefficientTableSession();
  CoefficientTableSession(const CoefficientTableSession&) = delete;
  CoefficientTableSession& operator=(const CoefficientTableSession&) = delete;
};

// The coefficient tables of the current group, loaded once for builds that
// run side by side (floating-point mode only): the builds handed one load,
// rebuild, reset and free none of them, so that none disturbs another. A
// kernel fault or a failed lookup in one build then fails the others too.
// The K records are kept up to `largestMomentum`; a build whose sets reach
// further returns kMatrElmNeedsOwnTables before it writes anything, to be
// run again on its own once the shared tables are released. The tables are
// freed when it ends, except the K table, which follows
// CoefficientTableSession, and the 6G table, which stays as after a build.
class SharedCoefficientTables {
 public:
  SharedCoefficientTables() = default;
  ~SharedCoefficientTables();
  SharedCoefficientTables(const SharedCoefficientTables&) = delete;
  SharedCoefficientTables& operator=(const SharedCoefficientTables&) = delete;
  // Loads every table (K on up to `threads` threads) and clears the fault
  // and lookup flags; 1, or 0 after the loader's message. Exact mode: 0
  // with no message, since its tables are not shared.
  int Load(int threads, int largestMomentum);
  int LargestMomentum() const { return largestMomentum_; }

 private:
  bool loaded_ = false;
  int largestMomentum_ = 0;
};

// The result of a build handed shared tables that do not reach far enough.
inline constexpr int kMatrElmNeedsOwnTables = 2;

// Builds the matrix-element file `outputPath`.
//   threads            thread count of the parallel loops (the document's
//                      m_nOmpKernels, 1 to kMaxCalculationThreads)
//   jMin               first J of the blocks (m_nJMinFunction)
//   useBeta            the use-beta option of the operator coefficients
//   parameterPath      the parameter file (its type must equal `kind`)
//   lowerFunctionPath  the basis-function file of the polyad, or of the
//                      lower polyad of a transition
//   upperFunctionPath  the basis-function file of the upper polyad (kind 4;
//                      the same file as the lower one for a polyad)
//   kind               1 "HAMILTONIAN", 4 "TRANSITION_IR" (6 "POTENTIAL_QQ"
//                      is refused with a message)
//   progress           shows the file and the current J and is polled for
//                      an interruption; null for none
// 1 when the file was written completely; 0 on a failure (after its
// message) or an interruption. A failed build leaves no complete file. A
// group without rotational matrix elements (CheckRotationalMatrixElements)
// is refused once the parameter file is read, before any table is loaded.
// With `shared` (loaded) the build uses those tables and may return
// kMatrElmNeedsOwnTables (see SharedCoefficientTables).
int BuildMatrElmFile(int threads, int jMin, int useBeta, const std::string& parameterPath,
                     const std::string& lowerFunctionPath, const std::string& upperFunctionPath, int kind,
                     const std::string& outputPath, CalculationProgress* progress = nullptr,
                     const SharedCoefficientTables* shared = nullptr);
