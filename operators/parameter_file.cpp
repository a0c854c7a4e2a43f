#include "operators/parameter_file.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "operators/text_scan.h"
#include "platform/archive.h"
#include "platform/fixed_format.h"
#include "platform/messages.h"
#include "platform/number_fields.h"
#include "platform/parameter_value.h"
#include "platform/text_lines.h"
#include "platform/write_failure.h"

namespace {

constexpr int kErrorAllocation = 3;   // "Can't allocate memory for %s\n"
constexpr int kErrorOpenFile = 7;     // "Can't open file %s\n"
constexpr int kErrorOtherGroup = 15;  // "Can't load group %s other than project group\n"
constexpr int kErrorTreeFormat = 21;  // "Wrong format of vibrational tree: '%s'\n"

// "Wrong format of vibrational tree: '%s'" for the tree text from `text` on.
std::string TreeFormatReason(const char* text) {
  std::string reason = FormatString(ErrorMessageText(kErrorTreeFormat), numberfields::Excerpt(text).c_str());
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  return reason;
}

// Deepest tree nesting accepted from a file.
constexpr int kMaxTreeDepth = 1000;

// ---------------------------------------------------------------- writing

void AppendIrrepName(std::string& out, int index) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || !group->HasIrrep(index)) return;
  const IRREP& irrep = group->Irrep(index);
  out.append(irrep.Name, strnlen(irrep.Name, sizeof irrep.Name));
}

std::string IrrepName(int index) {
  std::string name;
  AppendIrrepName(name, index);
  return name;
}

int ClampWidth(int width) { return width >= 4 && width <= 9 ? width : kDefaultOperatorFieldLength; }

// An operator or tree number in the operator-number width ("%6d" with 6
// replaced by the width).
void AppendNumber(std::string& out, int width, int value) { fixedformat::AppendInt(out, value, ClampWidth(width)); }

// " V(%6d) " for function and potential sets, " V-(%6d) " or " V+(%6d) "
// for the others (6 the operator-number width).
void AppendTreeNumber(std::string& out, int width, int tree, bool signedV, bool vMinus) {
  out += signedV ? (vMinus ? " V-(" : " V+(") : " V(";
  AppendNumber(out, width, tree);
  out += ") ";
}

void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream != nullptr ? stream : stdout);
}

// The tree number written for an operator: the leaf number with one mode,
// else the tree index.
int TreeNumber(const COperatorSet& set, const TensorOperator& op) {
  if (set.NumberVibrMods >= 2 && set.nodesPerTree > 0) return op.tree / set.nodesPerTree;
  return op.tree;
}

bool IsWordLeafSet(const COperatorSet& set) { return set.leafSize == 4 || set.leafSize == 8; }

// Leaf indices of the subtree at `reference`, left to right. A child node
// follows its parent in the run; a reference that does not point forward is
// skipped, so that no walk can loop.
void CollectLeaves(VibTreeRun run, int reference, size_t leafCount, std::vector<int>& out, int parent = -1) {
  if (reference < 0) {
    if (static_cast<size_t>(VibLeafIndex(reference)) < leafCount) out.push_back(VibLeafIndex(reference));
    return;
  }
  if (static_cast<size_t>(reference) >= run.size() || reference <= parent) return;
  CollectLeaves(run, run[static_cast<size_t>(reference)].left, leafCount, out, reference);
  CollectLeaves(run, run[static_cast<size_t>(reference)].right, leafCount, out, reference);
}

// " %1d %18.10lE": the freedom flag and the value.
void AppendValues(std::string& out, const COperatorSet& set, int index) {
  const bool has = set.HasValues();
  out += ' ';
  fixedformat::AppendInt(out, has ? set.pFreedom[static_cast<size_t>(index)] : 0, 1);
  out += ' ';
  fixedformat::AppendExponent(out, has ? set.pValues[static_cast<size_t>(index)] : 0.0, 18, 10, 'E');
}

void AppendRotationalPart(std::string& out, const TensorOperator& op, int form) {
  out += 'R';
  fixedformat::AppendInt(out, op.J(), 2);
  out += '(';
  if (form != 3) {
    fixedformat::AppendInt(out, op.K(), 2);
    out += ',';
  }
  fixedformat::AppendInt(out, op.N(), 2);
  AppendIrrepName(out, op.GR());
  out += ')';
}

// The power characters of the leaves of each tree of a set, worked out once
// for a listing of many operators.
class TreeLeavesTexts {
 public:
  explicit TreeLeavesTexts(const COperatorSet& set) : set_(set) {}
  void Append(std::string& out, const TensorOperator& op);

 private:
  const COperatorSet& set_;
  std::unordered_map<std::int32_t, std::string> texts_;
  std::vector<int> indices_;
};

void TreeLeavesTexts::Append(std::string& out, const TensorOperator& op) {
  const auto [at, added] = texts_.try_emplace(op.tree);
  std::string& text = at->second;
  if (added) {
    indices_.clear();
    CollectLeaves(set_.TreeOf(op), set_.TopReference(op), set_.pLeaves.size(), indices_);
    for (int i : indices_) text += QuantaToChar(VibWordPower(set_.pLeaves[static_cast<size_t>(i)].first));
    if (!IsWordLeafSet(set_)) {
      text += ' ';
      for (int i : indices_) text += QuantaToChar(VibWordPower(set_.pLeaves[static_cast<size_t>(i)].second));
    }
  }
  out += text;
}

