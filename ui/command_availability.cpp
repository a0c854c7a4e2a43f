#include "ui/command_availability.h"

#include <algorithm>

namespace {

// Each entry names the backend the command waits for (for instance
// "ID_FIT_POSITIONS,  // CPositFit"). Every command has its backend now.
const std::vector<int> kPending = {};

}  // namespace

bool CommandBackendAvailable(int commandId) {
  return std::find(kPending.begin(), kPending.end(), commandId) == kPending.end();
}

const std::vector<int>& PendingCommands() { return kPending; }
