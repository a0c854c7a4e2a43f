#include "fit/observed_copy.h"

#include <fstream>

#include "levels/observed_data.h"
#include "platform/archive.h"
#include "platform/messages.h"

ObservedCopy WriteObservedCopy(const std::string& path, const std::string& copyPath, CObservedData& data,
                               int requiredFlags, std::size_t column, char flag,
                               const std::function<bool(const CIdentification&)>& marks) {
  ObservedCopy copy;
  std::ifstream in(path, std::ios::binary);
  if (!in) return copy;
  copy.read = true;
  data.m_nLayout = 0;
  // The lines were reported when the fit read the file; the copy only
  // matches them.
  ScopedMessageCapture quiet;
  std::string text, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    CIdentification record;
    if (marks && data.ParseExpLine(line, record, requiredFlags) == 1 && marks(record) && line.size() > column) {
      line[column] = flag;
      ++copy.marked;
    }
    text += line;
    text += '\n';
  }
  copy.written = WriteFileAtomically(copyPath, text);
  return copy;
}
