// Vibrational-pattern and model files (".mod"): the reader of Model > Open
// Vibrational Pattern and the one of Tools > Build Parameters File, each
// followed by the pattern set up from the seven fields it read (the lists
// parsed, the group table of the named group loaded). An input counts as
// refused when either refuses it.
#include "fuzz_support.h"
#include "operators/model_file.h"
#include "operators/set_up_vibrational_pattern.h"

namespace {

bool SetUpPattern(const ModelFileLine& fields) {
  GROUP_TABLE table;
  CVibrationalPattern pattern;
  std::vector<std::int32_t> nuclearWeights;
  const bool defined =
      SetUpVibrationalPattern(table, pattern, nuclearWeights, fields.minWavenumber, fields.maxWavenumber,
                              fields.separation, fields.group, fields.wavenumbers, fields.irreps, fields.weights) != 0;
  if (table.Loaded > 0) FreeGroupTable(table);
  return defined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  const std::string path = fuzz::WriteInput(data, size, "input.mod");
  ModelFileLine pattern, model;
  const bool patternRead = ReadPatternFile(path, pattern) && SetUpPattern(pattern);
  const bool modelRead = ReadModelFile(path, model) && SetUpPattern(model);
  fuzz::Accepted(patternRead && modelRead);
  return 0;
}