// One operator line of types 1 to 6, with its "\n".
void AppendOperatorLine(std::string& out, const COperatorSet& set, int index, int width, TreeLeavesTexts& leaves) {
  const TensorOperator& op = set.pTensors[static_cast<size_t>(index)];
  const int tree = TreeNumber(set, op);
  AppendNumber(out, width, index + 1);
  out += ' ';
  fixedformat::AppendInt(out, op.order(), 2);
  out += ' ';
  if (set.type == kFunction || set.type == kPotential) {
    // A potential operator whose K is not J shows its K, as a Hamiltonian
    // operator does; every other line keeps the short form.
    AppendRotationalPart(out, op, set.type == kPotential && op.K() != op.J() ? 4 : 3);
    AppendTreeNumber(out, width, tree, false, false);
    AppendIrrepName(out, op.G());
    out += ' ';
    leaves.Append(out, op);
    if (set.type == kPotential) AppendValues(out, set, index);
    out += '\n';
    return;
  }
  if (set.type == kTransitionIR || set.type == kTransitionRaman) {
    fixedformat::AppendInt(out, op.extra(), 2);
    out += ' ';
  }
  AppendRotationalPart(out, op, 4);
  AppendTreeNumber(out, width, tree, true, op.vMinus() != 0);
  AppendIrrepName(out, op.G());
  out += ' ';
  leaves.Append(out, op);
  AppendValues(out, set, index);
  out += '\n';
}

// One operator line of type 7, with its "\n".
void AppendHyperfineOperatorLine(std::string& out, const COperatorSet& set, int index, TreeLeavesTexts& leaves) {
  const TensorOperator& op = set.pTensors[static_cast<size_t>(index)];
  const HyperfineSpinPart spin = static_cast<size_t>(index) < set.pHyperfine.size()
                                     ? set.pHyperfine[static_cast<size_t>(index)]
                                     : HyperfineSpinPart{};
  const int k = RotK(spin.spin);
  const std::string gr = IrrepName(op.GR());
  out += FormatString("%4d ", index + 1) + FormatString("%1d ", op.order());
  out += FormatString("[R %2d(0,%2d)*D(%1d,%1d)](%1d,%1d %2d %s)*[V* S %1d(%1d, %2d %s)](%1d,%s)",
                      spin.rotationalDegree, op.J(), k, k, k, op.K(), op.N(), gr.c_str(), RotJ(spin.spin), k,
                      RotN(spin.spin), IrrepName(RotGR(spin.spin)).c_str(), k, gr.c_str());
  out += FormatString(op.vMinus() ? " V-(%4d) " : " V+(%4d) ", TreeNumber(set, op));
  AppendIrrepName(out, op.G());
  out += ' ';
  leaves.Append(out, op);
  AppendValues(out, set, index);
  out += '\n';
}

std::string FormatLeafText(const VibrationalLeaf& leaf, int leafSize, int style) {
  if (leafSize == 4) return FormatVibWord(leaf.first, style);
  if (leafSize == 8) return FormatVibWord(leaf.first, style) + (VibLeafPhase(leaf) ? " -" : " +");
  return FormatVibLeaf(style, leaf.first, leaf.second, leaf.sym);
}

// ---------------------------------------------------------------- reading

bool Expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

bool ExpectText(const char*& p, const char* text) {
  const size_t n = std::strlen(text);
  if (std::strncmp(p, text, n) != 0) return false;
  p += n;
  return true;
}

// Skips `count` characters that must all be there.
bool Skip(const char*& p, size_t count) {
  if (strnlen(p, count) < count) return false;
  p += count;
  return true;
}

// A field of up to `maxChars` characters: at most one leading blank, then
// decimal digits.
bool ReadField(const char*& p, int& value, int maxChars = 3) {
  const char* q = p;
  int chars = 0;
  if (*q == ' ') {
    ++q;
    ++chars;
  }
  int digits = 0;
  int v = 0;
  while (chars < maxChars && std::isdigit(static_cast<unsigned char>(*q))) {
    v = v * 10 + (*q - '0');
    ++q;
    ++chars;
    ++digits;
  }
  if (digits == 0) return false;
  value = v;
  p = q;
  return true;
}

bool ReadDigit(const char*& p, int& value) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  value = *p - '0';
  ++p;
  return true;
}

bool ReadIrrep(const char*& p, int width, int& index) { return FindIrrepByName(p, width, &index) != 0; }

// Whether the text at `p` holds 1 to 3 characters (none of them the end)
// and then "(".
bool ParenthesisFollows(const char* p) {
  for (int i = 0; i < 3; ++i) {
    if (p[i] == '\0') return false;
    if (p[i + 1] == '(') return true;
  }
  return false;
}

bool IsOperatorLine(const char* line, int type) {
  if (type == kHyperfine) {
    const char* p = std::strstr(line, "[R");
    return p != nullptr && p[2] == ' ' && ParenthesisFollows(p + 3);
  }
  const char* p = std::strstr(line, " R");
  return p != nullptr && ParenthesisFollows(p + 2);
}

class ParameterFileReader {
 public:
  ParameterFileReader(COperatorSet& set, std::vector<ThirdValue>* collector) : set_(set), collector_(collector) {}

  int Read(const std::string& path);
  // Reads the text of a file named `path` (for the messages).
  int ReadBytes(std::vector<uint8_t> bytes, const std::string& path);

