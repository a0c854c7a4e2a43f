/*
 * Fills the two process-wide phase tables from parameter files in the tables directory.
 * LoadPhaseFile keeps a file only when it is a one-mode phase table and empties the set otherwise.
 * LoadPhaseTables frees both tables before choosing files by group name.
 */
#include "operators/phase_file.h"

#include "arith/app_globals.h"
#include "operators/parameter_file.h"
#include "platform/messages.h"

COperatorSet g_FirstPhaseTable;
COperatorSet g_SecondPhaseTable;

namespace {

constexpr int kErrorPhaseFile = 8;  // "Incorrect Vibr Phase file %s\n"

void Empty(COperatorSet& set) {
  FreeOperatorSet(set);
  // Resetting after the free leaves the set zeroed, which the reader needs before the next load.
  set = COperatorSet{};
}

}  // namespace

int LoadPhaseFile(COperatorSet& set, const std::string& /*directory*/, const std::string& name) {
  const std::string path = g_TablesDir + name;
  if (!ReadParameterFile(set, path)) {
    Empty(set);
    return 0;
  }
  if (set.type != kFunction || set.phase != 1 || set.leafSize != 8 || set.NumberVibrMods != 1) {
    ReportError(kErrorPhaseFile, path);
    Empty(set);
    return 0;
  }
  return 1;
}

int LoadPhaseTables(const std::string& groupName) {
  FreePhaseTables();
  int ok = 1;
  if (groupName == "Td") {
    ok = LoadPhaseFile(g_FirstPhaseTable, g_TablesDir, "qrv_e.pha") &&
         LoadPhaseFile(g_SecondPhaseTable, g_TablesDir, "qrv_f2.pha");
  } else if (groupName == "C3v") {
    ok = LoadPhaseFile(g_FirstPhaseTable, g_TablesDir, "c3v_e.pha");
  }
  if (!ok) FreePhaseTables();
  return ok;
}

void FreePhaseTables() {
  Empty(g_FirstPhaseTable);
  Empty(g_SecondPhaseTable);
}
