#include "operators/model_file.h"

#include <cctype>
#include <cstddef>

#include "operators/text_scan.h"
#include "platform/messages.h"
#include "platform/text_lines.h"

namespace {

// "%s": skips white space, reads a run of other characters.
bool ScanWord(const char*& cursor, std::string& word) {
  const char* p = cursor;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (p == start) return false;
  word.assign(start, p);
  cursor = p;
  return true;
}

}  // namespace

bool ParseModelLine(const std::string& line, ModelFileLine& model) {
  const char* p = line.c_str();
  ModelFileLine read;
  if (!ScanWord(p, read.group) || !textscan::ScanDouble(p, read.minWavenumber) ||
      !textscan::ScanDouble(p, read.maxWavenumber) || !textscan::ScanDouble(p, read.separation) ||
      !ScanWord(p, read.wavenumbers) || !ScanWord(p, read.irreps) || !ScanWord(p, read.weights))
    return false;
  model = std::move(read);
  return true;
}

namespace {

// The longest line of a vibrational-pattern file: more than the widest the
// pattern dialog writes (three lists of at most 255 characters, the group
// and three numbers).
constexpr std::size_t kLongestPatternLine = 1024;

// Reads the first line of the pattern file `path` into `line`. 1, or 0 after
// "Not able to open the file '%s'" or "The file '<path>' cannot be read to
// its end: <why>." (TextFile::ReadErrorText), or after saying that the line
// is not text or too long, or that the file is no text file.
int ReadFirstLine(const std::string& path, std::string& line) {
  line.clear();
  TextFile file;
  if (!file.Open(path)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
    return 0;
  }
  TextLines lines(file.Stream(), kLongestPatternLine);
  const bool read = lines.Next(line);
  if (file.ReadError() != 0) {
    ShowText(file.ReadErrorText(path), MB_OK | MB_ICONHAND);
    return 0;
  }
  if (!read || lines.Damage().empty()) return 1;
  const std::string damage = lines.Damage();
  for (std::string rest; lines.NoTextAtAll() && lines.Next(rest);) {
  }
  ShowText(lines.NoTextAtAll() ? NotATextFileText(path)
                               : FormatString("Wrong format for the file '%s': %s.", path.c_str(), damage.c_str()),
           MB_OK | MB_ICONHAND);
  return 0;
}

}  // namespace

int ReadModelFile(const std::string& path, ModelFileLine& model) {
  std::string line;
  if (!ReadFirstLine(path, line)) return 0;
  if (!ParseModelLine(line, model)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_WRONG_FILE_FORMAT, path.c_str());
    return 0;
  }
  return 1;
}

int ReadPatternFile(const std::string& path, ModelFileLine& fields) {
  std::string line;
  if (!ReadFirstLine(path, line)) return 0;
  if (!ParseModelLine(line, fields)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_WRONG_FILE_FORMAT, path.c_str());
    return 0;
  }
  return 1;
}