 private:
  // The format error of a line: one message that names the file and the
  // line and, when known, what is wrong in it.
  int FormatError(const char* line, int lineNumber, const std::string& reason = {});
  int FormatError(const char* line) { return FormatError(line, lineNumber_, reason_); }
  bool HeaderLine(int h, const std::string& line, int& result);
  // 1, 0 for a format error, -1 after an allocation message.
  int SizeLine(const std::string& text);
  bool OperatorLine(const char* line);
  // The freedom flag and the value of an operator line, each one whole
  // number; false with the reason.
  bool FlagAndValue(const char*& p, int& flag, double& value);
  // The number after the value, when there is one (operators of types 1, 2,
  // 4, 5 and 7): to the collector when it can be kept; false with the
  // reason when it cannot.
  bool ScanEndValue(const char* p);
  bool RotationalPart(const char*& p, TensorOperator& op);
  bool HyperfineParts(const char* line, const char*& p, TensorOperator& op, HyperfineSpinPart& spin);
  bool TreeLine(const char* line);
  int ParseTree(const char*& p, std::vector<VIB_TREE_NODE>& run, int node, int& counter, int& modeIndex, int depth);
  bool ParseLeaf(const char*& p, int& modeIndex, int& leafIndex);
  bool Finish();
  // Power, parity and Diag of the operators' vibrational parts, worked out
  // once per tree (per leaf with one mode).
  void DeriveAll();
  // The power, parity and Diag bits of one operator's vibrational part.
  std::uint32_t VibrationalBits(const TensorOperator& op, std::vector<int>& leaves) const;
  int NameWidth() const { return g_pCurrentGroup != nullptr ? g_pCurrentGroup->LengthReprName : 0; }

  COperatorSet& set_;
  std::vector<ThirdValue>* collector_;
  std::string path_;
  bool sized_ = false;
  int treeLines_ = 0;     // tree lines read (leaf lines with one mode)
  size_t lineCount_ = 0;  // lines of the file, a bound on its operators
  int lineNumber_ = 0;    // of the line being read, from 1
  std::string sizeLine_;
  int sizeLineNumber_ = 0;
  // What is wrong in the line being read, when a parser can tell.
  std::string reason_;
  struct OperatorLineText {
    const char* text;  // inside the buffer of Read
    int number;
  };
  std::vector<OperatorLineText> operatorLines_;
};

int ParameterFileReader::FormatError(const char* line, int lineNumber, const std::string& reason) {
  std::string text = FormatString("Wrong format in the parameter file '%s', line %d: '%s'\n", path_.c_str(), lineNumber,
                                  numberfields::Excerpt(line).c_str());
  if (!reason.empty()) text += reason + "\n";
  ShowText(text, MB_OK);
  return 0;
}

int ParameterFileReader::Read(const std::string& path) {
  TextFile file;
  if (!file.Open(path)) return ReportError(kErrorOpenFile, path);
  // The lines of text, one after the other; the first line that is not
  // text, or longer than any line of a parameter file, ends the reading.
  std::vector<uint8_t> bytes;
  TextLines lines(file.Stream(), kLongestParameterLine);
  for (std::string line; lines.Next(line);) {
    if (!lines.Damage().empty()) {
      const int number = lines.Number();
      const std::string damage = lines.Damage();
      while (lines.NoTextAtAll() && lines.Next(line)) {
      }
      ShowText(lines.NoTextAtAll() ? NotATextFileText(path) + "\n"
                                   : FormatString("Wrong format in the parameter file '%s', line %d: %s.\n",
                                                  path.c_str(), number, damage.c_str()),
               MB_OK);
      return 0;
    }
    bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.push_back('\n');
  }
  if (file.ReadError() != 0) {
    ShowText(file.ReadErrorText(path) + "\n", MB_OK);
    return 0;
  }
  return ReadBytes(std::move(bytes), path);
}

int ParameterFileReader::ReadBytes(std::vector<uint8_t> bytes, const std::string& path) {
  path_ = path;
  // A UTF-8 byte-order mark, which some editors put at the start of a text
  // file, is not part of the first line.
  static constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  if (bytes.size() >= 3 && std::equal(kByteOrderMark, kByteOrderMark + 3, bytes.begin()))
    bytes.erase(bytes.begin(), bytes.begin() + 3);
  // The lines are cut in place: each ends at a NUL written over its "\n"
  // (or the "\r" before it), and a NUL inside a line ends its text.
  const size_t size = bytes.size();
  bytes.push_back(0);
  char* const text = reinterpret_cast<char*>(bytes.data());
  lineCount_ = static_cast<size_t>(std::count(text, text + size, '\n')) + 1;
  int headers = 0;
  const char* lastLine = "";
  try {
    size_t start = 0;
    while (start < size) {
      const char* const newline = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
      const size_t end = newline != nullptr ? static_cast<size_t>(newline - text) : size;
      size_t stop = end;
      if (stop > start && text[stop - 1] == '\r') --stop;
      text[stop] = '\0';
      const char* const line = text + start;
      start = newline != nullptr ? end + 1 : size;
      ++lineNumber_;
      lastLine = line;
      if (line[0] == '#') continue;
      if (line[0] == '>') {
        int result = 1;
        if (!HeaderLine(headers, line, result)) return result;
        ++headers;
        continue;
      }
      if (!sized_ || headers > 6) return FormatError(line);
      if (IsOperatorLine(line, set_.type)) {
        if (set_.type == kFunction && set_.phase == 1) continue;
        if (!OperatorLine(line)) return FormatError(line);
        continue;
      }
      if (std::strstr(line, " V(") != nullptr) {
        if (!TreeLine(line)) return FormatError(line);
        ++treeLines_;
      }
    }
    if (headers > 0 && !sized_) {
      reason_ = "The file ends before its sizes line.";
      return FormatError(lastLine);
    }
    return Finish() ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return ReportError(kErrorAllocation, "TENZ_LENG_MAX");
  }
}

