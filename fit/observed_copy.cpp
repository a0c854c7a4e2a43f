#include "fit/observed_copy.h"

#include <fstream>

#include "levels/observed_data.h"
#include "platform/archive.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"
#include "project/line_scan.h"

ObservedCopy WriteObservedCopy(const std::string& path, const std::string& copyPath, CObservedData& data,
                               int requiredFlags, std::size_t column, char flag,
                               const std::function<bool(const CIdentification&)>& marks) {
  ObservedCopy copy;
  std::ifstream in;
  if (!OpenTextFile(in, path)) return copy;
  copy.read = true;
  data.m_nLayout = 0;
  TextLines lines(in);
  std::string text, line;
  while (lines.Next(line)) {
    CIdentification record;
    // A line typed with tabs is marked, and written, with its fields at
    // their columns.
    if (marks && data.ParseExpLine(line, record, requiredFlags) == 1 && marks(record) &&
        record.m_strLine.size() > column) {
      line = record.m_strLine;
      line[column] = flag;
      ++copy.marked;
    }
    text += line;
    text += '\n';
  }
  copy.written = WriteFileAtomically(copyPath, text);
  return copy;
}
