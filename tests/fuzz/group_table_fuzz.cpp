// Point-group tables ("Group<name>.tbl").
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SetUpProgramState();
  fuzz::WriteInput(data, size, "GroupTd.tbl");
  GROUP_TABLE table;
  if (LoadGroupTable(table, fuzz::ScratchDir(), "Td")) FreeGroupTable(table);
  return 0;
}
