# The bundled example's stated values, read by the scripts of examples/.
# Operator number (as in the parameter files) = value.

# Hamiltonian (Dyad.par): rotational constants of the ground state and the
# band centres of nu3 and nu6. Dipole moment (Ground_Dyad.par).
HAMILTONIAN_VALUES="1=3.28,2=0.66,14=1300.0,20=1161.0"
DIPOLE_VALUES="1=0.1,2=0.05"

# The observed lines (Ground_Dyad.exp) are the line predictions of these
# values with Gaussian noise of this standard deviation (cm-1) added to the
# positions and of this relative deviation to the intensities, drawn with
# this seed; each line's position and intensity weights are the same
# deviations.
LINE_NOISE=0.0005
INTENSITY_NOISE=0.02
LINE_NOISE_SEED=19

# The example's fit frees these Hamiltonian parameters, starting from these
# perturbed values, and should recover the stated ones.
FIT_START="1=3.27,2=0.665,14=1300.3,20=1160.8"
# The intensity fit frees the dipole-moment parameters, starting from these
# perturbed values, and should recover the stated ones.
INTENSITY_FIT_START="1=0.09,2=0.055"
