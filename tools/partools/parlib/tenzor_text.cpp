/*
 * Turns a parameter text file into a TENZOR and writes it back. TextReader takes the file line by
 * line: lines starting with ">" are five header texts and a sizes line; lines holding " R" are
 * operators; lines holding " V" are trees or, with one mode, leaves. Leaves are entered once in a
 * shared table, and trees are stored as blocks of nodesPerTree nodes after an unused block 0.
 * Finish then checks counts and tree numbers against the sizes line and fills the derived operator
 * bits. The printers write the same formats, and WriteTenzorText puts header, sizes line and lines
 * into a replaced file committed at the end.
 */
#include "tools/partools/parlib/tenzor_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/number_fields.h"
#include "platform/parameter_value.h"
#include "platform/text_lines.h"
#include "tools/partools/parlib/comparators.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/group_data.h"
#include "tools/partools/parlib/read_file.h"
#include "tools/partools/parlib/replaced_file.h"
#include "tools/partools/parlib/tables_dir.h"

namespace parlib {

// Only the arrays are cleared; type, phase, sizes, path and header texts are kept.
void FreeTenzor(TENZOR& set) {
  set.modes.clear();
  set.operators.clear();
  set.flags.clear();
  set.values.clear();
  set.targets.clear();
  set.leaves.clear();
  set.nodes.clear();
}

// ---------------------------------------------------------------- parsers

namespace {

constexpr int kMaxTreeDigits = 5;

const GROUP_DATA& Group() { return LoadedGroup(); }

int NameWidth() { return Group().nameWidth; }

// The cursor moves only on a match, so a failed Expect leaves it where it was.
bool Expect(const char*& cursor, char c) {
  if (*cursor != c) return false;
  ++cursor;
  return true;
}

// A quantum character: a digit, or "A".."F" for 10..15 as the main program writes them.
bool ParseQuantum(const char*& cursor, uint32_t& value) {
  // "B" gives 11. Lower-case letters and characters past "F" are refused.
  char c = *cursor;
  if (c >= '0' && c <= '9')
    value = uint32_t(c - '0');
  else if (c >= 'A' && c <= 'F')
    value = uint32_t(c - 'A' + 10);
  else
    return false;
  ++cursor;
  return true;
}

}  // namespace

// Returns 1 and moves past a single digit, or returns 0 with cursor and value untouched.
int ParseDigit(const char*& cursor, int32_t& value) {
  if (!std::isdigit(static_cast<unsigned char>(*cursor))) return 0;
  value = *cursor++ - '0';
  return 1;
}

// Reads an unsigned number from a field of `width` characters: one leading blank may take the
// first column, then digits to the field's end. The cursor moves only on success. With width 3, "
// 12" and "123" read, but "  5" fails because only one blank is allowed. The cap of nine digits
// keeps the value inside int32_t.
int ParseFixedInt(const char*& cursor, int width, int32_t& value) {
  width = std::min(width, 9);
  const char* c = cursor;
  int taken = 0;
  if (*c == ' ' && width > 1) {
    ++c;
    ++taken;
  }
  int32_t number = 0;
  int digits = 0;
  while (taken < width && std::isdigit(static_cast<unsigned char>(*c))) {
    number = number * 10 + (*c++ - '0');
    ++taken;
    ++digits;
  }
  if (digits == 0) return 0;
  value = number;
  cursor = c;
  return 1;
}

// " +" gives 0 and " -" gives 1, the codes PrintTenzorTreeLines writes back.
int ParseVSign(const char*& cursor, int32_t& sign) {
  if (cursor[0] != ' ' || (cursor[1] != '+' && cursor[1] != '-')) return 0;
  sign = cursor[1] == '-' ? 1 : 0;
  cursor += 2;
  return 1;
}

// Reads one quantum character per dimension of the mode's representation; for dimension 3 an l
// digit 0 to 3 follows, then a symmetry name of the group's name width. For a dimension-2 mode,
// "12" gives quanta 1 and 2 and total 3 in the word.
int ParseLeafQuanta(const char*& cursor, int32_t mode_repr, uint32_t& word) {
  int32_t dimension = Group().Dimension(mode_repr);
  if (dimension < 1 || dimension > 3) return 0;
  const char* c = cursor;
  uint32_t q[3] = {0, 0, 0}, l = 0;
  for (int i = 0; i < dimension; ++i)
    if (!ParseQuantum(c, q[i])) return 0;
  if (dimension == 3) {
    if (*c < '0' || *c > '3') return 0;
    l = uint32_t(*c++ - '0');
  }
  int32_t sym = 0;
  if (!ParseSymmetryName(c, NameWidth(), sym)) return 0;
  word = MakeWord(uint32_t(mode_repr), q[0], q[1], q[2], uint32_t(sym), l);
  cursor = c;
  return 1;
}

// Same as ParseLeafQuanta, except that the quanta sit in parentheses before the symmetry name, as
// PrintFunctionWord writes them.
int ParseFunctionLeafQuanta(const char*& cursor, int32_t mode_repr, uint32_t& word) {
  int32_t dimension = Group().Dimension(mode_repr);
  if (dimension < 1 || dimension > 3) return 0;
  const char* c = cursor;
  if (!Expect(c, '(')) return 0;
  uint32_t q[3] = {0, 0, 0}, l = 0;
  for (int i = 0; i < dimension; ++i)
    if (!ParseQuantum(c, q[i])) return 0;
  if (dimension == 3) {
    if (*c < '0' || *c > '3') return 0;
    l = uint32_t(*c++ - '0');
  }
  if (!Expect(c, ')')) return 0;
  int32_t sym = 0;
  if (!ParseSymmetryName(c, NameWidth(), sym)) return 0;
  word = MakeWord(uint32_t(mode_repr), q[0], q[1], q[2], uint32_t(sym), l);
  cursor = c;
  return 1;
}

int ParseLeaf(const char*& cursor, int32_t mode_repr, uint32_t leaf[3]) {
  const char* c = cursor;
  int32_t sym = 0;
  // A leaf is "(creation annihilation)symmetry" with one blank between the words. Parsing works on
  // a copy of the cursor, so a partial match leaves `cursor` unchanged.
  if (!Expect(c, '(') || !ParseLeafQuanta(c, mode_repr, leaf[0]) || !Expect(c, ' ') ||
      !ParseLeafQuanta(c, mode_repr, leaf[1]) || !Expect(c, ')') || !ParseSymmetryName(c, NameWidth(), sym))
    return 0;
  leaf[2] = uint32_t(sym);
  cursor = c;
  return 1;
}

// ---------------------------------------------------------------- reader

namespace {

// "FUNCTION" and "FUNCTION_PHASE" share a type and differ only in the phase they set; the other
// keywords keep the phase already held.
struct TypeKeyword {
  const char* keyword;
  int32_t type;
  int32_t phase;  // -1: left alone
};
const TypeKeyword kTypeKeywords[] = {
    {"HAMILTONIAN", kHamiltonian, -1},
    {"GENERATION", kGeneration, -1},
    {"FUNCTION", kFunction, 0},
    {"TRANSITION_IR", kTransitionIr, -1},
    {"TRANSITION_RAMAN", kTransitionRaman, -1},
    {"FUNCTION_PHASE", kFunction, 1},
};

bool IsPhaseSet(const TENZOR& set) { return set.type == kFunction && set.phase == 1; }

// Header texts are kept only up to their first blank.
std::string FirstWord(const std::string& text) {
  std::size_t blank = text.find(' ');
  return blank == std::string::npos ? text : text.substr(0, blank);
}

// Accepts only a whole decimal number with nothing before or after it: "12" passes, while "12a", "
// 12" and a number beyond long fail.
bool ParseWholeInt(const std::string& text, long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0' && !std::isspace(static_cast<unsigned char>(text[0]));
}

std::vector<std::string> SplitBlanks(const char* text) {
  std::vector<std::string> tokens;
  std::istringstream in(text);
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

class TextReader {
 public:
  TextReader(TENZOR& set, const std::string& path) : set_(set), path_(path) {}

  // Lines go one at a time to ReadLine, and the first failure stops the reading. A file that ends
  // before six header lines is refused before Finish checks the rest. Returns 1 on success, or 0
  // after the reason is printed.
  int Read() {
    TextFile file;
    if (!file.Open(path_)) FatalError(7, CantOpenName(path_, errno));
    TextLines lines(file.Stream(), kLongestLine);
    for (std::string line; lines.Next(line);) {
      line_number_ = lines.Number();
      // A damaged line ends the reading at once, before it can be taken as data.
      if (!lines.Damage().empty()) return NotText(lines);
      line_ = line;
      if (!ReadLine()) return 0;
    }
    if (file.ReadError() != 0) FatalError(7, CantOpenName(path_, file.ReadError()));
    if (headers_ < 6) {
      std::printf("Error of reading file %s line %d\n", path_.c_str(), line_number_ + 1);
      std::printf(" '%s'\n", "end of file before the sizes line");
      return 0;
    }
    return Finish();
  }

 private:
  // The longest line of a parameter file: far more than the widest line
  // the writers make.
  static constexpr std::size_t kLongestLine = 4096;

  // A line that is not text, or longer than any line of a parameter file,
  // ends the reading; a file of nothing but lines that are not text is no
  // text file.
  int NotText(TextLines& lines) {
    std::string damage = lines.Damage();
    // Keeps reading only while nothing readable has been seen, which tells a file of no text at
    // all from a text file with one bad line.
    for (std::string rest; lines.NoTextAtAll() && lines.Next(rest);) {
    }
    if (lines.NoTextAtAll()) {
      std::printf("%s\n", NotATextFileText(path_).c_str());
      return 0;
    }
    // The damage text starts a sentence, so its first letter is upper-cased.
    damage[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(damage[0])));
    std::printf("%s.\n", damage.c_str());
    std::printf("Error of reading file %s line %d\n", path_.c_str(), line_number_);
    return 0;
  }

  // Always returns false, so callers can write `return Error(...)`. The optional reason prints
  // first, then the file, the line and an excerpt of it.
  bool Error(const char* reason = nullptr) {
    if (reason) std::printf("%s\n", reason);
    std::printf("Error of reading file %s line %d\n", path_.c_str(), line_number_);
    std::printf(" '%s'\n", numberfields::Excerpt(line_).c_str());
    return false;
  }

  bool ReadLine() {
    if (!line_.empty() && line_[0] == '#') return true;
    if (!line_.empty() && line_[0] == '>') return ReadHeader();
    // Body lines are accepted only after exactly six header lines, so they cannot come before the
    // sizes line has set up the set. Once a seventh header line is read, every later body line is
    // an error.
    if (headers_ < 6 || headers_ > 6) return Error();
    // " R" is tested before " V" because operator lines also contain " V". Phase sets ignore their
    // operator lines, and lines with neither marker are skipped.
    if (line_.find(" R") != std::string::npos) {
      if (IsPhaseSet(set_)) return true;
      return set_.type == kFunction ? ReadFunctionOperator() : ReadOperator();
    }
    std::size_t v = line_.find(" V");
    if (v != std::string::npos) {
      ++tree_lines_;
      return ReadTreeLine(line_.c_str() + v + 2);
    }
    return true;
  }

  bool ReadHeader() {
    // `h` is this header line's position. The first five are kept as texts, and the sixth, the
    // sizes line, is parsed whole.
    int h = headers_++;
    std::string text = line_.substr(1);
    if (h < kHeaderTexts) set_.header[h] = FirstWord(text);
    switch (h) {
      case 0:
        for (const TypeKeyword& k : kTypeKeywords) {
          if (set_.header[0] == k.keyword) {
            set_.type = k.type;
            if (k.phase >= 0) set_.phase = k.phase;
            return true;
          }
        }
        // A type keyword outside the table is an error on the first header line.
        return Error();
      case 1: {
        GROUP_DATA& group = LoadedGroup();
        const std::string& name = set_.header[1];
        // The group named on the second header line is loaded from the tables directory if none is
        // loaded yet. A different group already loaded goes to FatalError with code 14.
        if (!group.loaded)
          ReadGroupFile(group, TablesDir(), name);  // a failure shows on the mode list
        else if (CanonicalGroupName(name) != group.name)
          FatalError(14, group.name);
        return true;
      }
      case 3:
        return ReadModeList(set_.header[3]);
      case 5:
        return ReadSizes(text);
      default:
        return true;
    }
  }

  // The list "1|3|3" gives modes 1, 3 and 3 and three vibrational modes. Each item must be a
  // representation number from 1 to NumberRepr, and there may be at most 20 items.
  bool ReadModeList(const std::string& text) {
    const GROUP_DATA& group = Group();
    set_.modes.clear();
    std::size_t start = 0;
    while (true) {
      std::size_t bar = text.find('|', start);
      std::string item = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      long r = 0;
      if (!ParseWholeInt(item, r) || r < 1 || r > group.NumberRepr) return Error();
      if (set_.modes.size() == kMaxModes) return Error("More than 20 vibrational modes");
      set_.modes.push_back(int32_t(r));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    set_.NumberVibrMods = int32_t(set_.modes.size());
    return true;
  }

  bool ReadSizes(const std::string& text) {
    int tensors = 0, trees = 0, per_tree = 0, leaves = 0;
    // The sizes line counts operators, trees (the unused tree 0 included), nodes per tree and
    // leaves. With 3 modes, "12 5 2 9" allows 12 operators, 4 trees of 2 nodes and 9 leaves.
    if (std::sscanf(text.c_str(), "%d%d%d%d", &tensors, &trees, &per_tree, &leaves) != 4) return Error();
    if (set_.NumberVibrMods < 1) return Error("The mode list must come before the sizes line");
    if (tensors < 0 || trees < 0 || leaves < 0) return Error("Negative sizes");
    // With one mode an operator's tree reference is its leaf number.
    // A tree of m modes has m - 1 nodes. Nothing is allocated from the other
    // counts: they are checked against what the file holds once it is read.
    if ((set_.NumberVibrMods == 1 && per_tree != 1) ||
        (set_.NumberVibrMods >= 2 && per_tree != set_.NumberVibrMods - 1))
      return Error("Wrong number of nodes per tree");
    set_.TENZ_LENG_MAX = tensors;
    set_.TREE_LENG_MAX = trees;
    set_.nodesPerTree = per_tree;
    set_.LEAF_LENG_MAX = leaves;
    set_.treeSize = per_tree * int32_t(sizeof(TreeNode));
    // The leaf width comes from type and phase, so the type line must precede the sizes line.
    set_.leafSize = set_.type != kFunction ? kTenzorLeafSize : (set_.phase == 1 ? kPhaseLeafSize : kFunctionLeafSize);
    set_.operators.clear();
    set_.flags.clear();
    set_.values.clear();
    set_.targets.clear();
    set_.leaves.clear();
    set_.nodes.clear();
    // Tree 0 takes the first block, so that tree t starts at node t times nodesPerTree.
    if (set_.HasTrees()) set_.nodes.resize(std::size_t(per_tree));  // tree 0, never used
    set_.treeCount = 1;
    return true;
  }

  // After "(" of the tree number field: blanks and at most five digits up to ")".
  bool ReadTreeNumber(const char*& c, int32_t& number) {
    // The field between "(" and ")" must be 3 to 9 characters: blanks, then one to five digits
    // reaching exactly to ")". "  12)" gives 12, while "1 2)" fails. The digit loop runs one digit
    // past five so that six digits are seen and refused. On failure only an excerpt prints; the
    // caller reports the line.
    const char* close = std::strchr(c, ')');
    std::ptrdiff_t width = close ? close - c : 0;
    bool ok = close && width >= 3 && width <= 9;
    const char* p = c;
    while (ok && p < close && *p == ' ') ++p;
    int digits = 0;
    int32_t value = 0;
    while (ok && p < close && std::isdigit(static_cast<unsigned char>(*p)) && digits < kMaxTreeDigits + 1) {
      value = value * 10 + (*p++ - '0');
      ++digits;
    }
    ok = ok && digits >= 1 && digits <= kMaxTreeDigits && p == close;
    if (!ok) {
      std::printf("%s\n", numberfields::Excerpt(c).c_str());
      return false;
    }
    number = value;
    c = close + 1;
    return true;
  }

  bool CheckOperatorRoom() {
    // Operators beyond the declared count are refused as they arrive, so the vectors never outgrow
    // the sizes line.
    if (set_.OperatorCount() >= set_.TENZ_LENG_MAX) return Error("More operators than the sizes line allows");
    return true;
  }

  bool ReadOperator() {
    if (!CheckOperatorRoom()) return false;
    // Transition sets carry a third leading number, stored as the operator's 16-bit extra field.
    bool transition = set_.type == kTransitionIr || set_.type == kTransitionRaman;
    int number = 0, order = 0, extra = 0;
    if (transition) {
      if (std::sscanf(line_.c_str(), "%d%d%d", &number, &order, &extra) != 3 || extra < 0 || extra > 0xFFFF)
        return Error();
    } else if (std::sscanf(line_.c_str(), "%d%d", &number, &order) != 2) {
      return Error();
    }
    if (order < 0 || order > 31) return Error();
    // Past " R" come J, "(", K, ",", N, a symmetry name and ")", then " V", a sign, the tree
    // number in parentheses, a blank and the G symmetry name.
    const char* c = line_.c_str() + line_.find(" R") + 2;
    int32_t j = 0, k = 0, n = 0, gr = 0, v_sign = 0, tree = 0, g = 0;
    if (!ParseFixedInt(c, 3, j) || !Expect(c, '(') || !ParseFixedInt(c, 3, k) || !Expect(c, ',') ||
        !ParseFixedInt(c, 3, n) || !ParseSymmetryName(c, NameWidth(), gr) || !Expect(c, ')') || !Expect(c, ' ') ||
        !Expect(c, 'V'))
      return Error();
    // J and K stay within 511 because SignExtend10 would read larger values in their 10-bit fields
    // back as negative; N must fit its 8 bits.
    if (j > 511 || k > 511 || n > 255) return Error();
    if (*c != '+' && *c != '-') return Error();
    v_sign = *c++ == '-' ? 1 : 0;
    if (!Expect(c, '(') || !ReadTreeNumber(c, tree)) return Error();
    if (!Expect(c, ' ') || !ParseSymmetryName(c, NameWidth(), g)) return Error();

    // Before the flag and the value come the tree digits (more than one
    // mode) or, in the main program's files, its power characters (two
    // groups for every number of modes).
    // With one mode, two one-character groups and one number are the main
    // program's powers with the value missing, not a flag and a value.
    std::vector<std::string> tokens = SplitBlanks(c);
    // With trees the two power groups always come first. With one mode, "0 0 2.5" is taken as
    // powers with the value missing and refused by the count check below, while "0 2.5" gives flag
    // 0 and value 2.5.
    const bool powersFirst =
        tokens.size() >= 4 || (tokens.size() == 3 && tokens[0].size() == 1 && tokens[1].size() == 1);
    std::size_t skip = (set_.HasTrees() || powersFirst) ? 2 : 0;
    int flag = 0;
    double value = 0.0;
    if (tokens.size() < skip + 2) return Error();
    const char* flag_text = tokens[skip].c_str();
    const char* value_text = tokens[skip + 1].c_str();
    // Each field one whole number ("3,28E+00" and "3.28E+0O" are none).
    if (!numberfields::ReadInt(flag_text, flag) || !numberfields::ReadReal(value_text, value)) return Error();
    // Kept only as the program keeps it: no value that is not a finite
    // number, or that could not be written back.
    if (const std::string reason = UnkeptNumberReason("value", tokens[skip + 1], value); !reason.empty())
      return Error(reason.c_str());
    // A third number is the scan target; other text after the value is ignored.
    std::optional<double> target;
    double third = 0.0;
    // A third token that does not read as a real is ignored and leaves the target empty.
    if (tokens.size() > skip + 2) {
      const char* third_text = tokens[skip + 2].c_str();
      if (numberfields::ReadReal(third_text, third)) {
        if (const std::string reason = UnkeptNumberReason("scan end value", tokens[skip + 2], third); !reason.empty())
          return Error(reason.c_str());
        target = third;
      }
    }

    OperatorRecord op;
    op.word[0] = MakeRotationalWord(j, k, uint32_t(gr), uint32_t(n));
    // The tree number is stored as the index of the tree's first node: tree 4 with 2 nodes per
    // tree becomes 8. TreeAt uses this directly, and TreeNumberOf divides it back to 4. With one
    // mode nodesPerTree is 1, so the stored value is the 1-based leaf number.
    SetOpTree(op, tree * set_.nodesPerTree);
    SetOpWord3(op, uint32_t(g), uint32_t(order), uint32_t(v_sign), uint32_t(extra));
    set_.operators.push_back(op);
    set_.flags.push_back(int32_t(flag));
    set_.values.push_back(value);
    set_.targets.push_back(target);
    // Tree numbers are checked only in Finish, because trees may come after the operators that
    // name them.
    tree_numbers_.push_back({tree, line_number_});
    return true;
  }

  // Function operators have one J standing for both J and K, no V sign, and no flag or value. Text
  // after the G symmetry is not read.
  bool ReadFunctionOperator() {
    if (!CheckOperatorRoom()) return false;
    int number = 0, order = 0;
    if (std::sscanf(line_.c_str(), "%d%d", &number, &order) != 2 || order < 0 || order > 31) return Error();
    const char* c = line_.c_str() + line_.find(" R") + 2;
    // Exactly two characters before "(" give J, which is also K.
    if (c[0] == '\0' || c[1] == '\0' || c[2] != '(') return Error();
    const char* j_text = c;
    int32_t j = 0, n = 0, gr = 0, tree = 0, g = 0;
    if (!ParseFixedInt(j_text, 2, j) || j_text != c + 2) return Error();
    c += 3;
    if (!ParseFixedInt(c, 3, n) || n > 255 || !ParseSymmetryName(c, NameWidth(), gr) || !Expect(c, ')') ||
        !Expect(c, ' ') || !Expect(c, 'V') || !Expect(c, '('))
      return Error();
    if (!ReadTreeNumber(c, tree)) return Error();
    if (!Expect(c, ' ') || !ParseSymmetryName(c, NameWidth(), g)) return Error();
    OperatorRecord op;
    op.word[0] = MakeRotationalWord(j, j, uint32_t(gr), uint32_t(n));
    SetOpTree(op, tree * set_.nodesPerTree);
    SetOpWord3(op, uint32_t(g), uint32_t(order), 0, 0);
    set_.operators.push_back(op);
    tree_numbers_.push_back({tree, line_number_});
    return true;
  }

  // Enters a leaf in the leaf table once; returns its index, or -1 when the table is full.
  int32_t AddLeaf(const uint32_t* leaf) {
    // The map key holds the leaf's words padded with zeros, and a repeated leaf returns its first
    // index. For phase leaves only the word counts, so the same word with the other sign returns
    // the first leaf and keeps that leaf's sign.
    std::array<uint32_t, 3> key = {0, 0, 0};
    int words = set_.LeafWords();
    // Phase leaves are the same leaf whatever their sign.
    int key_words = set_.leafSize == kPhaseLeafSize ? 1 : words;
    for (int i = 0; i < key_words; ++i) key[i] = leaf[i];
    auto found = leaf_index_.find(key);
    if (found != leaf_index_.end()) return found->second;
    int32_t index = set_.LeafCount();
    // A full table is reported by the caller, which knows the line.
    if (index >= set_.LEAF_LENG_MAX) return -1;
    set_.leaves.insert(set_.leaves.end(), leaf, leaf + words);
    leaf_index_.emplace(key, index);
    return index;
  }

  // One leaf for the mode of representation `mode_repr`; sets its reference.
  bool ReadLeafText(const char*& c, int32_t mode_repr, int32_t& reference) {
    uint32_t leaf[3] = {0, 0, 0};
    if (set_.type != kFunction) {
      if (!ParseLeaf(c, mode_repr, leaf)) return false;
    } else {
      if (!ParseFunctionLeafQuanta(c, mode_repr, leaf[0])) return false;
      if (set_.phase == 1) {
        int32_t sign = 0;
        if (!ParseVSign(c, sign)) return false;
        leaf[1] = uint32_t(sign);
      }
    }
    int32_t index = AddLeaf(leaf);
    if (index < 0) {
      Error("More leaves than the sizes line allows");
      // Marks that a message has already been printed, so ReadTreeLine adds no second, generic
      // error.
      reported_ = true;
      return false;
    }
    // Leaf index 0 becomes reference -1 and index 1 becomes -2, the mapping LeafIndexOfReference
    // reverses.
    reference = -1 - index;
    return true;
  }

  // A node at position `node` of the tree starting at `base`.
  bool ReadNode(const char*& c, std::size_t base, int32_t node, int32_t& counter, int& mode) {
    if (!Expect(c, '(')) return false;
    int32_t references[2] = {0, 0};
    for (int32_t& reference : references) {
      // "((" at a reference marks a subtree, because a leaf opens with "(" followed by its quanta.
      // Nodes are numbered by `counter` in the order they open, and more nodes than nodesPerTree
      // fail.
      if (c[0] == '(' && c[1] == '(') {
        int32_t child = ++counter;
        if (child >= set_.nodesPerTree) return false;
        reference = child;
        if (!ReadNode(c, base, child, counter, mode)) return false;
      } else {
        if (mode >= set_.NumberVibrMods) return false;
        // Leaves take the set's modes from left to right, and a tree with more leaves than modes
        // fails.
        if (!ReadLeafText(c, set_.modes[mode++], reference)) return false;
      }
    }
    int32_t sym = 0;
    if (!Expect(c, ')') || !ParseSymmetryName(c, NameWidth(), sym)) return false;
    // A node is stored after its children, but in the slot numbered when it opened, so the root is
    // always node 0 of the block.
    set_.nodes[base + node] = TreeNode{references[0], references[1], sym};
    return true;
  }

  bool ReadTreeLine(const char* c) {
    reported_ = false;
    // With one mode each " V" line is a single leaf. The number before " V" is not read, so leaves
    // are numbered by first appearance.
    if (!set_.HasTrees()) {
      int32_t reference = 0;
      if (!ReadLeafText(c, set_.modes[0], reference)) return reported_ ? false : Error();
      return true;
    }
    // A phase set with more than one mode is refused at its first tree line.
    if (IsPhaseSet(set_)) return Error();
    if (set_.treeCount >= set_.TREE_LENG_MAX) return Error("More trees than the sizes line allows");
    // The new tree takes the next block. On failure the block is cut off again, so a bad line
    // leaves no half tree behind.
    std::size_t base = std::size_t(set_.treeCount) * set_.nodesPerTree;
    set_.nodes.resize(base + set_.nodesPerTree);
    int32_t counter = 0;
    int mode = 0;
    // A tree is whole only when it fills every node of its block and uses every mode exactly once:
    // with 3 modes, 2 nodes and 3 leaves.
    bool ok = ReadNode(c, base, 0, counter, mode) && counter + 1 == set_.nodesPerTree && mode == set_.NumberVibrMods;
    if (!ok) {
      set_.nodes.resize(base);
      return reported_ ? false : Error();
    }
    ++set_.treeCount;
    return true;
  }

  int Finish() {
    // A file that holds fewer operators or trees than its sizes line declares
    // was cut: rewriting it would lose the rest.
    const bool cut = (!IsPhaseSet(set_) && set_.OperatorCount() < set_.TENZ_LENG_MAX) ||
                     (set_.HasTrees() ? tree_lines_ + 1 < set_.TREE_LENG_MAX : tree_lines_ < set_.LEAF_LENG_MAX);
    if (cut) {
      std::printf("The file ends before the %d operators, %d trees and %d leaves its sizes line declares\n",
                  set_.TENZ_LENG_MAX, set_.TREE_LENG_MAX, set_.LEAF_LENG_MAX);
      std::printf("Error of reading file %s line %d\n", path_.c_str(), line_number_);
      return 0;
    }
    // Every operator must name a tree (or, with one mode, a leaf) of the file.
    int32_t limit = set_.HasTrees() ? set_.treeCount - 1 : set_.LeafCount();
    for (const auto& [tree, line] : tree_numbers_) {
      if (!IsPhaseSet(set_) && (tree < 1 || tree > limit)) {
        std::printf("Tree %d of an operator is not in the file\n", tree);
        std::printf("Error of reading file %s line %d\n", path_.c_str(), line);
        return 0;
      }
    }
    if (set_.type != kFunction) {
      // The derived bits need the leaves, so they are filled only after every tree is in. Function
      // sets keep them 0.
      for (OperatorRecord& op : set_.operators) DeriveOperatorBits(op);
    }
    // Phase leaves are reordered by their word, carrying each sign along.
    if (IsPhaseSet(set_)) SortPhaseLeaves();
    set_.operators.shrink_to_fit();
    set_.flags.shrink_to_fit();
    set_.values.shrink_to_fit();
    set_.targets.shrink_to_fit();
    set_.leaves.shrink_to_fit();
    set_.nodes.shrink_to_fit();
    return 1;
  }

  // Gathers leaf indices left to right by following node references down from `reference`, which
  // is 0 for the root.
  void CollectLeaves(const TreeNode* root, int32_t reference, std::vector<int32_t>& leaves) const {
    if (reference < 0) {
      leaves.push_back(LeafIndexOfReference(reference));
      return;
    }
    CollectLeaves(root, root[reference].left, leaves);
    CollectLeaves(root, root[reference].right, leaves);
  }

  // The degree sums the total quanta of both words of every leaf, modulo 16. Diagonal stays 1 only
  // if every leaf has equal creation and annihilation words. Parity sums the group parities of
  // both word symmetries and of the leaf symmetry, modulo 2. Two leaves with totals (1, 1) and (2,
  // 0) give degree 4 and diagonal 0, since the second leaf's words differ.
  void DeriveOperatorBits(OperatorRecord& op) const {
    const GROUP_DATA& group = Group();
    std::vector<int32_t> leaves;
    if (set_.HasTrees())
      CollectLeaves(set_.TreeAt(OpTree(op)), 0, leaves);
    else
      leaves.push_back(OpTree(op) - 1);
    uint32_t degree = 0, diagonal = 1, parity = 0;
    for (int32_t index : leaves) {
      const uint32_t* leaf = set_.Leaf(index);
      degree += WordTotal(leaf[0]) + WordTotal(leaf[1]);
      if (leaf[0] != leaf[1]) diagonal = 0;
      parity += uint32_t(group.Parity(int32_t(WordSym(leaf[0]))) + group.Parity(int32_t(WordSym(leaf[1]))) +
                         group.Parity(int32_t(leaf[2])));
    }
    SetOpDerived(op, diagonal, parity & 1u, degree & 0xFu);
  }

  // Sorts the word-and-sign pairs by CompareLeafCodes on the word. The sort is stable, so equal
  // words keep their file order. A phase set reads no operators, so no reference needs to follow
  // the new order.
  void SortPhaseLeaves() {
    int32_t count = set_.LeafCount();
    std::vector<std::array<uint32_t, 2>> leaves(count);
    for (int32_t i = 0; i < count; ++i) leaves[i] = {set_.leaves[2 * i], set_.leaves[2 * i + 1]};
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const auto& a, const auto& b) { return CompareLeafCodes(a[0], b[0]) < 0; });
    for (int32_t i = 0; i < count; ++i) {
      set_.leaves[2 * i] = leaves[i][0];
      set_.leaves[2 * i + 1] = leaves[i][1];
    }
  }

