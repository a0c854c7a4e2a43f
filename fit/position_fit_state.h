// The state of one position fit: what its preparation builds on the
// user-interface thread and what its residual function then uses and
// changes on the worker thread while the driver waits. The fit owns it for
// the time of one run of its driver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "levels/level.h"
#include "levels/observed_data.h"
#include "operators/operator_set.h"
#include "operators/parameter_file.h"
#include "project/polyad.h"

class CInterruptModal;

// Tasks of the position fit (combo 1012).
enum PositionFitTask : int {
  kPositionStatistics = 0,  // "Statistical Estimates"
  kPositionSimpleFit = 1,   // "Simple Fit"
  kPositionDelete = 2,      // "Advanced Fit (Del)"
  kPositionAdd = 3,         // "Advanced Fit (Add)"
  kPositionScan = 4,        // "Advanced Fit (Scan)"
};

// Data types (combo 1039).
enum PositionFitDataType : int {
  kDataTransitions = 0,  // "Transitions"
  kDataLevels = 1,       // "Energy Levels"
  kDataAll = 2,          // "All Sources"
};

// One entry of the derivative block cache: the matrix elements and
// eigenvectors of one (P, J, C) block of a fitted polyad, and the
// derivatives of its levels computed in this pass.
struct PositionCacheEntry {
  LevelLabel key;  // P, J and C; N is not compared
  CMatrElmFile* matrElm = nullptr;
  std::vector<MatrElmRecord> body;
  std::vector<MatrElmRefer> refer;
  CEigenVectorFile* eigenVectors = nullptr;
  std::vector<double> vectors;  // dim eigenvalues, then dim eigenvectors of dim components
  std::int32_t lastUse = 0;     // observation (from 0) that last used the entry
  std::int32_t dimension = 0;
  std::vector<double> derivatives;     // level N, parameter i at (N - 1) NPARM + i
  std::vector<std::int32_t> computed;  // 1 when the derivatives of level N are there
};

// The cache, sorted by key; at most `capacity` entries.
struct PositionBlockCache {
  int capacity = 200;
  std::vector<PositionCacheEntry> entries;

  int Count() const { return static_cast<int>(entries.size()); }
};

// A candidate parameter of "Advanced Fit (Add)": tried with its value (sign
// 1) or with the opposite value (sign 0).
struct AddCandidate {
  std::int32_t operatorIndex = 0;
  std::int32_t sign = 1;
};

struct PositionFitState {
  // Settings of the run.
  int task = kPositionStatistics;
  int polyadIndex = 0;  // a polyad number, or the number of polyads for all
  int dataType = kDataTransitions;
  int jMax = 10;
  double obsCalcFilter = 0.0;
  std::string additionalLabels;
  double separationTolerance = 0.0;
  double convergence = 1.0;
  int maxIterations = 3;
  int details = 0;
  int assignmentJumps = 0;

  // The project.
  PolyadList* polyads = nullptr;
  std::string projectPath;
  int operatorFieldLength = 6;
  int diagProgram = 0;  // the in-process solver; never the on-disk mode

  std::FILE* report = nullptr;  // the standard output when null
  std::string reportPath;

  // Parameters: the set read from the parameter file, the fitted
  // parameters' operator indices (fitted slot -> operator) and values.
  COperatorSet parameters;
  std::vector<std::int32_t> fitParameterIndex;
  std::vector<double> theta;
  std::vector<double> R;
  int nparm = 0;
  std::vector<double> savedValues;       // "Advanced Fit (Add)", "Advanced Fit (Scan)"
  std::vector<AddCandidate> candidates;  // "Advanced Fit (Add)"
  std::vector<ThirdValue> scanEntries;   // "Advanced Fit (Scan)": target values
  std::string parameterFilePath;         // the checked parameter file

  // Observations: the lines of `data` (its line array), then the observed
  // levels of its level array listed in `levelIndex`.
  CObservedData* data = nullptr;
  std::vector<std::int32_t> levelIndex;

  // Files the residual function writes, resolved before the run.
  std::string currentParPath;

  // Assignment jumps: for each polyad of the list (by position), the
  // eigenvectors of the pass before, to which the observations' level
  // numbers refer; null until a pass of the polyad has been followed (the
  // polyad's own eigenvector file is then the earlier one).
  std::vector<std::unique_ptr<CEigenVectorFile>> jumpReferences;

  // Run-time state of the residual function.
  CInterruptModal* progress = nullptr;  // the Fit Thread Manager of the run, or null
  // The report's pass lines name the manager's pass counter ("ITERATION=");
  // not in a series of regressions, whose report keeps its own form.
  bool passNumbersInReport = true;
  PositionBlockCache cache;
  double passSum = 0.0;  // S: squared residuals of the current pass
  // Set when the residual function had to cancel the run (a file it could
  // not write or read), with the reason.
  bool failed = false;
  std::string failure;

  // How the regressions of the run ended, for the caller's summary.
  int regressions = 0;             // regression runs made
  int passes = 0;                  // passes over the data, all runs
  std::int32_t lastErrorCode = 0;  // the library's last condition (SOLVARA_*), 0 none

  int LineCount() const { return data ? static_cast<int>(data->m_lines.size()) : 0; }
  int LevelCount() const { return static_cast<int>(levelIndex.size()); }
  int ObservationCount() const { return LineCount() + LevelCount(); }
};
