// Vibrational-pattern and model files (".mod"): the reader of Model > Open
// Vibrational Pattern and the one of Tools > Build Parameters File, each
// followed by the pattern set up from the seven fields it read (the lists
// parsed, the group table of the named group loaded). An input counts as
// refused when either refuses it.
#include "fuzz_support.h"
#include "operators/model_file.h"
#include "operators/set_up_vibrational_pattern.h"

namespace {

bool SetUpPattern(const std::string& group, double minimum, double maximum, double separation,
                  const std::string& wavenumbers, const std::string& irreps, const std::string& weights) {
  GROUP_TABLE table;
  CVibrationalPattern pattern;
  std::vector<std::int32_t> nuclearWeights;
  const bool defined = SetUpVibrationalPattern(table, pattern, nuclearWeights, minimum, maximum, separation, group,
                                               wavenumbers, irreps, weights) != 0;
  if (table.Loaded > 0) FreeGroupTable(table);
  return defined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  const std::string path = fuzz::WriteInput(data, size, "input.mod");
  bool accepted = true;
  PatternFileFields fields;
  if (ReadPatternFile(path, fields))
    accepted = SetUpPattern(fields.group, fields.minimum, fields.maximum, fields.separation, fields.frequencies,
                            fields.representations, fields.weights);
  else
    accepted = false;
  ModelFileLine model;
  if (ReadModelFile(path, model))
    accepted = SetUpPattern(model.group, model.minWavenumber, model.maxWavenumber, model.separation, model.wavenumbers,
                            model.irreps, model.weights) &&
               accepted;
  else
    accepted = false;
  fuzz::Accepted(accepted);
  return 0;
}