bool ParameterFileReader::HeaderLine(int h, const std::string& line, int& result) {
  std::string text = line.substr(1);
  if (h == 5) {
    sizeLineNumber_ = lineNumber_;
    const int sized = SizeLine(text);
    if (sized == 1) return true;
    result = sized == 0 ? FormatError(line.c_str()) : 0;
    return false;
  }
  if (h > 5) return true;
  text = text.substr(0, text.find(' '));
  set_.header[static_cast<size_t>(h)] = text;
  switch (h) {
    case 0: {
      int type = 0, phase = set_.phase;
      if (!OperatorSetTypeFromKeyword(text, type, phase)) {
        result = FormatError(line.c_str());
        return false;
      }
      set_.type = type;
      if (type == kFunction || type == kPotential || type == kHyperfine) set_.phase = phase;
      set_.leafSize = OperatorSetLeafSize(set_.type, set_.phase);
      return true;
    }
    case 1: {
      GROUP_TABLE* group = g_pCurrentGroup;
      if (group == nullptr) {
        result = FormatError(line.c_str());
        return false;
      }
      if (group->Loaded > 0) {
        // A file of another group cannot be read against this one: its
        // irreps and trees would be taken for others. The message names the
        // file's group.
        const std::string loaded(group->Name, strnlen(group->Name, sizeof group->Name));
        if (strcasecmp(loaded.c_str(), text.c_str()) != 0) {
          ReportError(kErrorOtherGroup, text);
          result = 0;
          return false;
        }
      } else if (!LoadGroupTable(*group, g_TablesDir, text)) {
        result = 0;
        return false;
      }
      return true;
    }
    case 3: {
      const std::vector<std::string> pieces = textscan::Split(text, '|');
      const int repr = g_pCurrentGroup != nullptr && g_pCurrentGroup->Loaded > 0 ? g_pCurrentGroup->NumberRepr : 0;
      std::vector<std::int32_t> modes;
      for (const std::string& piece : pieces) {
        const bool digits = !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        });
        int value = 0;
        if (!digits || !textscan::ParseWholeInt(piece, value) || value < 1 || value > repr) {
          result = FormatError(line.c_str());
          return false;
        }
        modes.push_back(value);
      }
      set_.NumberVibrMods = static_cast<std::int32_t>(modes.size());
      set_.pModes = std::move(modes);
      return true;
    }
    default:
      return true;
  }
}

int ParameterFileReader::SizeLine(const std::string& text) {
  const char* p = text.c_str();
  int values[4];
  for (int& v : values)
    if (!numberfields::ReadInt(p, v) || v < 0) return 0;
  // A tree of m modes has m - 1 nodes; with one mode an operator names its
  // leaf and the field is 0 or 1. Nothing is allocated from the other
  // counts: they are checked against what the file holds once it is read.
  const int modes = set_.NumberVibrMods;
  if (modes >= 2 ? values[2] != modes - 1 : values[2] > 1) return 0;
  sizeLine_ = ">" + text;
  set_.maxTensors = values[0];
  set_.maxTrees = values[1];
  set_.nodesPerTree = values[2];
  set_.maxLeaves = values[3];
  set_.pLeaves.clear();
  set_.pFreedom.clear();
  set_.pValues.clear();
  set_.pTensors.clear();
  set_.pHyperfine.clear();
  set_.pNodes.clear();
  if (set_.NumberVibrMods >= 2) {
    try {
      set_.pNodes.assign(static_cast<size_t>(set_.nodesPerTree), VIB_TREE_NODE{});
    } catch (const std::bad_alloc&) {
      ReportError(kErrorAllocation, "TOO_MANU_TREES");
      return -1;
    }
  }
  set_.nTrees = 1;
  set_.nTensors = 0;
  set_.nLeaves = 0;
  set_.treeSize = set_.nodesPerTree * static_cast<std::int32_t>(sizeof(VIB_TREE_NODE));
  // Room for the operators the file declares, as far as it has lines.
  const size_t expected = std::min(static_cast<size_t>(set_.maxTensors), lineCount_);
  set_.pTensors.reserve(expected);
  operatorLines_.reserve(expected);
  if (set_.type != kFunction) {
    set_.pFreedom.reserve(expected);
    set_.pValues.reserve(expected);
  }
  if (set_.type == kHyperfine) set_.pHyperfine.reserve(expected);
  sized_ = true;
  return 1;
}

bool ParameterFileReader::RotationalPart(const char*& p, TensorOperator& op) {
  const int width = NameWidth();
  int J = 0, K = 0, N = 0, GR = 0;
  if (set_.type == kFunction || set_.type == kPotential) {
    // Two characters of J ("%2d"); a J of 100 or more is written with its
    // three digits, and read so.
    if (!(p[0] == ' ' || std::isdigit(static_cast<unsigned char>(p[0]))) ||
        !std::isdigit(static_cast<unsigned char>(p[1])))
      return false;
    J = (p[0] == ' ' ? 0 : (p[0] - '0') * 10) + (p[1] - '0');
    p += 2;
    if (J >= 10 && std::isdigit(static_cast<unsigned char>(*p))) {
      J = J * 10 + (*p - '0');
      ++p;
    }
    if (!Expect(p, '(') || !ReadField(p, N)) return false;
    K = J;
    if (set_.type == kPotential && *p == ',') {
      // "J(K, nG)": a potential operator whose K is not J.
      K = N;
      ++p;
      if (!ReadField(p, N)) return false;
    }
    if (!ReadIrrep(p, width, GR)) return false;
  } else {
    if (!ReadField(p, J) || !Expect(p, '(') || !ReadField(p, K) || !Expect(p, ',') || !ReadField(p, N) ||
        !ReadIrrep(p, width, GR))
      return false;
  }
  if (!tensorop::Fits(tensorop::kJ, J, true) || !tensorop::Fits(tensorop::kK, K, true) ||
      !tensorop::Fits(tensorop::kN, N, false))
    return false;
  op.r = PackRotational(J, K, GR, N);
  return true;
}