  TENZOR& set_;
  std::string path_;
  std::string line_;
  int line_number_ = 0;
  int tree_lines_ = 0;  // tree lines read (leaf lines with one mode)
  int headers_ = 0;
  // Set when a reason has already been printed for the current tree line.
  bool reported_ = false;
  std::vector<std::pair<int32_t, int>> tree_numbers_;  // tree number and line of every operator
  // Maps a leaf key to its index; used only while reading, to enter each leaf once.
  std::map<std::array<uint32_t, 3>, int32_t> leaf_index_;
};

}  // namespace

// The set is filled in place; the result is Read's 1 or 0.
int ReadTenzorText(TENZOR& set, const std::string& path) { return TextReader(set, path).Read(); }

int LoadFunctionFile(TENZOR& set, const std::string& directory, const std::string& name) {
  std::string path = directory + name;
  int result = ReadTenzorText(set, path);
  // A set read successfully but not of the function type goes to FatalError with code 8.
  if (result && set.type != kFunction) FatalError(8, path);
  return result;
}

// ---------------------------------------------------------------- printers

namespace {

// A null file sends every printer to stdout.
std::FILE* Out(std::FILE* file) { return file ? file : stdout; }

std::string Name(int32_t r) { return Group().ReprName(r); }

// Gathers leaf indices left to right below `reference`, in the order PrintTenzorTreeDigits prints
// them.
void CollectTreeLeaves(const TreeNode* root, int32_t reference, std::vector<int32_t>& leaves) {
  if (reference < 0) {
    leaves.push_back(LeafIndexOfReference(reference));
    return;
  }
  CollectTreeLeaves(root, root[reference].left, leaves);
  CollectTreeLeaves(root, root[reference].right, leaves);
}

// A dimension-3 word with quanta 1, 0 and 11 and l index 2 prints "10B2".
void PrintQuanta(std::FILE* out, uint32_t word) {
  int32_t dimension = Group().Dimension(int32_t(WordModeRepr(word)));
  for (int i = 0; i < dimension && i < 3; ++i) std::fputc(QuantumChar(WordQuantum(word, i)), out);
  if (dimension == 3) std::fprintf(out, "%1u", WordL(word));
}

}  // namespace

