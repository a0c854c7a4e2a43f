#include "ui/command_availability.h"

#include <algorithm>

#include "ui/command_ids.h"

namespace {

// Each entry names the backend the command waits for.
const std::vector<int> kPending = {
    ID_CALCULUS_COMBINATIONAL_DIFFERENCES,  // CCombinationalDifferences
    ID_FIT_INTENSITIES,                     // CIntensityFit
};

}  // namespace

bool CommandBackendAvailable(int commandId) {
  return std::find(kPending.begin(), kPending.end(), commandId) == kPending.end();
}

const std::vector<int>& PendingCommands() { return kPending; }
