#include "ui/command_availability.h"

#include <algorithm>

#include "ui/command_ids.h"

namespace {

// Each entry names the backend the command waits for.
const std::vector<int> kPending = {
    ID_CALCULUS_PARAMETERS,                 // CPELKDoc::BuildParameters
    ID_CALCULUS_BUILD,                      // the five calculation steps of the document
    ID_CALCULUS_REBUILD,                    // the five calculation steps of the document
    ID_CALCULUS_EIGENVECTORS,               // CPELKDoc::BuildEigenVectors
    ID_CALCULUS_PREDICTIONS,                // CPELKDoc::WritePredictions
    ID_CALCULUS_PARTITION_FUNCTION,         // CalcPartitionFunction
    ID_CALCULUS_LEVEL_INFO,                 // LoadObservedData and the level information texts
    ID_CALCULUS_COMBINATIONAL_DIFFERENCES,  // CCombinationalDifferences
    ID_FIT_POSITIONS,                       // CPositFit
    ID_FIT_INTENSITIES,                     // CIntensityFit
    ID_FIT_STATISTICS,                      // ParameterErrors
    ID_TOOLS_REWRITE_BINARY,                // CBinaryToASCII
    ID_TOOLS_BUILD_PARAMETERS,              // CBuildParametersFile
    ID_TOOLS_COPY_PARAMETERS,               // CopyParameters
    ID_TOOLS_FREE_PARAMETERS,               // FreeParameters
    ID_TOOLS_COMMUTATORS,                   // CCommutators
};

}  // namespace

bool CommandBackendAvailable(int commandId) {
  return std::find(kPending.begin(), kPending.end(), commandId) == kPending.end();
}

const std::vector<int>& PendingCommands() { return kPending; }
