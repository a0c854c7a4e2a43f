#include "operators/model_file.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "operators/text_scan.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/regular_file.h"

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

int ReadModelFile(const std::string& path, ModelFileLine& model) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
    return 0;
  }
  const std::vector<std::string> lines =
      textscan::SplitLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (lines.empty() || !ParseModelLine(std::string(lines.front().c_str()), model)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_WRONG_FILE_FORMAT, path.c_str());
    return 0;
  }
  return 1;
}

int ReadPatternFile(const std::string& path, ModelFileLine& fields) {
  std::FILE* file = OpenRegularFileStream(path);
  if (file == nullptr) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
    return 0;
  }
  char line[256] = {};
  const bool read = std::fgets(line, 255, file) != nullptr || std::feof(file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (!read || failed) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_READ_FILE, path.c_str());
    return 0;
  }
  char group[256], frequencies[256], representations[256], weights[256];
  double minimum = 0, maximum = 0, separation = 0;
  if (std::sscanf(line, "%255s%lf%lf%lf%255s%255s%255s", group, &minimum, &maximum, &separation, frequencies,
                  representations, weights) < 7) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_WRONG_FILE_FORMAT, path.c_str());
    return 0;
  }
  fields = ModelFileLine{group, minimum, maximum, separation, frequencies, representations, weights};
  return 1;
}
