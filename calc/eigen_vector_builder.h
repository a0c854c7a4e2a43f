// The eigenvector builder: assembles every Hamiltonian block (J, irrep G) of
// one polyad from its matrix-element file and the values of its parameters,
// diagonalises it and writes the eigenvector file (*.egn). In the mode
// "WITHOUT (ON DISK)" it writes each assembled block as a block-matrix file
// for the console eigen-solver instead. Given a level list (the position
// fit), it builds only the blocks that hold listed levels and stores their
// calculated energies in the list.
#pragma once

#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "operators/operator_set.h"
#include "levels/level.h"
#include "levels/observed_data.h"

// Diagonalisation choices of the Options dialog (the document's
// m_nDiagProgram). Every choice but kDiagOnDisk runs the in-process solver.
enum DiagonalisationProgram : int {
  kDiagZelto = 0,   // "ZELTO"
  kDiagMkl = 1,     // "MKL"
  kDiagOnDisk = 2,  // "WITHOUT (ON DISK)"
  kDiagOldx32 = 3,  // "OLDx32"
};

// Results of BuildEigenVectorFile.
enum EigenVectorBuildResult : int {
  kEigenBuildCancelled = 0,   // on-disk mode: no project path, or the directory question refused
  kEigenBuildComplete = 1,    // the eigenvector file is complete
  kEigenBuildIncomplete = 2,  // a failure (after its message), or the on-disk mode ran to its end
};

// What the builder takes from the document.
struct EigenVectorBuildOptions {
  int diagProgram = kDiagZelto;  // m_nDiagProgram
  // The document's project file. Block-matrix files go into its directory.
  std::string projectPath;
};

// Sum of squares of a packed block at or below which the block counts as
// zero: eigenvalues 0 and unit eigenvectors, without the solver.
inline constexpr double kZeroBlockThreshold = 1e-10;

// Builds the eigenvector file named by file.m_strFileName for polyad P,
// J = firstJ .. lastJ and every irrep of the current point group.
//   matrElm      the polyad's matrix-element file, open, its parameter set
//                read; its operators' cross indices are set to the matching
//                parameters of `parameters` (or -1)
//   parameters   the Hamiltonian parameters with freedom flags and values;
//                only flags 1 and 2 enter the blocks
//   levels       fit mode: `levelCount` levels (in any order) whose calculated
//                energies are filled, or null
//   levelLabels  fit mode: receives one record (label, 0, N) per level of
//                every block built, or null
// The file is written under a temporary name and renamed over the target
// only when complete (header field 7: 1, or 0 in fit mode; completion 1, or
// 2 in fit mode), so a failure leaves the previous file as it was. The
// on-disk mode does not touch the eigenvector file. `file` is closed first.
int BuildEigenVectorFile(const EigenVectorBuildOptions& options, CEigenVectorFile& file, CMatrElmFile& matrElm,
                         COperatorSet& parameters, int P, int firstJ, int lastJ, LEVEL* levels = nullptr,
                         int levelCount = 0, std::vector<FitLevelRecord>* levelLabels = nullptr);