bool ParameterFileReader::HyperfineParts(const char* line, const char*& p, TensorOperator& op,
                                         HyperfineSpinPart& spin) {
  const int width = NameWidth();
  int degree = 0, zero = 0, J = 0, k = 0, kAgain = 0, K = 0, N = 0, GR = 0;
  int spinJ = 0, spinN = 0, spinGR = 0, ignored = 0;
  if (!Expect(p, ' ') || !ReadField(p, degree) || !Expect(p, '(') || !ReadField(p, zero) || zero != 0 ||
      !Expect(p, ',') || !ReadField(p, J))
    return false;
  p = std::strstr(line, "D(");
  if (p == nullptr) return false;
  p += 2;
  if (!ReadDigit(p, k) || !Expect(p, ',') || !ReadDigit(p, kAgain) || kAgain != k || !ExpectText(p, ")](") ||
      !Skip(p, 2) || !ReadDigit(p, K) || !Expect(p, ' ') || !ReadField(p, N) || !Expect(p, ' ') ||
      !ReadIrrep(p, width, GR) || !Skip(p, 7) || !ReadField(p, spinJ, 2) || !Expect(p, '(') || !ReadDigit(p, kAgain) ||
      kAgain != k || !Skip(p, 2) || !ReadField(p, spinN) || !Expect(p, ' ') || !ReadIrrep(p, width, spinGR) ||
      !Skip(p, 3) || !ReadDigit(p, kAgain) || kAgain != k || !Skip(p, 1) || !ReadIrrep(p, width, ignored))
    return false;
  if (!tensorop::Fits(tensorop::kJ, J, true) || !tensorop::Fits(tensorop::kN, N, false) ||
      !tensorop::Fits(tensorop::kN, spinN, false))
    return false;
  op.r = PackRotational(J, K, GR, N);
  spin.spin = PackRotational(spinJ, k, spinGR, spinN);
  spin.rotationalDegree = degree;
  spin.reserved = 0;
  return true;
}

bool ParameterFileReader::FlagAndValue(const char*& p, int& flag, double& value) {
  // A field that is missing, or that is not one whole number (the format
  // names it with %s).
  const auto refuse = [&](const char* missing, const char* wrong) {
    const std::string field = numberfields::Excerpt(numberfields::FieldAt(p), 60);
    reason_ = field.empty() ? std::string(missing) : FormatString(wrong, field.c_str());
    return false;
  };
  if (!numberfields::ReadInt(p, flag))
    return refuse("The line ends before its freedom flag and value.", "The freedom flag '%s' is not a whole number.");
  const std::string_view valueField = numberfields::FieldAt(p);
  if (!numberfields::ReadReal(p, value))
    return refuse("The line ends before its value.",
                  "The value '%s' is not one number (write it as 3.2800000000E+00, with a decimal point).");
  reason_ = UnkeptNumberReason("value", valueField, value);
  return reason_.empty();
}

bool ParameterFileReader::ScanEndValue(const char* p) {
  // A third number after the value is where "Advanced Fit (Scan)" takes the
  // parameter; the scan writes the values on its way there.
  const std::string_view field = numberfields::FieldAt(p);
  double third = 0.0;
  if (!numberfields::ReadReal(p, third)) return true;
  reason_ = UnkeptNumberReason("scan end value", field, third);
  if (!reason_.empty()) return false;
  if (collector_ != nullptr) collector_->push_back({third, set_.nTensors});
  return true;
}

bool ParameterFileReader::OperatorLine(const char* line) {
  const int type = set_.type;
  const int m = set_.NumberVibrMods;
  const char* p = line;
  TensorOperator op;
  HyperfineSpinPart spin;
  int number = 0, order = 0, extra = 0;
  if (!numberfields::ReadInt(p, number) || !numberfields::ReadInt(p, order) || order < 0) return false;
  if (type == kTransitionIR || type == kTransitionRaman)
    if (!numberfields::ReadInt(p, extra) || extra < 0) return false;
  if (!tensorop::Fits(tensorop::kOrder, order, false) || !tensorop::Fits(tensorop::kExtra, extra, false)) return false;
  op.SetOrder(order);
  op.SetExtra(extra);
  if (type == kHyperfine) {
    p = std::strstr(line, "[R") + 2;
    if (!HyperfineParts(line, p, op, spin)) return false;
  } else {
    p = std::strstr(line, " R") + 2;
    if (!RotationalPart(p, op)) return false;
  }
  if (!Expect(p, ')') || !Expect(p, ' ') || !Expect(p, 'V')) return false;
  if (type != kFunction && type != kPotential) {
    if (*p != '+' && *p != '-') return false;
    op.SetVMinus(*p == '-' ? 1 : 0);
    ++p;
  }
  if (!Expect(p, '(')) return false;
  // The tree number: 3 to 10 characters, leading blanks then digits, and ")".
  const char* start = p;
  while (*p == ' ') ++p;
  long long treeNumber = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    treeNumber = treeNumber * 10 + (*p - '0');
    ++p;
    if (++digits > 10) return false;
  }
  const long chars = p - start;
  if (digits == 0 || chars < 3 || chars > 10 || *p != ')') return false;
  ++p;
  const long long tree = treeNumber * std::max(set_.nodesPerTree, 1);
  if (tree > INT32_MAX) return false;
  op.tree = static_cast<std::int32_t>(tree);
  int G = 0;
  if (!Expect(p, ' ') || !ReadIrrep(p, NameWidth(), G)) return false;
  op.SetG(G);
  const bool wordLeaves = type == kFunction || type == kPotential;
  if (!Skip(p, wordLeaves ? static_cast<size_t>(m) + 1 : 2 * static_cast<size_t>(m) + 2)) return false;
  int flag = 0;
  double value = 0.0;
  if (type != kFunction) {
    if (!FlagAndValue(p, flag, value)) return false;
    if (type != kPotential && !ScanEndValue(p)) return false;
  }
  set_.pTensors.push_back(op);
  if (type == kHyperfine) set_.pHyperfine.push_back(spin);
  if (type != kFunction) {
    set_.pFreedom.push_back(flag);
    set_.pValues.push_back(value);
  }
  operatorLines_.push_back({line, lineNumber_});
  ++set_.nTensors;
  return true;
}