// The inverse of ParseQuantum: 11 gives "B".
char QuantumChar(uint32_t value) { return value < 10 ? char('0' + value) : char('A' + (value - 10)); }

// Undoes the scaling from SetOpTree. With one mode the stored leaf number is returned as it is.
int32_t TreeNumberOf(const TENZOR& set, const OperatorRecord& op) {
  return set.HasTrees() && set.nodesPerTree > 0 ? OpTree(op) / set.nodesPerTree : OpTree(op);
}

void PrintHeaderLine(std::FILE* file, const std::string& text) { std::fprintf(Out(file), ">%s\n", text.c_str()); }

void PrintTenzorWord(std::FILE* file, uint32_t word, int mode) {
  std::FILE* out = Out(file);
  // Mode 1 shortens a word without quanta to "n ".
  if (mode == 1 && !WordHasQuanta(word)) {
    std::fputs("n ", out);
    return;
  }
  PrintQuanta(out, word);
  std::fputs(Name(int32_t(WordSym(word))).c_str(), out);
}

void PrintFunctionWord(std::FILE* file, uint32_t word) {
  std::FILE* out = Out(file);
  std::fputc('(', out);
  PrintQuanta(out, word);
  std::fprintf(out, ")%s", Name(int32_t(WordSym(word))).c_str());
}

