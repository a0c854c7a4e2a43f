#include "operators/table_commands.h"

#include <omp.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/j_max_limit.h"
#include "arith/k_symbol_library.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "arith/y_coeff_table.h"
#include "operators/one_mode_words.h"
#include "operators/table_coverage.h"
#include "platform/archive.h"
#include "platform/calculation_progress.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorInput = 2;               // "Input error %s\n"
constexpr int kErrorCantOpenFile = 7;        // "Can't open file %s\n"
constexpr int kErrorTdKSymbolNotExact = 31;  // "Can't represent KSymbol for Td group in rational form"
constexpr int kErrorMessage = 37;            // "%s"

// Default tables of the Build Default commands.
constexpr int kDefaultYPower = 8;
constexpr int kDefaultXPower = 6;
constexpr const char* kDefaultGroups[] = {"C3v", "Td"};

std::string NameOf(const GROUP_TABLE& t) { return std::string(t.Name, strnlen(t.Name, sizeof t.Name)); }

// Whether the K symbols of a group come from the cubic K-symbol library
// (Td, and the g irreps of Oh): the groups whose NumberOfGroup is 0.
bool CubicKSymbols(const GROUP_TABLE& t) { return t.NumberOfGroup == 0; }

// Reads an integer as "%d" does: leading white space, an optional sign and
// at least one digit; the cursor moves past the digits. False when there is
// no number or it does not fit an int.
bool ReadInt(const char*& p, int32_t& value) {
  const char* s = p;
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  long long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
    v = v * 10 + (*s - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int32_t>(v);
  p = s;
  return true;
}

// Reads an integer field as "%d" reads a string: what follows the digits is
// not looked at.
bool FieldInt(const std::string& field, int32_t& value) {
  const char* p = field.c_str();
  return ReadInt(p, value);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find(separator, start);
    fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

bool InputError(const std::string& text) {
  ReportError(kErrorInput, text);
  return false;
}

// Reads `count` integers and then the representation list (the next run of
// non-blank characters) of a Y or X parameter text.
bool ParsePowersAndIrreps(const std::string& text, int irrepCount, int32_t* numbers, int count, const char* form,
                          std::array<int32_t, kMaxSelectedIrreps>& repr) {
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i)
    if (!ReadInt(p, numbers[i])) return InputError(FormatString("'%s': expected %s", text.c_str(), form));
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* end = p;
  while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (end == p) return InputError(FormatString("'%s': expected %s", text.c_str(), form));
  for (int i = 0; i < count; ++i)
    if (numbers[i] < 0)
      return InputError(FormatString("'%s': %d is negative; powers and kMax start at 0", text.c_str(), numbers[i]));
  repr.fill(0);
  for (const std::string& item : Split(std::string(p, end), '|')) {
    int32_t irrep = 0;
    if (!FieldInt(item, irrep) || irrep < 1 || irrep > irrepCount || irrep > kMaxSelectedIrreps)
      return InputError(
          FormatString("'%s': the representation '%s' is not one of 1 to %d", text.c_str(), item.c_str(), irrepCount));
    repr[static_cast<size_t>(irrep - 1)] = 1;
  }
  return true;
}

// Makes a group table of the command's own current for its lifetime, and
// restores the current group afterwards.
class CommandGroup {
 public:
  CommandGroup() : previous_(g_pCurrentGroup) {}
  ~CommandGroup() {
    g_pCurrentGroup = previous_;
    FreeGroupTable(table_);
  }
  CommandGroup(const CommandGroup&) = delete;
  CommandGroup& operator=(const CommandGroup&) = delete;

  // Loads the group (any case) and makes it current; false after the
  // loader's message.
  bool Load(const std::string& name) {
    g_pCurrentGroup = previous_;
    FreeGroupTable(table_);
    if (!LoadGroupTable(table_, g_TablesDir, name)) return false;
    g_pCurrentGroup = &table_;
    return true;
  }
  const GROUP_TABLE& table() const { return table_; }

 private:
  GROUP_TABLE* previous_;
  GROUP_TABLE table_;
};

// The factorial and prime tables of the current mode, built for a command
// and freed when it ends.
class ModeTables {
 public:
  // `withFactorials` false: the prime list alone (exact mode only).
  ModeTables(int32_t primeBound, bool withFactorials) : exact_(g_bRationalMode != 0), factorials_(withFactorials) {
    if (exact_) {
      BuildPrimeList(primeBound);
      if (factorials_) BuildExactFactorials(primeBound);
    } else if (factorials_) {
      BuildFactorialTable(FACTORIAL_TABLE, 1000);
    }
  }
  ~ModeTables() {
    if (exact_) {
      if (factorials_) FreeExactFactorials();
      FreePrimeList();
    } else if (factorials_) {
      FreeFactorialTable(FACTORIAL_TABLE);
    }
  }
  ModeTables(const ModeTables&) = delete;
  ModeTables& operator=(const ModeTables&) = delete;

 private:
  bool exact_;
  bool factorials_;
};

// Binds the K-symbol library for the lifetime of the object.
class BoundKSymbolLibrary {
 public:
  BoundKSymbolLibrary() : bound_(BindKSymbolLibrary() != 0) {}
  ~BoundKSymbolLibrary() {
    if (bound_) ReleaseKSymbolLibrary();
  }
  BoundKSymbolLibrary(const BoundKSymbolLibrary&) = delete;
  BoundKSymbolLibrary& operator=(const BoundKSymbolLibrary&) = delete;
  bool bound() const { return bound_; }

 private:
  bool bound_;
};

// The irreps of a selection that the group has.
std::array<int32_t, kMaxSelectedIrreps> GroupSelection(const GROUP_TABLE& t,
                                                       const std::array<int32_t, kMaxSelectedIrreps>& selection) {
  std::array<int32_t, kMaxSelectedIrreps> repr{};
  for (int i = 0; i < std::min<int>(t.NumberRepr, kMaxSelectedIrreps); ++i)
    repr[static_cast<size_t>(i)] = selection[static_cast<size_t>(i)] > 0 ? 1 : 0;
  return repr;
}

int BuildYTable(const YTableRequest& request, bool dump) {
  CYCoeffTable table;
  table.PowerL = request.powerLeft;
  table.PowerR = request.powerRight;
  table.m_Repr = request.repr;
  table.m_bYY = 0;
  const int ok = table.Build(BuilderWordSource()) && (!dump || table.WriteDump()) && table.Save();
  table.Free();
  return ok;
}

int BuildXTable(const XTableRequest& request, bool dump) {
  CXCoeffTable table;
  table.PowerL = request.powerLeft;
  table.PowerR = request.powerRight;
  table.Max_k = request.maxK;
  table.m_Repr = request.repr;
  const int ok = table.Build(BuilderWordSource()) && (!dump || table.WriteDump()) && table.Save();
  table.Free();
  return ok;
}

int Build6GTable(bool dump) {
  CG6SymbolTable table;
  const int ok = table.Build() && (!dump || table.Dump()) && table.Save();
  table.Free();
  return ok;
}

// Builds the K table of the current group. `bindFailed` is set when the
// K-symbol library could not be bound.
int BuildKTable(const KTableRequest& request, bool& bindFailed) {
  bindFailed = false;
  CKSymbolTable table;
  table.J_Ham = request.J_Ham;
  table.J_Commut = request.J_Commut;
  table.J_Matr = request.J_Matr;
  table.J_Dip = request.J_Dip;
  table.J_Raman = request.J_Raman;
  int ok = 0;
  if (CubicKSymbols(*g_pCurrentGroup)) {
    BoundKSymbolLibrary library;
    if (!library.bound()) {
      bindFailed = true;
      return 0;
    }
    ok = table.Build();
  } else {
    ok = table.Build();
  }
  table.Free();
  return ok;
}

int BuildNineGListing() {
  const std::string group = NameOf(*g_pCurrentGroup);
  const bool exact = g_bRationalMode != 0;
  const std::string path = g_TablesDir + "G9_" + RationalInfix() + group + ".dem";
  CG6SymbolTable sixG;
  if (!sixG.Load()) return 0;
  const int n = g_pCurrentGroup->NumberRepr;
  std::string text;
  int count = 0;
  int a[9];
  // a[0] outermost, a[8] innermost.
  std::fill(a, a + 9, 1);
  for (;;) {
    double value = 0.0;
    CRepresentDouble exactValue;
    const int nonZero = exact ? sixG.NineGSymbolExact(a, &exactValue) : sixG.NineGSymbol(a, &value);
    if (nonZero) {
      if (exact) value = exactValue.ToDouble();
      text += FormatString("%d %d %d  %d %d %d  %d %d %d %lf ", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                           value);
      if (exact) exactValue.Print(text);
      text += '\n';
      ++count;
    }
    int i = 8;
    while (i >= 0 && a[i] == n) a[i--] = 1;
    if (i < 0) break;
    ++a[i];
  }
  text += FormatString("Number=%d\n", count);
  sixG.Free();
  if (!WriteFileAtomically(path, text)) return ReportError(kErrorCantOpenFile, path);
  return 1;
}

// The question before a table that covers more is replaced: Yes replaces
// it, No keeps it.
bool ReplaceLargerTable(const std::string& file, const std::string& existing, const std::string& requested) {
  return ShowText(FormatString("The table %s in the tables folder '%s' covers more than the one asked for:\n"
                               "  in the folder: %s\n  asked for: %s\n"
                               "Projects that need the larger table stop once it is replaced.\n\n"
                               "Replace it? (Yes replaces it, No keeps the larger table.)",
                               file.c_str(), g_TablesDir.c_str(), existing.c_str(), requested.c_str()),
                  MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Whether the K, Y or X table file `file` (its name) at `path` reads back
// whole, as a calculation would read it (its loader's messages held back).
bool ReadsBackWhole(const std::string& file, const std::string& path) {
  const ScopedMessageCapture quiet;
  if (file.rfind("K_", 0) == 0) {
    CKSymbolTable table;
    const int read = table.ReadFile(path, std::max(1, omp_get_max_threads()));
    table.Free();
    return read == 1;
  }
  if (file.rfind("Y_", 0) == 0) {
    CYCoeffTable table;
    return table.ReadFile(path) == 1;
  }
  CXCoeffTable table;
  return table.ReadFile(path) == 1;
}

// What to build in place of the table file `file` (path `path`) whose
// request is `requested`: the request itself, or, for a file that covers
// more, what the policy makes of it. False when the file is kept; the
// outcome then says so. A file that does not read back whole (a damaged
// table) is never kept: it is built again as requested. `onceWritten`
// receives what to say of the file it replaces once the new one is written
// (empty: nothing).
template <class Request, class ReadCoverage>
bool ResolveExistingTable(const std::string& file, const std::string& path, Request& requested,
                          ReadCoverage readCoverage, LargerTablePolicy policy, TablesOutcome& outcome,
                          std::string& onceWritten) {
  onceWritten.clear();
  Request existing;
  if (policy == LargerTablePolicy::kReplace || !readCoverage(path, existing) || Covers(requested, existing))
    return true;
  if (!ReadsBackWhole(file, path)) {
    onceWritten = FormatString("%s: built again, since the one there does not read back whole", file.c_str());
    return true;
  }
  const std::string was = DescribeCoverage(existing);
  if (policy == LargerTablePolicy::kAsk) {
    if (ReplaceLargerTable(file, was, DescribeCoverage(requested))) return true;
  } else if (!Covers(existing, requested)) {
    const Request asked = requested;
    requested = Union(existing, requested);
    onceWritten = FormatString("%s: widened to cover both the table it replaces (%s) and the one asked for (%s)",
                               file.c_str(), was.c_str(), DescribeCoverage(asked).c_str());
    return true;
  }
  outcome.kept.push_back(file);
  outcome.report.push_back(FormatString("kept %s (%s), which covers more than the one asked for (%s)", path.c_str(),
                                        was.c_str(), DescribeCoverage(requested).c_str()));
  return false;
}

// Builds the tables of one group, each announced on the current calculation
// progress. False when the build must end (the group or the K-symbol
// library unusable, or the user interrupted it).
bool BuildTablesOfGroup(const GroupTablesRequest& request, LargerTablePolicy policy, TablesOutcome& outcome) {
  CommandGroup group;
  if (!group.Load(request.group)) {
    outcome.failed.push_back(FormatString("the tables of %s", request.group.c_str()));
    return false;
  }
  const GROUP_TABLE& t = group.table();
  const std::string infix = RationalInfix();
  CalculationProgress& progress = CurrentCalculationProgress();
  auto fileOf = [&](const char* prefix) { return prefix + infix + NameOf(t) + ".tbl"; };
  // Announces the table of `prefix`; false when the user has interrupted.
  auto start = [&](const char* prefix) {
    if (progress.CheckInterrupt()) return outcome.interrupted = true, false;
    progress.ShowStep("Table " + fileOf(prefix));
    progress.ShowFile(g_TablesDir + fileOf(prefix));
    progress.ShowProgress("");
    return true;
  };
  // Says what the folder holds after the build of the table of `prefix`:
  // the table written (what it covers, and `onceWritten` of the one it
  // replaced), or the one there as it was. False when the user has
  // interrupted.
  auto note = [&](int ok, const char* prefix, const std::string& coverage, const std::string& onceWritten) {
    const std::string path = g_TablesDir + fileOf(prefix);
    if (ok) {
      outcome.built.push_back(fileOf(prefix));
      outcome.report.push_back("wrote " + path + (coverage.empty() ? "" : " (" + coverage + ")"));
      if (!onceWritten.empty()) outcome.report.push_back(onceWritten);
    }
    if (progress.CheckInterrupt()) return outcome.interrupted = true, false;
    if (ok) return true;
    outcome.failed.push_back(fileOf(prefix));
    if (std::error_code error; std::filesystem::exists(path, error))
      outcome.report.push_back(fileOf(prefix) + " was not written: the one in the tables folder stays as it was");
    return true;
  };
  if (request.sixG && (!start("G6_") || !note(Build6GTable(false), "G6_", "", ""))) return false;

  // The Y or X table of `wanted`, unless one there that covers more is kept.
  auto selectionTable = [&](const char* prefix, auto wanted, auto readCoverage, auto build) {
    wanted.repr = GroupSelection(t, wanted.repr);
    if (!start(prefix)) return false;
    std::string onceWritten;
    return !ResolveExistingTable(fileOf(prefix), g_TablesDir + fileOf(prefix), wanted, readCoverage, policy, outcome,
                                 onceWritten) ||
           note(build(wanted, false), prefix, DescribeCoverage(wanted), onceWritten);
  };
  if (request.y && !selectionTable("Y_", *request.y, ReadYTableCoverage, BuildYTable)) return false;
  if (request.x && !selectionTable("X_", *request.x, ReadXTableCoverage, BuildXTable)) return false;
  // In exact mode the cubic K symbols have no exact form: no K table for a
  // cubic group.
  if (!request.k || (CubicKSymbols(t) && g_bRationalMode)) return true;
  KTableRequest k = *request.k;
  if (!start("K_")) return false;
  std::string onceWritten;
  if (!ResolveExistingTable(fileOf("K_"), g_TablesDir + fileOf("K_"), k, ReadKTableCoverage, policy, outcome,
                            onceWritten))
    return true;
  bool bindFailed = false;
  if (!note(BuildKTable(k, bindFailed), "K_", DescribeCoverage(k), onceWritten)) return false;
  return !bindFailed;
}

// The tables of Build Default for one group.
GroupTablesRequest DefaultGroupTables(const std::string& name, int J, int order) {
  GroupTablesRequest request;
  request.group = name;
  YTableRequest y;
  y.powerLeft = y.powerRight = kDefaultYPower;
  y.repr.fill(1);
  XTableRequest x;
  x.powerLeft = x.powerRight = x.maxK = kDefaultXPower;
  x.repr.fill(1);
  KTableRequest k;
  k.J_Ham = k.J_Commut = order;
  k.J_Matr = k.J_Dip = J;
  k.J_Raman = 0;
  request.y = y;
  request.x = x;
  request.k = k;
  return request;
}

}  // namespace

OneModeWordSource BuilderWordSource() {
  OneModeWordSource source;
  source.words = &MakeVibrationalLeaves;
  source.couplings = &CoupleVibSets;
  return source;
}

int OnRational() {
  g_bRationalMode = g_bRationalMode ? 0 : 1;
  return g_bRationalMode;
}

std::string TablesDialogGroup() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return (t != nullptr && t->Loaded > 0) ? NameOf(*t) : std::string("C3v");
}

bool ParseYTableParameters(const std::string& text, int irrepCount, YTableRequest& out) {
  int32_t numbers[2] = {0, 0};
  YTableRequest request;
  if (!ParsePowersAndIrreps(text, irrepCount, numbers, 2, "PowerLeft PowerRight Repr1|Repr2...", request.repr))
    return false;
  request.powerLeft = numbers[0];
  request.powerRight = numbers[1];
  out = request;
  return true;
}

bool ParseXTableParameters(const std::string& text, int irrepCount, XTableRequest& out) {
  int32_t numbers[3] = {0, 0, 0};
  XTableRequest request;
  if (!ParsePowersAndIrreps(text, irrepCount, numbers, 3, "PowerLeft PowerRight kMax Repr1|Repr2...", request.repr))
    return false;
  request.powerLeft = numbers[0];
  request.powerRight = numbers[1];
  request.maxK = numbers[2];
  out = request;
  return true;
}

bool ParseKTableParameters(const std::string& text, KTableRequest& out) {
  static const char* const kFieldNames[5] = {"JHam", "JCommut", "JMatr", "JDipol", "JRaman"};
  const std::vector<std::string> fields = Split(text, '|');
  if (fields.size() > 5)
    return InputError(FormatString("'%s': at most five fields JHam|JCommut|JMatr|JDipol|JRaman", text.c_str()));
  int32_t values[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!FieldInt(fields[i], values[i]))
      return InputError(FormatString("'%s': field %zu '%s' is not an integer", text.c_str(), i + 1, fields[i].c_str()));
    if (!JMaxWithinLimit(values[i]))
      return InputError(FormatString("'%s': ", text.c_str()) + JMaxOutsideLimitText(kFieldNames[i], values[i]));
  }
  out.J_Ham = values[0];
  out.J_Commut = values[1];
  out.J_Matr = values[2];
  out.J_Dip = values[3];
  out.J_Raman = values[4];
  return true;
}