bool ParameterFileReader::ParseLeaf(const char*& p, int& modeIndex, int& leafIndex) {
  if (modeIndex >= set_.NumberVibrMods) return false;
  const int modeIrrep = set_.pModes[static_cast<size_t>(modeIndex)];
  ++modeIndex;
  const int width = NameWidth();
  VibrationalLeaf leaf;
  if (set_.leafSize == 4 || set_.leafSize == 8) {
    if (!ParseVibWordInt(p, leaf.first, modeIrrep, width)) return false;
    if (set_.leafSize == 8) {
      if (!Expect(p, ' ') || (*p != '+' && *p != '-')) return false;
      leaf.second = *p == '-' ? 1 : 0;
      ++p;
    }
  } else {
    if (*p != '(' || !ParseVibTreeLeaf(p, leaf, modeIrrep, width)) return false;
  }
  const bool wordsOnly = set_.leafSize != 12;
  for (size_t i = 0; i < set_.pLeaves.size(); ++i) {
    const int d =
        wordsOnly ? CompareVibWords(set_.pLeaves[i].first, leaf.first) : CompareVibLeaves(set_.pLeaves[i], leaf);
    if (d == 0) {
      leafIndex = static_cast<int>(i);
      return true;
    }
  }
  set_.pLeaves.push_back(leaf);
  leafIndex = set_.nLeaves++;
  return true;
}

int ParameterFileReader::ParseTree(const char*& p, std::vector<VIB_TREE_NODE>& run, int node, int& counter,
                                   int& modeIndex, int depth) {
  const char* start = p;
  // The innermost level that fails names the text where the tree goes wrong.
  auto fail = [&]() {
    if (reason_.empty()) reason_ = TreeFormatReason(start);
    return 0;
  };
  if (depth > kMaxTreeDepth || *p != '(') return fail();
  ++p;
  for (int side = 0; side < 2; ++side) {
    int reference = 0;
    if (p[0] == '(' && p[1] == '(') {
      if (++counter >= set_.nodesPerTree) return fail();
      reference = counter;
      if (!ParseTree(p, run, counter, counter, modeIndex, depth + 1)) return fail();
    } else {
      int leafIndex = 0;
      if (!ParseLeaf(p, modeIndex, leafIndex)) return fail();
      reference = VibLeafReference(leafIndex);
    }
    (side == 0 ? run[static_cast<size_t>(node)].left : run[static_cast<size_t>(node)].right) = reference;
  }
  int sym = 0;
  if (!Expect(p, ')') || !ReadIrrep(p, NameWidth(), sym)) return fail();
  run[static_cast<size_t>(node)].sym = static_cast<std::int8_t>(sym);
  return 1;
}

bool ParameterFileReader::TreeLine(const char* line) {
  const char* const tree = std::strstr(line, " V(") + 2;
  const char* p = tree;
  int modeIndex = 0;
  if (set_.NumberVibrMods < 2) {
    int leafIndex = 0;
    if (ParseLeaf(p, modeIndex, leafIndex)) return true;
    reason_ = TreeFormatReason(tree);
    return false;
  }
  if (set_.leafSize == 8 || set_.nodesPerTree < 1) return false;
  std::vector<VIB_TREE_NODE> run(static_cast<size_t>(set_.nodesPerTree));
  int counter = 0;
  if (!ParseTree(p, run, 0, counter, modeIndex, 0)) return false;
  if (counter + 1 != set_.nodesPerTree || modeIndex != set_.NumberVibrMods) return false;
  set_.pNodes.insert(set_.pNodes.end(), run.begin(), run.end());
  ++set_.nTrees;
  return true;
}

void ParameterFileReader::DeriveAll() {
  // Finish has checked every operator's tree number against the trees read.
  const bool leafNumbers = set_.NumberVibrMods < 2;
  constexpr std::uint32_t kNotDerived = ~0u;
  std::vector<std::uint32_t> bitsOfTree(leafNumbers ? set_.pLeaves.size() + 1 : static_cast<size_t>(set_.nTrees),
                                        kNotDerived);
  std::vector<int> leaves;
  constexpr std::uint32_t kMask = tensorop::kPower.mask() | tensorop::kParity.mask() | tensorop::kDiag.mask();
  for (TensorOperator& op : set_.pTensors) {
    std::uint32_t& bits = bitsOfTree[static_cast<size_t>(leafNumbers ? op.tree : op.tree / set_.nodesPerTree)];
    if (bits == kNotDerived) bits = VibrationalBits(op, leaves);
    op.info = (op.info & ~kMask) | bits;
  }
}

