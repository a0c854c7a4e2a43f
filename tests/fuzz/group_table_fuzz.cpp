// Point-group tables ("Group<name>.tbl"), read under the name of the group
// the selector chooses.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t selector = size > 0 ? data[0] : 0;
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  const std::string name = fuzz::SelectedGroup(selector);
  fuzz::WriteInput(data, size, "Group" + name + ".tbl");
  GROUP_TABLE table;
  const bool loaded = LoadGroupTable(table, fuzz::ScratchDir(), name) != 0;
  fuzz::Accepted(loaded);
  if (loaded) FreeGroupTable(table);
  return 0;
}
