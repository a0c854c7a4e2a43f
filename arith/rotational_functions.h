// Symmetrised rotational functions of the symmetric-top groups: the
// coefficient with which |J, k> enters component `component` (0-based) of
// the rotational function of irrep `irrep` (0-based) of the current group,
// and whether it is imaginary. The group table installs them as its
// orientation routines: RotationalSymmetrization for C3v (and the linear
// rotor A1g), RotationalSymmetrizationC2v for C2v.
//
// The functions are of the real type: the coefficients of k and -k are
// c(-k) = (-1)^k conj(c(k)), with magnitude 1 for k = 0 and 1/sqrt2
// otherwise.
//
// C3v: |k| = 0 mod 3 goes to the one-dimensional irreps, the other |k| to E;
// C2v: even |k| to A1 and A2, odd |k| to B1 and B2, so that every |J, k>
// has its function (irreps in the order A1 A2 B1 B2, Parity 0 1 0 1).
#pragma once

#include "arith/represent_double.h"

// 1 when |J, k> enters the component, with the coefficient in `value` and
// the imaginary flag; 0 otherwise (and whenever kabs != |k|). The irrep's
// dimension and Parity come from the current group table.
int RotationalSymmetrization(int J, int k, int kabs, int irrep, int component, double* value, int* imaginary);
int ExactRotationalSymmetrization(int J, int k, int kabs, int irrep, int component, CRepresentDouble* value,
                                  int* imaginary);

int RotationalSymmetrizationC2v(int J, int k, int kabs, int irrep, int component, double* value, int* imaginary);
int ExactRotationalSymmetrizationC2v(int J, int k, int kabs, int irrep, int component, CRepresentDouble* value,
                                     int* imaginary);
