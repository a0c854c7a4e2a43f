#include "fit/observed_copy.h"

#include <cstdio>

#include "calc/block_file.h"
#include "levels/observed_data.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"
#include "project/line_scan.h"
#include "project/observed_line_columns.h"

ObservedCopy WriteObservedCopy(const std::string& path, const std::string& copyPath, CObservedData& data,
                               int requiredFlags, std::size_t column, char flag,
                               const std::function<bool(const CIdentification&)>& marks) {
  ObservedCopy copy;
  TextFile in;
  if (!OpenTextFile(in, path)) return copy;
  copy.read = true;
  data.m_nLayout = 0;
  std::string temporary;
  std::FILE* out = blockfile::CreateTemporaryBeside(copyPath, temporary);
  if (out == nullptr) return copy;
  // Written line by line: lines that are not text, or longer than any
  // observed line, are copied as they stand, whole.
  TextLines lines(in.Stream(), kLongestObservedLine);
  bool written = true;
  for (std::string line; written && lines.Next(line);) {
    CIdentification record;
    // A line typed with tabs is marked, and written, with its fields at
    // their columns.
    if (marks && lines.Damage().empty() && data.ParseExpLine(line, record, requiredFlags) == 1 && marks(record) &&
        record.m_strLine.size() > column) {
      std::string marked = record.m_strLine;
      marked[column] = flag;
      ++copy.marked;
      written = std::fwrite(marked.data(), 1, marked.size(), out) == marked.size();
    } else {
      written = lines.CopyLine(line, out);
    }
    written = written && std::fputc('\n', out) != EOF;
  }
  // A copy of a part of the file is none.
  copy.read = !ReadFailed(in, path);
  if (!written || !copy.read) {
    blockfile::DiscardTemporary(out, temporary);
    return copy;
  }
  copy.written = blockfile::CommitTemporary(out, temporary, copyPath);
  return copy;
}
