/*
 * Maps the builder's setting indices to value names and reads or writes strings under them in the
 * profile section. Indices 0 to 5 are developments, matching ParameterFileKind::settingIndex; 6 to
 * 8 are the other entries.
 */
#include "operators/build_parameters_settings.h"

#include "platform/profile.h"

const char* BuildParametersKeyName(int index) {
  switch (index) {
    case 0:
      return "Generator";
    case 1:
      return "Hamiltonian";
    case 2:
      return "Dipole Moment";
    case 3:
      return "Potential Surface";
    case 4:
      return "Basis Function";
    case 5:
      return "HyperFine parameters";
    case 6:
      return "Modele File";
    case 7:
      return "Use default";
    default:
      // Any index outside 0 to 7, kBuildSettingDefault (8) included, lands here.
      return "Default";
  }
}

std::string GetBuildParametersSetting(int index) {
  return AppProfile().GetString(kBuildParametersSection, BuildParametersKeyName(index));
}

void WriteBuildParametersSetting(int index, const std::string& value) {
  AppProfile().WriteString(kBuildParametersSection, BuildParametersKeyName(index), value);
}