namespace {

// The refusal of a K table of a cubic group in exact mode, with the remedy.
int ReportNoExactKSymbols(const GROUP_TABLE& t) {
  ShowText(std::string(ErrorMessageText(kErrorTdKSymbolNotExact)) +
               FormatString("\nThe point group %s has no exact K symbols: switch off Tools > Rational (Expert "
                            "User) and build its K table in floating-point mode.",
                            NameOf(t).c_str()),
           MB_OK);
  return 0;
}

// The refusal of a K table of a group without K symbols.
int ReportNoKSymbols(const GROUP_TABLE& t) {
  ShowText(NoKTableText(NameOf(t)), MB_ICONHAND);
  return 0;
}

}  // namespace

std::string NoKTableText(const std::string& group) {
  return FormatString(
      "The point group %s has no K table: it has no symmetrized rotational functions, so no K symbols. Its other "
      "tables, operator sets and parameter files are made as for every group; its calculation stops before the "
      "matrix elements.",
      group.c_str());
}

int CheckParticularTableFields(int kind, const std::string& groupName, const std::string& parameters) {
  if (kind < kTable6G || kind > kTableK) return ReportError(kErrorMessage, FormatString("Unknown table kind %d", kind));
  CommandGroup group;
  if (!group.Load(groupName)) return 0;
  const GROUP_TABLE& t = group.table();
  YTableRequest y;
  XTableRequest x;
  KTableRequest k;
  switch (kind) {
    case kTableY:
      return ParseYTableParameters(parameters, t.NumberRepr, y) ? 1 : 0;
    case kTableX:
      return ParseXTableParameters(parameters, t.NumberRepr, x) ? 1 : 0;
    case kTableK:
      if (!ParseKTableParameters(parameters, k)) return 0;
      if (!HasRotationalFunctions(t)) return ReportNoKSymbols(t);
      if (CubicKSymbols(t) && g_bRationalMode) return ReportNoExactKSymbols(t);
      return 1;
    default:
      return 1;
  }
}