void PrintLeaf(std::FILE* file, uint32_t creation, uint32_t annihilation, int32_t sym, int mode) {
  std::FILE* out = Out(file);
  // Mode 1 prints "N " for a leaf whose two words both lack quanta. Otherwise the leaf prints as
  // "(creation annihilation)symmetry", the form ParseLeaf reads.
  if (mode == 1 && !WordHasQuanta(creation) && !WordHasQuanta(annihilation)) {
    std::fputs("N ", out);
    return;
  }
  std::fputc('(', out);
  PrintQuanta(out, creation);
  std::fprintf(out, "%s ", Name(int32_t(WordSym(creation))).c_str());
  PrintQuanta(out, annihilation);
  std::fprintf(out, "%s)%s", Name(int32_t(WordSym(annihilation))).c_str(), Name(sym).c_str());
}

void PrintTenzorLeaf(std::FILE* file, const TENZOR& set, int32_t leaf_index, int mode) {
  std::FILE* out = Out(file);
  const uint32_t* leaf = set.Leaf(leaf_index);
  // A 12-byte leaf prints in full; 4- and 8-byte leaves print only their word in parentheses,
  // without any phase sign.
  if (set.leafSize == kTenzorLeafSize) {
    PrintLeaf(out, leaf[0], leaf[1], int32_t(leaf[2]), mode);
    return;
  }
  if (mode == 1 && !WordHasQuanta(leaf[0])) {
    std::fputs("n ", out);
    return;
  }
  PrintFunctionWord(out, leaf[0]);
}

