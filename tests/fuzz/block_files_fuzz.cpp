// Block files: eigenvectors (".egn"), transition moments (".tir") and matrix
// elements (".mte"), read through the listings of Tools > Rewrite binary in
// ASCII, which load every block and operator set. The byte after the group
// selector chooses the kind.
#include "calc/binary_to_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::SetUpProgramState(data, size) || size < 1) return 0;
  static std::FILE* const sink = std::fopen("/dev/null", "w");
  const int kind = data[0] % 3;
  const std::string path = fuzz::WriteInput(data + 1, size - 1,
                                            kind == 0   ? "input.egn"
                                            : kind == 1 ? "input.tir"
                                                        : "input.mte");
  int listed = 0;
  if (kind == 0) {
    listed = WriteEigenVectorListing(path, sink);
  } else if (kind == 1) {
    listed = WriteTransitionMomentListing(path, sink);
  } else {
    CBinaryToASCII listing;
    listing.m_strBinaryPath = path;
    listing.m_nFileKind = (data[0] & 8) != 0 ? 4 : 1;
    listing.m_nJUpMax = 200;
    listed = listing.WriteToFile(fuzz::ScratchDir() + "listing.txt");
  }
  fuzz::Accepted(listed != 0);
  return 0;
}
