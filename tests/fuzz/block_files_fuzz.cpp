// Block files: eigenvectors (".egn"), transition moments (".tir") and matrix
// elements (".mte"), read through the listings of Tools > Rewrite binary in
// ASCII, which load every block and operator set. The first byte chooses
// the kind.
#include "calc/binary_to_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::SetUpProgramState();
  static std::FILE* const sink = std::fopen("/dev/null", "w");
  const int kind = data[0] % 3;
  const std::string path = fuzz::WriteInput(data + 1, size - 1,
                                            kind == 0   ? "input.egn"
                                            : kind == 1 ? "input.tir"
                                                        : "input.mte");
  if (kind == 0) {
    WriteEigenVectorListing(path, sink);
  } else if (kind == 1) {
    WriteTransitionMomentListing(path, sink);
  } else {
    CBinaryToASCII listing;
    listing.m_strBinaryPath = path;
    listing.m_nFileKind = (data[0] & 8) != 0 ? 4 : 1;
    listing.m_nJUpMax = 200;
    listing.WriteToFile(fuzz::ScratchDir() + "listing.txt");
  }
  return 0;
}