int BuildParticularTable(int kind, const std::string& groupName, const std::string& parameters,
                         LargerTablePolicy policy, ParticularTableFiles* files) {
  if (kind < kTable6G || kind > kTableK) return ReportError(kErrorMessage, FormatString("Unknown table kind %d", kind));
  CommandGroup group;
  if (!group.Load(groupName)) return 0;
  const GROUP_TABLE& t = group.table();
  const bool exact = g_bRationalMode != 0;
  const std::string tail = RationalInfix() + NameOf(t) + ".tbl";
  // The files of the table of `prefix` that the command writes.
  const auto done = [&](int ok, const char* prefix, std::initializer_list<const char*> extensions) {
    if (ok && files != nullptr)
      for (const char* extension : extensions)
        files->written.push_back(g_TablesDir + prefix + RationalInfix() + NameOf(t) + extension);
    return ok;
  };
  // False when the table of `prefix` there covers more and is kept (the
  // files then say so).
  const auto resolve = [&](const char* prefix, auto& request, auto readCoverage) {
    TablesOutcome outcome;
    std::string onceWritten;
    if (ResolveExistingTable(prefix + tail, g_TablesDir + prefix + tail, request, readCoverage, policy, outcome,
                             onceWritten))
      return true;
    if (files != nullptr) files->kept.insert(files->kept.end(), outcome.report.begin(), outcome.report.end());
    return false;
  };
  switch (kind) {
    case kTable6G: {
      ModeTables mode(1000, false);
      return done(Build6GTable(true), "G6_", {".tbl", ".dem"});
    }
    case kTable9G: {
      ModeTables mode(1000, false);
      return done(BuildNineGListing(), "G9_", {".dem"});
    }
    case kTableY: {
      YTableRequest request;
      if (!ParseYTableParameters(parameters, t.NumberRepr, request)) return 0;
      if (!resolve("Y_", request, ReadYTableCoverage)) return 1;
      ModeTables mode(1000, true);
      return done(BuildYTable(request, true), "Y_", {".tbl", ".dem"});
    }
    case kTableX: {
      XTableRequest request;
      if (!ParseXTableParameters(parameters, t.NumberRepr, request)) return 0;
      if (!resolve("X_", request, ReadXTableCoverage)) return 1;
      ModeTables mode(1000, true);
      return done(BuildXTable(request, true), "X_", {".tbl", ".dem"});
    }
    default: {
      KTableRequest request;
      if (!ParseKTableParameters(parameters, request)) return 0;
      if (!HasRotationalFunctions(t)) return ReportNoKSymbols(t);
      if (CubicKSymbols(t) && exact) return ReportNoExactKSymbols(t);
      if (!resolve("K_", request, ReadKTableCoverage)) return 1;
      ModeTables mode(1000, true);
      bool bindFailed = false;
      return done(BuildKTable(request, bindFailed), "K_", {".tbl"});
    }
  }
}

