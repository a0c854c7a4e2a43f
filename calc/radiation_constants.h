// Constants of the line-intensity and Boltzmann-factor formulas.
#pragma once

// Second radiation constant hc/k in cm K.
inline constexpr double kSecondRadiationConstant = 1.438833;

// Factor that turns a squared transition moment (D^2) times the population
// and emission factors into a line intensity in cm/molecule.
inline constexpr double kLineIntensityFactor = 1.2486939304052975e-18;