// Prints a subtree as "(left right)symmetry" with no blank between the children, recursing to the
// leaves. This is the form ReadNode reads back.
void PrintTree(std::FILE* file, const TENZOR& set, const TreeNode* root, int32_t reference, int mode) {
  std::FILE* out = Out(file);
  if (reference < 0) {
    PrintTenzorLeaf(out, set, LeafIndexOfReference(reference), mode);
    return;
  }
  const TreeNode& node = root[reference];
  std::fputc('(', out);
  PrintTree(out, set, root, node.left, mode);
  PrintTree(out, set, root, node.right, mode);
  std::fprintf(out, ")%s", Name(node.sym).c_str());
}

void PrintTenzorRotationalPart(std::FILE* file, const TENZOR& set, const OperatorRecord& op) {
  std::FILE* out = Out(file);
  // Function sets print a two-wide J and no K, matching the two characters ReadFunctionOperator
  // takes before "("; other sets print J, K and N.
  if (set.type == kFunction)
    std::fprintf(out, "R%2d(%1d%s)", OpJ(op), int(OpN(op)), Name(int32_t(OpGR(op))).c_str());
  else
    std::fprintf(out, "R%1d(%1d,%1d%s)", OpJ(op), OpK(op), int(OpN(op)), Name(int32_t(OpGR(op))).c_str());
}