std::string ParticularTableWrittenText(const ParticularTableFiles& files, const char* ending) {
  std::string text = ending != nullptr ? ending : "End of calculation";
  if (!files.written.empty()) text += "\nWritten:";
  for (const std::string& path : files.written) text += "\n  " + path;
  for (const std::string& line : files.kept) text += "\nNothing written; " + line;
  return text;
}

TablesOutcome BuildGroupTables(const std::vector<GroupTablesRequest>& requests, LargerTablePolicy policy) {
  TablesOutcome outcome;
  const bool exact = g_bRationalMode != 0;
  ModeTables mode(exact ? 2000 : 1000, true);
  for (const GroupTablesRequest& request : requests)
    if (!BuildTablesOfGroup(request, policy, outcome)) break;
  outcome.ok = outcome.failed.empty() && !outcome.interrupted ? 1 : 0;
  return outcome;
}

std::vector<GroupTablesRequest> DefaultTablesRequests(int J, int order) {
  std::vector<GroupTablesRequest> requests;
  for (const char* name : kDefaultGroups) requests.push_back(DefaultGroupTables(name, J, order));
  return requests;
}

int BuildDefaultTables(int J, int order) {
  return BuildGroupTables(DefaultTablesRequests(J, order), LargerTablePolicy::kReplace).ok;
}

