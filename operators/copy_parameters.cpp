/*
 * Reads two parameter files into operator sets, carries freedom flags and values from the source
 * set to the destination set by one of two methods, and writes the destination set to a backup
 * path beside the destination file, which itself is left as it was. Both methods link the two sets
 * through each operator's cross index, where a negative value means "unmatched". For that reason
 * every cross is reset to -1 before matching. The effective method lets
 * COperatorSet::MatchOperators fill the crosses. The full method fills them itself by comparing
 * every pair of operators through a ComparisonPair, then sums signed values into the destination.
 */
#include "operators/copy_parameters.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "operators/operator_orderings.h"
#include "operators/operator_set.h"
#include "operators/parameter_file.h"
#include "platform/archive.h"
#include "platform/backup_copy.h"
#include "platform/messages.h"

namespace {

// Error number given to ReportError when the output file cannot be written.
constexpr int kErrorOpenFile = 7;  // "Can't open file %s\n"

bool ReadValues(COperatorSet& set, const std::string& path) {
  if (!ReadParameterFile(set, path)) return false;
  // A set of type kFunction, or one the reader accepted but that holds no values, is rejected
  // here, so a caller needs only the one boolean check.
  if (set.type == kFunction || !set.HasValues()) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_WRONG_FILE_FORMAT, path.c_str());
    return false;
  }
  return true;
}

// Each destination operator with a non-negative cross takes the flag and value of the source
// operator at that index, and the count of such operators is returned. For example, destination
// crosses {2, -1, 0} copy source[2] into destination[0] and source[0] into destination[2], and the
// call returns 2. The crosses must already be valid source indices.
int CopyEffective(const COperatorSet& source, COperatorSet& destination) {
  int carried = 0;
  for (size_t j = 0; j < destination.pTensors.size(); ++j) {
    const int i = destination.pTensors[j].cross;
    if (i < 0) continue;
    destination.pFreedom[j] = source.pFreedom[static_cast<size_t>(i)];
    destination.pValues[j] = source.pValues[static_cast<size_t>(i)];
    ++carried;
  }
  return carried;
}

// False when the user cancels or the trees cannot be compared.
bool CopyFull(COperatorSet& source, COperatorSet& destination) {
  // Destination values start at zero so that the += below accumulates from nothing, and
  // destination operators no source operator matches end at 0.
  std::fill(destination.pValues.begin(), destination.pValues.end(), 0.0);
  ComparisonPair pair(source, destination);
  std::vector<bool> transposed(source.pTensors.size(), false);
  bool warn = true;
  for (size_t i = 0; i < source.pTensors.size(); ++i) {
    TensorOperator& a = source.pTensors[i];
    for (size_t j = 0; j < destination.pTensors.size(); ++j)
      if (pair.CompareOperatorsForMatch(a, destination.pTensors[j]) == 0) {
        a.cross = static_cast<std::int32_t>(j);
        destination.pTensors[j].cross = static_cast<std::int32_t>(i);
        transposed[i] = pair.TransposedMatch();
        break;
      }
    // A corrupt comparison stops the copy at once, before any value is written.
    if (pair.Corrupted()) return false;
    // A warning is shown only for an unmatched source operator, and only while warnings have not
    // been suppressed.
    if (a.cross >= 0 || !warn) continue;
    const int answer = ShowText(FormatString("Source parameter %d not found in Destination! Suppress further warning?",
                                             static_cast<int>(i + 1)),
                                MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    // Cancel abandons the copy, Yes silences later warnings, and No keeps warning.
    if (answer == IDCANCEL) return false;
    if (answer == IDYES) warn = false;
  }
  for (size_t i = 0; i < source.pTensors.size(); ++i) {
    const TensorOperator& a = source.pTensors[i];
    if (a.cross < 0) continue;
    const size_t j = static_cast<size_t>(a.cross);
    destination.pFreedom[j] = source.pFreedom[i];
    // The value is negated only for a transposed match whose vMinus differs from its parity.
    const bool subtract = transposed[i] && a.vMinus() != a.parity();
    destination.pValues[j] += subtract ? -source.pValues[i] : source.pValues[i];
  }
  return true;
}

}  // namespace

// Stale crosses from an earlier match are cleared first, because CopyEffective treats any
// non-negative cross as a match. A zero result from MatchOperators is reported as -1.
int CarryParameterValues(COperatorSet& source, COperatorSet& destination) {
  for (TensorOperator& op : source.pTensors) op.cross = -1;
  for (TensorOperator& op : destination.pTensors) op.cross = -1;
  if (source.MatchOperators(destination) == 0) return -1;
  return CopyEffective(source, destination);
}

std::optional<CopyMethod> AskCopyMethod() {
  switch (ShowText(kCopyMethodQuestion, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      return CopyMethod::kEffective;
    case IDNO:
      return CopyMethod::kFull;
    default:
      return std::nullopt;
  }
}

std::string CopiedParametersPath(const std::string& destination) { return UnusedBackupPath(destination); }

int CopyParameters(const std::string& sourcePath, const std::string& destinationPath, CopyMethod method) {
  COperatorSet source, destination;
  // When the source cannot be read, the destination is not read at all.
  if (!ReadValues(source, sourcePath) || !ReadValues(destination, destinationPath)) return 0;
  if (method == CopyMethod::kEffective) {
    if (CarryParameterValues(source, destination) < 0) return 0;
  } else {
    // CopyFull only writes crosses on a match, so both sets are cleared here first.
    for (TensorOperator& op : source.pTensors) op.cross = -1;
    for (TensorOperator& op : destination.pTensors) op.cross = -1;
    if (!CopyFull(source, destination)) return 0;
  }

  // The output goes to a fresh backup name, and the destination file itself is never overwritten.
  destination.path = CopiedParametersPath(destinationPath);
  const std::string text = FormatParameterFile(destination, kDefaultOperatorFieldLength);
  if (!WriteFileAtomically(destination.path, text)) {
    ReportError(kErrorOpenFile, destination.path);
    return 0;
  }
  ShowText(
      FormatString("Parameters values from file %s copied in file %s", sourcePath.c_str(), destination.path.c_str()),
      MB_OK | MB_ICONINFORMATION);
  return 1;
}