std::uint32_t ParameterFileReader::VibrationalBits(const TensorOperator& op, std::vector<int>& leaves) const {
  const GROUP_TABLE* group = g_pCurrentGroup;
  auto parity = [&](int irrep) {
    return group != nullptr && group->HasIrrep(irrep) ? static_cast<unsigned>(group->Irrep(irrep).Parity) : 0u;
  };
  leaves.clear();
  CollectLeaves(set_.TreeOf(op), set_.TopReference(op), set_.pLeaves.size(), leaves);
  // Only the last four bits of the power and the last bit of the parity are
  // kept: large values (a damaged file, parity words with other bits set)
  // wrap without overflow.
  unsigned power = 0, paritySum = 0;
  int diag = 1;
  for (int index : leaves) {
    const VibrationalLeaf& leaf = set_.pLeaves[static_cast<size_t>(index)];
    if (IsWordLeafSet(set_)) {
      power += VibWordPower(leaf.first);
      paritySum += parity(static_cast<int>(VibWordSym(leaf.first)));
    } else {
      power += VibWordPower(leaf.first) + VibWordPower(leaf.second);
      paritySum += parity(static_cast<int>(VibWordSym(leaf.first))) +
                   parity(static_cast<int>(VibWordSym(leaf.second))) + parity(leaf.sym);
      if (CompareVibWords(leaf.first, leaf.second) != 0) diag = 0;
    }
  }
  TensorOperator vibrational;
  vibrational.SetPower(power & 0xF);
  vibrational.SetParity(paritySum & 1);
  vibrational.SetDiag(diag);
  return vibrational.info;
}

bool ParameterFileReader::Finish() {
  // Every operator must name a tree (a leaf with one mode) that was read.
  for (size_t i = 0; i < set_.pTensors.size(); ++i) {
    const TensorOperator& op = set_.pTensors[i];
    bool valid;
    if (set_.NumberVibrMods >= 2)
      valid = set_.nodesPerTree > 0 && op.tree % set_.nodesPerTree == 0 && op.tree / set_.nodesPerTree >= 1 &&
              op.tree / set_.nodesPerTree < set_.nTrees;
    else
      valid = op.tree >= 1 && op.tree <= set_.nLeaves;
    if (!valid) {
      FormatError(operatorLines_[i].text, operatorLines_[i].number,
                  FormatString("Its tree %d is not in the file.", TreeNumber(set_, op)));
      return false;
    }
  }
  // A file that holds fewer operators or trees than its sizes line declares
  // was cut: reading it as a smaller set would lose the rest on the next save.
  const bool phaseTable = set_.type == kFunction && set_.phase == 1;
  const bool cut =
      sized_ && ((!phaseTable && set_.nTensors < set_.maxTensors) ||
                 (set_.NumberVibrMods >= 2 ? treeLines_ + 1 < set_.maxTrees : treeLines_ < set_.maxLeaves));
  if (cut) {
    FormatError(sizeLine_.c_str(), sizeLineNumber_, "The file holds fewer operators or trees than this line declares.");
    return false;
  }
  if (set_.type != kPotential) DeriveAll();
  if (set_.type == kFunction && set_.phase == 1)
    std::sort(set_.pLeaves.begin(), set_.pLeaves.end(),
              [](const VibrationalLeaf& a, const VibrationalLeaf& b) { return CompareVibWords(a.first, b.first) < 0; });
  set_.pLeaves.shrink_to_fit();
  set_.pFreedom.shrink_to_fit();
  set_.pValues.shrink_to_fit();
  set_.pNodes.shrink_to_fit();
  set_.pTensors.shrink_to_fit();
  set_.pHyperfine.shrink_to_fit();
  return true;
}

}  // namespace

int ReadParameterFile(COperatorSet& set, const std::string& path, std::vector<ThirdValue>* collector) {
  ParameterFileReader reader(set, collector);
  return reader.Read(path);
}

int ReadParameterText(COperatorSet& set, const std::string& text, const std::string& name) {
  ParameterFileReader reader(set, nullptr);
  return reader.ReadBytes(std::vector<uint8_t>(text.begin(), text.end()), name);
}

std::string FormatRotationalPart(const TensorOperator& op, int form) {
  std::string text;
  AppendRotationalPart(text, op, form);
  return text;
}

std::string FormatVibrationalTree(int style, VibTreeRun run, int reference, int leafSize, VibLeafTable leaves) {
  if (reference < 0) {
    const size_t index = static_cast<size_t>(VibLeafIndex(reference));
    return index < leaves.size() ? FormatLeafText(leaves[index], leafSize, style) : std::string();
  }
  if (static_cast<size_t>(reference) >= run.size()) return {};
  const VIB_TREE_NODE& node = run[static_cast<size_t>(reference)];
  std::string text = "(";
  // A child node always follows its parent in pre-order.
  for (int child : {node.left, node.right})
    if (child < 0 || child > reference) text += FormatVibrationalTree(style, run, child, leafSize, leaves);
  return text + ")" + IrrepName(node.sym);
}

std::string FormatTreeLeaves(const COperatorSet& set, const TensorOperator& op) {
  std::string text;
  TreeLeavesTexts(set).Append(text, op);
  return text;
}

std::string FormatOperatorLine(const COperatorSet& set, int index, int width) {
  std::string text;
  TreeLeavesTexts leaves(set);
  AppendOperatorLine(text, set, index, width, leaves);
  return text;
}

std::string FormatHyperfineOperatorLine(const COperatorSet& set, int index) {
  std::string text;
  TreeLeavesTexts leaves(set);
  AppendHyperfineOperatorLine(text, set, index, leaves);
  return text;
}

