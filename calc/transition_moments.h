// The transition-moment builder: for every upper block (J, G) of a
// transition and every lower block that the dipole selection rules join to
// it, combines the eigenvectors of both polyads, the dipole matrix elements
// and the dipole parameters into the transition moments between all levels
// of the two blocks, and turns them into line intensities; writes them to
// the transition-moment file (*.tir). Given the observed lines (the
// intensity fit), it builds only the block pairs that hold observed lines
// and stores their calculated intensities in the lines.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "arith/group_table.h"
#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "levels/identification.h"
#include "operators/operator_set.h"

// What the intensities take from the document.
struct IntensityConditions {
  double temperature = 296.0;         // K (m_dTemperature)
  double partitionFunction = 1000.0;  // m_dPartitionFunction
  // Nuclear statistical weights by irrep index - 1 (m_nNuclearWeights).
  std::span<const std::int32_t> nuclearWeights;
};

// The lower irrep that the laboratory-fixed dipole joins to upper irrep G:
// the first irrep m whose product with G contains the dipole's irrep; 0 when
// there is none.
int DipoleLowerIrrep(const GROUP_TABLE& group, int G);
// Whether the laboratory-fixed dipole joins levels of irreps a and b: the
// product of a and b contains the dipole's irrep.
bool DipoleJoins(const GROUP_TABLE& group, int a, int b);

// Intensity factor of a line from a lower level of energy `lowerEnergy` and
// irrep weight `weight` to an upper level of energy `upperEnergy`:
// (1 - exp(-c2 nu / T)) exp(-c2 EL / T) g 1.2486939304052975e-18 nu / Q with
// nu = EU - EL, 0 when nu < 0. The intensity is this factor times the
// squared transition moment.
double LineIntensityFactor(double upperEnergy, double lowerEnergy, double weight, double temperature,
                           double partitionFunction);

// Builds the transition-moment file named by file.m_strFileName for upper
// polyad PU, J = firstJ .. upperJMax, and lower polyad PL, lower J from the
// first J of the lower eigenvector file (one below firstJ included) up to
// lowerJMax.
//   lower, upper  the polyads' eigenvector files, open, with their
//                 basis-function sets read (LoadEigenVectorOperators)
//   matrElm       the transition's matrix-element file, open, its parameter
//                 set read; its cross indices are set to the matching
//                 parameters of `parameters`
//   parameters    the dipole parameters with freedom flags and values; flags
//                 1, 2 and 3 contribute
//   observations  null, or the observed lines sorted by block (upper P, J,
//                 C, lower P, J, C); then only block pairs that hold lines
//                 are built, and each line of such a pair gets the
//                 calculated intensity of its levels (-1 when a level number
//                 exceeds its block)
// Each block holds the NU x NL intensities, then the NU x NL transition
// moments multiplied by the intensity factor. The file is written under a
// temporary name and renamed over the target only when complete. Returns 1,
// or 0 after a message (the previous file is then left as it was). `file` is
// closed first. The upper blocks are worked on by up to `threads` threads;
// the file does not depend on their number.
int BuildTransitionMomentFile(CEigenVectorFile& file, CEigenVectorFile& lower, CEigenVectorFile& upper,
                              CMatrElmFile& matrElm, COperatorSet& parameters, int PL, int PU, int firstJ,
                              int upperJMax, int lowerJMax, std::vector<CIdentification>* observations,
                              const IntensityConditions& conditions, int threads = 1);