// Prints the power groups that ReadOperator skips: one character per leaf with its creation total,
// then, for 12-byte leaves, a blank and the annihilation totals. Two leaves with totals (1, 0) and
// (2, 1) print "12 01".
void PrintTenzorTreeDigits(std::FILE* file, const TENZOR& set, const OperatorRecord& op) {
  std::FILE* out = Out(file);
  std::vector<int32_t> leaves;
  if (set.HasTrees())
    CollectTreeLeaves(set.TreeAt(OpTree(op)), 0, leaves);
  else
    leaves.push_back(OpTree(op) - 1);
  for (int32_t i : leaves) std::fputc(QuantumChar(WordTotal(set.Leaf(i)[0])), out);
  if (set.leafSize != kTenzorLeafSize) return;
  std::fputc(' ', out);
  for (int32_t i : leaves) std::fputc(QuantumChar(WordTotal(set.Leaf(i)[1])), out);
}

// Writes one operator line in the form the reader takes back: number, order, extra for
// transitions, rotational part, V field, G symmetry, power groups when there are trees, then flag,
// value and any scan target. A missing flag or value prints as 0.
void PrintTenzorLine(std::FILE* file, const TENZOR& set, int32_t index) {
  std::FILE* out = Out(file);
  const OperatorRecord& op = set.operators[index];
  std::fprintf(out, "%3d ", index + 1);
  std::fprintf(out, "%1d ", int(OpOrder(op)));
  if (set.type == kTransitionIr || set.type == kTransitionRaman) std::fprintf(out, "%1d ", int(OpExtra(op)));
  PrintTenzorRotationalPart(out, set, op);
  int32_t tree = TreeNumberOf(set, op);
  if (set.type == kFunction)
    std::fprintf(out, " V(%3d) ", tree);
  else
    std::fprintf(out, OpVSign(op) ? " V-(%3d) " : " V+(%3d) ", tree);
  std::fprintf(out, "%s ", Name(int32_t(OpG(op))).c_str());
  if (set.HasTrees()) PrintTenzorTreeDigits(out, set, op);
  if (set.type != kFunction) {
    bool values = index < int32_t(set.flags.size()) && index < int32_t(set.values.size());
    std::fprintf(out, " %3d  %17.10lE", values ? set.flags[index] : 0, values ? set.values[index] : 0.0);
    // The scan target as the main program writes numbers.
    if (index < int32_t(set.targets.size()) && set.targets[index]) std::fprintf(out, " %18.10lE", *set.targets[index]);
  }
  std::fputc('\n', out);
}

