#include "operators/free_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include "arith/group_table.h"
#include "operators/operator_set.h"
#include "operators/parameter_file.h"
#include "operators/text_scan.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/text_lines.h"

namespace {

constexpr int kErrorLineFormat = 22;  // "Wrong format. Line: '%s'\n"
constexpr int kFlagToFree = 5;
constexpr int kFreedFlag = 2;
constexpr int kNegativeFrom = 16000;

// A line's text and its line end as the file has it ("\n", "\r\n", "\r"
// or none).
struct RawLine {
  std::string text;
  std::string end;
};

// The lines of the file at `path`, read as every reader of a user's text
// file reads them (TextLines), and whether it began with a byte-order mark.
// False after a message: the file cannot be opened or read to its end, or
// a line is no line of a parameter file (changed since it was read as one).
bool ReadRawLines(const std::string& path, std::vector<RawLine>& lines, bool& byteOrderMark) {
  TextFile file;
  if (!file.Open(path)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
    return false;
  }
  TextLines reader(file.Stream(), kLongestParameterLine);
  for (std::string line; reader.Next(line);) {
    if (!reader.Damage().empty()) {
      ShowText(FormatString("Wrong format in the parameter file '%s', line %d: %s.", path.c_str(), reader.Number(),
                            reader.Damage().c_str()),
               MB_OK | MB_ICONHAND);
      return false;
    }
    lines.push_back({line, reader.LineEnd()});
  }
  if (file.ReadError() != 0) {
    ShowText(file.ReadErrorText(path), MB_OK | MB_ICONHAND);
    return false;
  }
  byteOrderMark = reader.ByteOrderMark();
  return true;
}

// Where the freedom flag and value of an operator line begin: behind the
// irrep of the operator and its leaf powers, found as the reader finds them
// (so that any operator-number width and irrep-name width is right).
// npos when the line does not have that layout.
size_t ValuesColumn(const std::string& line, const COperatorSet& set) {
  const bool wordLeaves = set.type == kFunction || set.type == kPotential;
  size_t at = std::string::npos;
  if (wordLeaves) {
    at = line.find(" V(");
  } else {
    at = std::min(line.find(" V+("), line.find(" V-("));
  }
  if (at == std::string::npos) return std::string::npos;
  const size_t close = line.find(')', at);
  if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != ' ') return std::string::npos;
  const char* p = line.c_str() + close + 2;
  const int width = g_pCurrentGroup != nullptr ? g_pCurrentGroup->LengthReprName : 0;
  int irrep = 0;
  if (!FindIrrepByName(p, width, &irrep)) return std::string::npos;
  const size_t modes = static_cast<size_t>(std::max(set.NumberVibrMods, 0));
  const size_t skip = wordLeaves ? modes + 1 : 2 * modes + 2;
  if (strnlen(p, skip) < skip) return std::string::npos;
  return static_cast<size_t>(p - line.c_str()) + skip;
}

int FormatFailure(const std::string& path) {
  ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_WRONG_FILE_FORMAT, path.c_str());
  return 0;
}

}  // namespace

RandomSource TimeSeededRandomSource() {
  auto engine = std::make_shared<std::mt19937>(static_cast<unsigned>(std::time(nullptr)));
  return [engine]() { return std::uniform_int_distribution<int>(0, 32767)(*engine); };
}

double FreedParameterValue(int J, int power, int random) {
  double value = 0.01;
  if (J > 0) value = 0.01 * std::pow(10.0, -2.0 * J);
  if (power != 0) value *= std::pow(10.0, 2.0 - power);
  return random >= kNegativeFrom ? -value : value;
}

int FreeParameters(const std::string& path, const RandomSource& randomSource) {
  const RandomSource random = randomSource ? randomSource : TimeSeededRandomSource();
  COperatorSet set;
  if (!ReadParameterFile(set, path)) return 0;
  std::vector<RawLine> lines;
  bool byteOrderMark = false;
  if (!ReadRawLines(path, lines, byteOrderMark)) return 0;
  auto isComment = [](const RawLine& line) { return !line.text.empty() && line.text[0] == '#'; };

  std::string output = byteOrderMark ? "\xEF\xBB\xBF" : "";
  size_t next = 0;
  int headers = 0;
  int operators = 0;
  int freed = 0;
  while (headers < 6 && next < lines.size()) {
    const RawLine& line = lines[next++];
    output += line.text + line.end;
    if (line.text.empty() || line.text[0] != '>') continue;
    if (++headers == 6) {
      const char* p = line.text.c_str() + 1;
      if (!textscan::ScanInt(p, operators)) return FormatFailure(path);
    }
  }
  if (headers < 6 || operators > set.nTensors) return FormatFailure(path);

  for (int i = 0; i < operators;) {
    if (next >= lines.size()) return FormatFailure(path);
    const RawLine& line = lines[next++];
    if (isComment(line)) {
      output += line.text + line.end;
      continue;
    }
    const char* p = line.text.c_str();
    int number = 0, flag = 0;
    double value = 0.0;
    const size_t column = ValuesColumn(line.text, set);
    if (!textscan::ScanInt(p, number) || column == std::string::npos) return ReportError(kErrorLineFormat, line.text);
    p = line.text.c_str() + column;
    if (!textscan::ScanInt(p, flag) || !textscan::ScanDouble(p, value)) return ReportError(kErrorLineFormat, line.text);
    if (flag == kFlagToFree) {
      ++freed;
      const TensorOperator& op = set.pTensors[static_cast<size_t>(i)];
      const double start = FreedParameterValue(op.J(), op.power(), random());
      output += line.text.substr(0, column) + " " + FormatString("%1d %18.10le", kFreedFlag, start) +
                (line.end.empty() ? "\n" : line.end);
    } else {
      output += line.text + line.end;
    }
    ++i;
  }
  for (; next < lines.size(); ++next) output += lines[next].text + lines[next].end;

  const std::string target = path + ".1";
  if (!WriteFileAtomically(target, output)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, target.c_str());
    return 0;
  }
  ShowText(FormatString("End of calculation: %d parameter%s of flag 5 freed (flag 2) in '%s'; '%s' is unchanged.",
                        freed, freed == 1 ? "" : "s", target.c_str(), path.c_str()),
           MB_OK | MB_ICONINFORMATION);
  return 1;
}
