/*
 * Names and writes a block's matrix file "P%dJ%dG%d.bak": two int32 copies of the order, then the
 * lower triangle column by column as doubles, written beside the target and renamed over it.
 */
#include "calc/block_matrix_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "calc/block_file.h"
#include "platform/messages.h"

std::string BlockMatrixFileName(int P, int J, int G) { return FormatString("P%dJ%dG%d.bak", P, J, G); }

// 8 header bytes plus N(N+1)/2 doubles of 8 bytes; N = 3 gives 8 + 48 = 56, and an order of 0 or
// less gives 0, like the empty file written then.
long long BlockMatrixFileSize(long long order) { return order > 0 ? 8 + 4 * order * (order + 1) : 0; }

bool WriteBlockMatrixFile(const std::string& path, int order, std::span<const double> packedLower) {
  const std::size_t n = order > 0 ? static_cast<std::size_t>(order) : 0;
  if (packedLower.size() < n * (n + 1) / 2) {
    ReportError(14, FormatString("%s (block of order %d)", path.c_str(), order));
    return false;
  }
  std::string temporary;
  std::FILE* stream = blockfile::CreateTemporaryBeside(path, temporary);
  if (stream == nullptr) {
    blockfile::ShowWriteFailure(path, errno);
    return false;
  }
  bool ok = true;
  if (n > 0) {
    const std::int32_t header[2] = {order, order};
    ok = std::fwrite(header, sizeof header, 1, stream) == 1;
    std::vector<double> run(n);
    for (std::size_t i = 0; i < n && ok; ++i) {
      // Column i of the lower triangle: elements (j, i), j = i .. N-1.
      for (std::size_t j = i; j < n; ++j) run[j - i] = packedLower[j * (j + 1) / 2 + i];
      ok = std::fwrite(run.data(), sizeof(double), n - i, stream) == n - i;
    }
  }
  if (!ok || !blockfile::CommitTemporary(stream, temporary, path)) {
    // errno is read before DiscardTemporary can change it.
    const int cause = errno;
    blockfile::DiscardTemporary(stream, temporary);
    blockfile::ShowWriteFailure(path, cause);
    return false;
  }
  return true;
}