namespace {

void AppendVibrationalOperators(std::string& text, const COperatorSet& set, int width) {
  const VibLeafTable leaves(set.pLeaves);
  if (set.NumberVibrMods < 2) {
    for (int i = 0; i < set.nLeaves && static_cast<size_t>(i) < set.pLeaves.size(); ++i) {
      AppendNumber(text, width, i + 1);
      text += " V" + FormatLeafText(set.pLeaves[static_cast<size_t>(i)], set.leafSize, 2) + "\n";
    }
    return;
  }
  for (int t = 1; t < set.nTrees; ++t) {
    const size_t start = static_cast<size_t>(t) * static_cast<size_t>(set.nodesPerTree);
    if (start + static_cast<size_t>(set.nodesPerTree) > set.pNodes.size()) break;
    const VibTreeRun run(set.pNodes.data() + start, static_cast<size_t>(set.nodesPerTree));
    AppendNumber(text, width, t);
    text += " V" + FormatVibrationalTree(2, run, 0, set.leafSize, leaves) + "\n";
  }
}

void AppendOperators(std::string& text, const COperatorSet& set, int width) {
  TreeLeavesTexts leaves(set);
  for (int i = 0; i < set.nTensors && static_cast<size_t>(i) < set.pTensors.size(); ++i) {
    if (set.type == kHyperfine)
      AppendHyperfineOperatorLine(text, set, i, leaves);
    else
      AppendOperatorLine(text, set, i, width, leaves);
  }
  AppendVibrationalOperators(text, set, width);
}

// About the length of the operator and tree lines of a set, so that a large
// text is allocated once rather than grown and copied line by line. Counted
// from what the set holds, not from the sizes its header declares.
size_t ExpectedOperatorBytes(const COperatorSet& set, int width) {
  const size_t trees = set.nodesPerTree > 0 ? set.pNodes.size() / static_cast<size_t>(set.nodesPerTree) : 0;
  const size_t lines = set.pTensors.size() + set.pLeaves.size() + trees;
  const size_t perLine = static_cast<size_t>(std::clamp(width, 0, 32)) + (set.type == kFunction ? 34 : 72);
  return std::min(lines * perLine, size_t{64} << 20);  // beyond that, growth costs little
}

}  // namespace

std::string FormatVibrationalOperators(const COperatorSet& set, int width) {
  std::string text;
  AppendVibrationalOperators(text, set, width);
  return text;
}

std::string FormatOperators(const COperatorSet& set, int width) {
  std::string text;
  text.reserve(ExpectedOperatorBytes(set, width));
  AppendOperators(text, set, width);
  return text;
}

std::string FormatParameterFile(const COperatorSet& set, int width) {
  std::string text;
  text.reserve(ExpectedOperatorBytes(set, width) + 256);
  for (const std::string& line : set.header) text += ">" + line + "\n";
  text += ">" + FormatString("%d %d %d %d", set.nTensors, set.nTrees, set.nodesPerTree, set.nLeaves) + "\n";
  AppendOperators(text, set, width);
  return text;
}

void AppendOperatorLabel(std::string& out, const COperatorSet& set, int index, int width) {
  const TensorOperator& op = set.pTensors[static_cast<size_t>(index)];
  const int tree = TreeNumber(set, op);
  if (set.type == kFunction) {
    AppendRotationalPart(out, op, 3);
    AppendTreeNumber(out, width, tree, false, false);
    return;
  }
  AppendRotationalPart(out, op, 4);
  AppendTreeNumber(out, width, tree, true, op.vMinus() != 0);
  AppendValues(out, set, index);
}

std::string FormatOperatorLabel(const COperatorSet& set, int index, int width) {
  std::string text;
  AppendOperatorLabel(text, set, index, width);
  return text;
}

int WriteParameterFile(const COperatorSet& set, int width) {
  const std::string text = FormatParameterFile(set, width);
  if (WriteFileAtomically(set.path, text)) return 1;
  ShowText(WriteFailureText("the parameter file", set.path, errno), MB_OK | MB_ICONHAND);
  Write(stdout, text);
  return 0;
}

void PrintParameterFile(const COperatorSet& set, std::FILE* stream, int width) {
  Write(stream, FormatParameterFile(set, width));
}
void PrintOperators(const COperatorSet& set, std::FILE* stream, int width) {
  Write(stream, FormatOperators(set, width));
}
void PrintOperatorLine(const COperatorSet& set, std::FILE* stream, int index, int width) {
  Write(stream, FormatOperatorLine(set, index, width));
}
void PrintHyperfineOperatorLine(const COperatorSet& set, std::FILE* stream, int index) {
  Write(stream, FormatHyperfineOperatorLine(set, index));
}
void PrintVibrationalOperators(const COperatorSet& set, std::FILE* stream, int width) {
  Write(stream, FormatVibrationalOperators(set, width));
}
void PrintVibrationalTree(std::FILE* stream, int style, VibTreeRun run, int reference, int leafSize,
                          VibLeafTable leaves) {
  Write(stream, FormatVibrationalTree(style, run, reference, leafSize, leaves));
}
void PrintTreeLeaves(const COperatorSet& set, std::FILE* stream, const TensorOperator& op) {
  Write(stream, FormatTreeLeaves(set, op));
}
void PrintRotationalPart(const TensorOperator& op, std::FILE* stream, int form) {
  Write(stream, FormatRotationalPart(op, form));
}
void PrintOperatorLabel(const COperatorSet& set, std::FILE* stream, int index, int width) {
  Write(stream, FormatOperatorLabel(set, index, width));
}