void PrintTenzorTreeLines(std::FILE* file, const TENZOR& set) {
  std::FILE* out = Out(file);
  if (set.HasTrees()) {
    // Trees print from 1, skipping the unused tree 0. Each line number is followed by " V", the
    // marker ReadLine looks for.
    for (int32_t t = 1; t < set.treeCount; ++t) {
      std::fprintf(out, "%3d V", t);
      PrintTree(out, set, set.TreeAt(t * set.nodesPerTree), 0, 2);
      std::fputc('\n', out);
    }
    return;
  }
  for (int32_t i = 0; i < set.LeafCount(); ++i) {
    std::fprintf(out, "%3d V", i + 1);
    PrintTenzorLeaf(out, set, i, 2);
    // Phase leaves keep their sign, so that the file reads back whole.
    if (set.leafSize == kPhaseLeafSize) std::fputs(set.Leaf(i)[1] ? " -" : " +", out);
    std::fputc('\n', out);
  }
}

void PrintTenzorLines(std::FILE* file, const TENZOR& set) {
  // Operators print before trees; the reader accepts this order because tree numbers are checked
  // only at the end.
  for (int32_t i = 0; i < set.OperatorCount(); ++i) PrintTenzorLine(file, set, i);
  PrintTenzorTreeLines(file, set);
}

