// The remembered entries of the parameter-file builder: the profile section
// "Build Parameters File" and the names of its values.
#pragma once

#include <string>

inline constexpr const char* kBuildParametersSection = "Build Parameters File";

// The value name of an index: 0 "Generator", 1 "Hamiltonian", 2 "Dipole
// Moment", 3 "Potential Surface", 4 "Basis Function", 5 "HyperFine
// parameters", 6 "Modele File", 7 "Use default", any other "Default".
const char* BuildParametersKeyName(int index);

// The application profile's string under BuildParametersKeyName(index) in
// the section; "" when absent.
std::string GetBuildParametersSetting(int index);
// Writes the string under BuildParametersKeyName(index) in the section.
void WriteBuildParametersSetting(int index, const std::string& value);

// Indices of the values that are not developments.
enum BuildParametersSettingIndex : int {
  kBuildSettingModelFile = 6,
  kBuildSettingUseDefault = 7,
  kBuildSettingDefault = 8,
};
