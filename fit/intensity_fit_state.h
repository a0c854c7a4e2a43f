// The state of one intensity fit: what its driver prepares on the
// user-interface thread and what its residual function then uses and
// changes on the worker thread while the driver waits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calc/matr_elm_file.h"
#include "calc/transition_moments.h"
#include "levels/level_label.h"
#include "levels/observed_data.h"
#include "operators/operator_set.h"
#include "project/transition.h"

class CInterruptModal;

// Tasks of the intensity fit (combo 1012).
enum IntensityFitTask : int {
  kIntensityStatistics = 0,  // "Statistical Estimates"
  kIntensitySimpleFit = 1,   // "Simple Fit"
  kIntensityDelete = 2,      // "Advanced Fit (Del)"
  kIntensitySign = 3,        // "Advanced Fit (Sign)"
};

// The derivative cache: the blocks of one pair of lower and upper blocks
// (the lines are sorted by block pair, so one entry serves their runs).
struct IntensityBlockCache {
  int capacity = 40;
  int count = 0;            // 0 empty, 1 filled
  LevelLabel lower, upper;  // P, J and C of the cached pair
  std::vector<MatrElmRecord> body;
  std::vector<MatrElmRefer> refer;
  std::vector<double> lowerVectors;  // NL eigenvalues, then NL eigenvectors
  std::vector<double> upperVectors;  // NU eigenvalues, then NU eigenvectors
  std::vector<double> moments;       // NU x NL intensities, then NU x NL weighted moments
  int NL = 0, NU = 0;
};

struct IntensityFitState {
  TransitionList* transitions = nullptr;  // with m_bInFit and their readers open
  int operatorFieldLength = 6;
  IntensityConditions conditions;  // temperature, partition function, nuclear weights
  std::FILE* report = nullptr;     // the standard output when null

  // The dipole parameters of the chosen transition and the fitted ones
  // (fitted slot -> operator).
  COperatorSet parameters;
  std::vector<std::int32_t> fitParameterIndex;

  // Observations: the lines of `data`, sorted by block pair.
  CObservedData* data = nullptr;

  // The working parameter file, resolved before the run; the working
  // transition-moment files are the names of the transitions' readers.
  std::string currentParPath;

  // Run-time state of the residual function.
  CInterruptModal* progress = nullptr;
  IntensityBlockCache cache;
  double passSum = 0.0;
  int passes = 0;  // passes over the data, all runs
  bool failed = false;
  std::string failure;

  int LineCount() const { return data ? static_cast<int>(data->m_lines.size()) : 0; }
};
