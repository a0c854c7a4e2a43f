// parconv: carries the freedom flags and values of an old parameter file over
// to a new one. Every operator of the new file that has an equal operator in
// the old file takes that operator's flag and value; the new file is
// rewritten in place.
//
// Usage: parconv <old parameter file> <new parameter file>
// Exit code 0 on success, 1 on any failure.

#include <cstdio>
#include <exception>
#include <new>

#include "tools/partools/parlib/comparators.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/tables_dir.h"
#include "tools/partools/parlib/tenzor.h"
#include "tools/partools/parlib/tenzor_text.h"

namespace {

using namespace parlib;

int Usage() {
  std::printf("Function used 2 parameters: FilePARM(Old) and FilePARM(New)\n");
  return 1;
}

bool CarriesValues(const TENZOR& set) { return set.type == kHamiltonian || set.type == kTransitionIr; }

// Says why a file of another type is not converted.
int WrongType(const TENZOR& set, const char* path) {
  std::printf("The file %s holds a %s set; parconv converts HAMILTONIAN and TRANSITION_IR parameter files\n", path,
              set.header[0].c_str());
  return Usage();
}

int Run(int argc, char** argv) {
  if (argc != 3) return Usage();
  MakeTablesDir(TablesDir(), ProgramPath(argv[0]), false);
  if (!CanBeRewritten(argv[2])) return 1;

  TENZOR old_set, new_set;
  if (!ReadTenzorText(old_set, argv[1])) return 1;
  if (!CarriesValues(old_set)) return WrongType(old_set, argv[1]);
  if (!ReadTenzorText(new_set, argv[2])) return 1;
  if (!CarriesValues(new_set)) return WrongType(new_set, argv[2]);
  // Operators of different modes never match: their trees differ in shape.
  if (old_set.NumberVibrMods != new_set.NumberVibrMods) {
    std::printf("Error: the files %s and %s have different vibrational modes (%d and %d modes)\n", argv[1], argv[2],
                int(old_set.NumberVibrMods), int(new_set.NumberVibrMods));
    std::fflush(stdout);
    return EndAfterFailure(ToolFailure("different vibrational modes", true));
  }

  MatchOperators(old_set, new_set, -1, -1);
  for (int32_t i = 0; i < new_set.OperatorCount(); ++i) {
    int32_t k = OpCross(new_set.operators[i]);
    if (k == -1) continue;
    new_set.flags[i] = old_set.flags[k];
    new_set.values[i] = old_set.values[k];
  }
  new_set.path = argv[2];
  WriteTenzorText(new_set);
  FreeTenzor(old_set);
  FreeTenzor(new_set);
  std::printf("End of calculation\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool(Run, argc, argv); }
