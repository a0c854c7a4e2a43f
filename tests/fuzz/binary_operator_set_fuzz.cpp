// Binary operator sets, as the block files and project files hold them:
// read from a stream and from an archive, then listed and compared, which
// walks every tree. An input counts as refused when either reader refuses
// it.
#include "fuzz_support.h"
#include "operators/binary_operator_set.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"

namespace {

void Exercise(COperatorSet& set) {
  (void)FormatOperators(set, kDefaultOperatorFieldLength);
  (void)CompareOperatorSets(set, set);
  COperatorSet copy;
  CopyOperatorSet(copy, set);
  set.MatchOperators(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size)) return 0;
  bool accepted = true;
  {
    COperatorSet set;
    Archive archive = Archive::ForLoading(data, size);
    if (ReadOperatorsArchive(archive, set))
      Exercise(set);
    else
      accepted = false;
  }
  const std::string path = fuzz::WriteInput(data, size, "input.bin");
  if (std::FILE* stream = std::fopen(path.c_str(), "rb")) {
    COperatorSet set;
    if (READ_OPERATORS_BINARY(stream, set))
      Exercise(set);
    else
      accepted = false;
    std::fclose(stream);
  }
  fuzz::Accepted(accepted);
  return 0;
}
