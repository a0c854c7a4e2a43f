# The bundled example's stated values, read by the scripts of examples/.
# Operator number (as in the parameter files) = value.

# Hamiltonian (Dyad.par): rotational constants of the ground state and the
# band centres of nu3 and nu6. Dipole moment (Ground_Dyad.par).
HAMILTONIAN_VALUES="1=3.28,2=0.66,14=1300.0,20=1161.0"
DIPOLE_VALUES="1=0.1,2=0.05"

# The observed lines (Ground_Dyad.exp) are the line predictions of these
# values with Gaussian noise of this standard deviation (cm-1) added, drawn
# with this seed; each line's position weight is the same deviation.
LINE_NOISE=0.0005
LINE_NOISE_SEED=19

# The example's fit frees these Hamiltonian parameters, starting from these
# perturbed values, and should recover the stated ones.
FIT_START="1=3.27,2=0.665,14=1300.3,20=1160.8"
