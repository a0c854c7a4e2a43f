// Coefficient tables: 6G symbols, K symbols, X and Y coefficients, in
// floating and exact form (the group selector chooses the mode). The byte
// after it chooses the table; an accepted table is also dumped, which
// evaluates every exact value. The header of the K, X and Y tables is also
// read alone, as the table commands read what a table there covers.
#include "arith/g6_table.h"
#include "arith/k_symbol_table.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "fuzz_support.h"
#include "operators/table_coverage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size) || size < 1) return 0;
  const int kind = data[0] & 3;
  const std::string path = fuzz::WriteInput(data + 1, size - 1, "input.tbl");
  const std::string dump = fuzz::ScratchDir() + "dump.dem";
  bool read = false;
  switch (kind) {
    case 0: {
      CG6SymbolTable table;
      if ((read = table.ReadFile(path) != 0)) table.Dump(dump);
      table.Free();
      break;
    }
    case 1: {
      KTableRequest coverage;
      ReadKTableCoverage(path, coverage);
      CKSymbolTable table;
      if ((read = table.ReadFile(path) != 0)) table.Dump(dump);
      table.Free();
      break;
    }
    case 2: {
      XTableRequest coverage;
      ReadXTableCoverage(path, coverage);
      CXCoeffTable table;
      if ((read = table.ReadFile(path) != 0)) table.WriteDump(dump);
      table.Free();
      break;
    }
    default: {
      YTableRequest coverage;
      ReadYTableCoverage(path, coverage);
      CYCoeffTable table;
      if ((read = table.ReadFile(path) != 0)) table.WriteDump(dump);
      table.Free();
      break;
    }
  }
  fuzz::Accepted(read);
  g_bRationalMode = 0;
  return 0;
}