// A shortened line with no number, order or G symmetry; function sets stop after the V field.
void PrintTenzorLineShort(std::FILE* file, const TENZOR& set, int32_t index) {
  std::FILE* out = Out(file);
  const OperatorRecord& op = set.operators[index];
  PrintTenzorRotationalPart(out, set, op);
  int32_t tree = TreeNumberOf(set, op);
  if (set.type == kFunction) {
    std::fprintf(out, " V(%3d) ", tree);
    return;
  }
  std::fprintf(out, OpVSign(op) ? " V-(%3d) " : " V+(%3d) ", tree);
  bool values = index < int32_t(set.flags.size());
  std::fprintf(out, " %3d  %17.10lE", values ? set.flags[index] : 0, values ? set.values[index] : 0.0);
}

// Prints the operator's tree contents in place of its number, with `mode` choosing the "n" and "N"
// short forms. The G symmetry prints only for function sets.
void PrintTenzorListingLine(std::FILE* file, const TENZOR& set, int32_t index, int mode) {
  std::FILE* out = Out(file);
  const OperatorRecord& op = set.operators[index];
  std::fprintf(out, "%3d ", index + 1);
  std::fprintf(out, "%1d ", int(OpOrder(op)));
  PrintTenzorRotationalPart(out, set, op);
  if (set.type == kFunction)
    std::fputs(" V", out);
  else
    std::fputs(OpVSign(op) ? " V-" : " V+", out);
  if (set.HasTrees())
    PrintTree(out, set, set.TreeAt(OpTree(op)), 0, mode);
  else
    PrintTenzorLeaf(out, set, OpTree(op) - 1, mode);
  if (set.type == kFunction) std::fprintf(out, " %s ", Name(int32_t(OpG(op))).c_str());
  std::fputc('\n', out);
}

void PrintTenzorListing(std::FILE* file, const TENZOR& set, int mode) {
  for (int32_t i = 0; i < set.OperatorCount(); ++i) PrintTenzorListingLine(file, set, i, mode);
}

// ---------------------------------------------------------------- writer

namespace {

void WriteWhole(std::FILE* out, const TENZOR& set, const std::array<std::string, kHeaderTexts>& header) {
  for (const std::string& text : header) PrintHeaderLine(out, text);
  // The sizes line is rebuilt from the current contents, treeCount including tree 0, so the file
  // reads back with consistent sizes.
  std::fprintf(out, ">%d %d %d %d\n", set.OperatorCount(), set.treeCount, set.nodesPerTree, set.LeafCount());
  PrintTenzorLines(out, set);
}

}  // namespace

// Returns false, after printing a reason, when the path names an open stream or its replacement
// cannot be opened. A path that does not exist passes.
bool CanBeRewritten(const std::string& path) {
  int descriptor = -1;
  if (NamesOpenStream(path, descriptor)) {
    std::printf(
        "Error: %s names an open stream (descriptor %d), not a file: a parameter file is rewritten under its "
        "own name\n",
        path.c_str(), descriptor);
    return false;
  }
  // What the final write would refuse (a read-only file, a folder without
  // room for the new file beside it) is said before any work. A file that
  // is not there is the reader's to report.
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return true;
  ReplacedFile probe;
  // The probe opens the replacement the same way the final write would, and that outcome is the
  // test.
  if (probe.Open(path)) return true;
  std::printf("%s\n", probe.Failure().c_str());
  return false;
}

void WriteTenzorText(const TENZOR& set, const TenzorHeaderRecord* record) {
  // Without a record, the set's own header texts and path are used.
  std::array<std::string, kHeaderTexts> header = set.header;
  std::string path = set.path;
  if (record) {
    const auto& p = record->pattern;
    // The third header text joins the four pattern parts with underscores: "a", "b", "c" and "d"
    // give "a_b_c_d".
    header = {record->type, record->group, p[0] + "_" + p[1] + "_" + p[2] + "_" + p[3], record->modes, record->text};
    path = record->path;
    // A path found inside the word "NULL", such as "NULL" itself, sends the set to stdout instead
    // of a file.
    if (std::string_view("NULL").find(path) != std::string_view::npos) {
      WriteWhole(stdout, set, header);
      std::fflush(stdout);
      return;
    }
  }
  // Write beside the final name, then rename: a failure never leaves half a file.
  ReplacedFile out;
  if (!out.Open(path)) {
    // Refused (a read-only file) or no room beside it: the reason is the
    // message; the file itself may well have been read.
    std::printf("%s\n", out.Failure().c_str());
    throw ToolFailure(out.Failure());
  }
  WriteWhole(out.get(), set, header);
  // Only a successful Commit replaces the old file. A failure prints its reason and a "Can't
  // write" line before the throw.
  if (!out.Commit()) {
    std::printf("%s\n", out.Failure().c_str());
    std::printf("Error: Can't write file %s\n", path.c_str());
    throw ToolFailure("Can't write file " + path);
  }
}

}  // namespace parlib