const DefaultTablesCommand* FindDefaultTablesCommand(int commandId) {
  for (const DefaultTablesCommand& c : kDefaultTablesCommands)
    if (c.commandId == commandId) return &c;
  return nullptr;
}

TablesOutcome RunBuildDefault(int commandId, LargerTablePolicy policy) {
  const DefaultTablesCommand* command = FindDefaultTablesCommand(commandId);
  if (command == nullptr) {
    TablesOutcome unknown;
    unknown.failed.push_back(FormatString("unknown Build Default command %d", commandId));
    return unknown;
  }
  return BuildGroupTables(DefaultTablesRequests(command->J, command->order), policy);
}

namespace {

std::string JoinNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

}  // namespace

void ShowTablesOutcome(const TablesOutcome& outcome, bool endedWhileAsked) {
  const std::string kept =
      outcome.kept.empty()
          ? std::string()
          : "\nKept, since they cover more than asked for: " + JoinNames(outcome.kept) + " in '" + g_TablesDir + "'.";
  if (outcome.ok && (endedWhileAsked || !kept.empty())) {
    ShowText((endedWhileAsked ? std::string(kEndOfCalculationWhileAsked) : MessageText(IDS_END_OF_CALCULATION)) + kept,
             MB_ICONINFORMATION);
  } else if (outcome.ok) {
    ShowMessage(nullptr, MB_ICONINFORMATION, IDS_END_OF_CALCULATION);
  } else if (outcome.interrupted) {
    ShowText("Calculation interrupted.\nKept: " +
                 (outcome.built.empty() ? std::string("no table") : "the tables " + JoinNames(outcome.built)) +
                 " in '" + g_TablesDir + "'. The table under way when you interrupted was not written.",
             MB_ICONINFORMATION);
  } else {
    ReportError(kErrorMessage, "Tables not built: " + JoinNames(outcome.failed));
  }
}

int OnBuildDefault(int commandId, LargerTablePolicy policy) {
  const TablesOutcome outcome = RunBuildDefault(commandId, policy);
  ShowTablesOutcome(outcome);
  return outcome.ok;
}
