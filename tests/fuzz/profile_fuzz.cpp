// The profile ("PELK.ini"), read as the desktop program reads it, then the
// settings that the program takes from it without a window: the recent-file
// list, the remembered choices of Tools > Build Parameters File and of the
// commutators, and numbers read with GetInt.
#include "fuzz_support.h"
#include "operators/build_parameters_file.h"
#include "operators/commutators_command.h"
#include "ui/recent_file_list.h"
#include "ui/settings_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  const std::string path = fuzz::WriteInput(data, size, "PELK.ini");
  auto profile = std::make_shared<SettingsProfile>(QString::fromStdString(path));
  const auto previous = SetAppProfile(profile);
  {
    RecentFileList recent(*profile);
    CBuildParametersFile build;
    CCommutators commutators;
    (void)AppProfile().GetInt("Position Fit", "JMAX", 0);
    (void)AppProfile().GetInt("Intensity Fit", "JMAX", 0);
    (void)recent.First();
  }
  SetAppProfile(previous);
  // A profile is never refused: what cannot be read is left at its default.
  fuzz::Accepted(true);
  return 0;
}
