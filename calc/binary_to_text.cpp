/*
 * Turns a calculation's binary files into text listings: matrix elements (.mte), parameter sets
 * (.par), eigenvectors (.egn), transition moments (.tir) and the coefficient tables (.tbl).
 * OnRewriteBinaryInAscii chooses by extension. For .mte it checks the header and hands a
 * CBinaryToASCII to a dialog, whose WriteToFile writes the listing. A .tbl goes to
 * WriteTableListing, and the other kinds go to a listing function that writes into a
 * TextOutputFile, which replaces the output only when the listing returns 1. Every listing runs
 * inside a ListingGroupScope, so the file's own group table is current while the file is read; the
 * previous group and the rational mode come back afterwards.
 */
#include "calc/binary_to_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "arith/app_globals.h"
#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "calc/eigen_vector_file.h"
#include "calc/matr_elm_file.h"
#include "calc/text_output_file.h"
#include "calc/transition_moments.h"
#include "operators/binary_operator_set.h"
#include "operators/operator_coefficient.h"
#include "operators/operator_orderings.h"
#include "operators/parameter_file.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace {

constexpr int kErrorCantOpen = 7;           // "Can't open file %s\n"
constexpr int kErrorCorruptedMatrElm = 23;  // "Corrupted matrix elements file '%s'\n"
constexpr int kErrorUnknownFileType = 32;   // "Unknown type of file '%s'"
constexpr int kErrorText = 37;              // "%s"
constexpr int kListingFieldWidth = 6;       // operator-number width of the listings
// How many of the largest-magnitude components are printed for each eigenvector level.
constexpr int kListedComponents = 3;

// Lets the unique_ptr close the input stream on every return path of OnRewriteBinaryInAscii;
// reset() closes it early.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void Write(std::FILE* out, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
}

// Each char is cast to unsigned char first, because std::tolower takes only values representable
// as unsigned char, or EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The basis functions of a set in block-key order, for lookups by block.
class BlockIndex {
 public:
  // The functions are copied, then ordered with the same Less that Has passes to binary_search;
  // the search needs the two orders to match.
  explicit BlockIndex(const COperatorSet& functions) : sorted_(functions.pTensors) {
    std::stable_sort(sorted_.begin(), sorted_.end(), Less);
  }
  bool Has(int P, int J, int G) const {
    // The probe carries only the order, J and G, so a lookup succeeds for any function whose block
    // key compares equal under CompareBlockKeys.
    TensorOperator key;
    key.SetOrder(P);
    key.SetJ(J);
    key.SetG(G);
    return std::binary_search(sorted_.begin(), sorted_.end(), key, Less);
  }
  // The largest J of the set's functions, -1 for an empty set: blocks above
  // it hold no functions, whatever J range a header claims.
  int LargestJ() const {
    int largest = -1;
    for (const TensorOperator& f : sorted_) largest = std::max(largest, f.J());
    return largest;
  }

 private:
  static bool Less(const TensorOperator& a, const TensorOperator& b) { return CompareBlockKeys(a, b) < 0; }
  std::vector<TensorOperator> sorted_;
};

// The label of basis function `index`, or "" when the set has no such one.
std::string FunctionLabel(const COperatorSet& functions, long long index) {
  // The index arrives as long long because callers add a block's firstFunction to a component
  // offset.
  if (index < 0 || index >= static_cast<long long>(functions.pTensors.size())) return {};
  return FormatOperatorLabel(functions, static_cast<int>(index), kListingFieldWidth);
}

// sqrt(a! b!) from the mantissas and decimal exponents of the factorial
// table.
double SqrtFactorialProduct(unsigned a, unsigned b) {
  // Indices beyond the table yield 0.0. The square root of the mantissa product is scaled by half
  // the summed exponents, so the result can be formed even where a!·b! itself would overflow a
  // double; 200! alone already exceeds the double range.
  const auto& entries = FACTORIAL_TABLE.entries;
  if (a >= entries.size() || b >= entries.size()) return 0.0;
  const FACTORIAL_ENTRY& x = entries[a];
  const FACTORIAL_ENTRY& y = entries[b];
  return std::sqrt(x.fact * y.fact) * std::pow(10.0, 0.5 * (x.factExp + y.factExp));
}

// Reads the parameter set stored first behind the address table of an open
// eigenvector or transition-moment file. 1, or 0 after the reader's message.
int ReadStoredParameters(CEigenVectorFile& file, COperatorSet& set) {
  // The parameters follow the header, 8 bytes for each stored double and one EigenBlockAddress for
  // each block. For example, 100 doubles and 2 blocks put them at kEigenHeaderLength + 800 +
  // 2·sizeof(EigenBlockAddress).
  const std::int64_t offset = kEigenHeaderLength + 8 * file.m_nTotalDoubles +
                              static_cast<std::int64_t>(sizeof(EigenBlockAddress)) * file.m_nBlocks;
  if (file.m_pStream == nullptr || !blockfile::SeekTo(file.m_pStream, offset)) return 0;
  return READ_OPERATORS_BINARY(file.m_pStream, set, file.m_strFileName);
}

// The matrix-element header "%4s%15lld%14d%15lld%4d%4d%4d": the kind, when
// all seven fields read and the file is complete.
bool ReadMatrElmKind(std::FILE* file, int& kind) {
  // The extra zero byte leaves the buffer terminated. A group field of four spaces is rejected.
  char header[kMatrElmHeaderLength + 1] = {};
  if (std::fread(header, 1, kMatrElmHeaderLength, file) != static_cast<size_t>(kMatrElmHeaderLength)) return false;
  const char* group = header;
  while (group < header + 4 && *group == ' ') ++group;
  if (group == header + 4) return false;
  // Widths of the six numeric fields after the 4-character group. values[3] is the kind, and the
  // last field must be 1 for a complete file.
  static constexpr int kWidths[] = {15, 14, 15, 4, 4, 4};
  long long values[6] = {};
  const char* field = header + 4;
  for (int i = 0; i < 6; ++i) {
    if (!blockfile::ParseField(field, kWidths[i], values[i])) return false;
    field += kWidths[i];
  }
  if (values[5] != 1) return false;
  kind = static_cast<int>(values[3]);
  return true;
}

// One table holder of the ".tbl" listing.
struct TableKind {
  const char* exactPrefix;
  const char* prefix;
};
// The order G6, K, X, Y gives the kind numbers 0 to 3 that WriteTableListing switches on. For each
// kind the exact prefix is tried first, since a name such as "K_r_C3v" also begins with "K_".
constexpr TableKind kTableKinds[] = {{"G6_r_", "G6_"}, {"K_r_", "K_"}, {"X_r_", "X_"}, {"Y_r_", "Y_"}};

// Compares the prefix case-insensitively; a text shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && Lower(text.substr(0, n)) == Lower(prefix);
}

// A listing reads its file with the file's own group: for its length an
// empty group table of its own is current, which the file's reader loads
// with the group the file names. On leaving, the current group (an open
// project's, or the process-wide one) and the rational mode come back as
// they were.
class ListingGroupScope {
 public:
  // Saves the current group and the rational mode, then makes the empty table_ current, so the
  // file's reader fills this table and not the caller's.
  ListingGroupScope() : previous_(g_pCurrentGroup), rational_(g_bRationalMode) { g_pCurrentGroup = &table_; }
  ~ListingGroupScope() {
    g_bRationalMode = rational_;
    // With no previous group, the process-wide Group becomes current.
    g_pCurrentGroup = previous_ != nullptr ? previous_ : &Group;
    FreeGroupTable(table_);
  }
  // Copying is deleted: a copy's destructor would free table_ again and restore the globals a
  // second time.
  ListingGroupScope(const ListingGroupScope&) = delete;
  ListingGroupScope& operator=(const ListingGroupScope&) = delete;

  GROUP_TABLE& table() { return table_; }
  // After the file is read: when the group it named is the one that was
  // current, the listing goes on with that table (an open project's, with
  // the variant its pattern gave it).
  void PreferPreviousOfSameGroup() {
    // Switches back only when both tables are loaded and their names agree up to the size of Name.
    if (previous_ != nullptr && previous_->Loaded > 0 && table_.Loaded > 0 &&
        std::strncmp(previous_->Name, table_.Name, sizeof table_.Name) == 0)
      g_pCurrentGroup = previous_;
  }

 private:
  GROUP_TABLE table_;
  GROUP_TABLE* previous_;
  int rational_;
};

}  // namespace

// Returns 0 at once with no input path, or when the file, its parameters or its functions cannot
// be read. Only the low four bits of m_nFileKind count, so 17 acts as 1. Kind 1 prints each
// block's reference ranges; kind 4 prints the lower and upper block keys.
int CBinaryToASCII::WriteToFile(const std::string& outputPath) {
  if (m_strBinaryPath.empty()) return 0;
  const ListingGroupScope scope;
  CMatrElmFile file;
  file.m_strFileName = m_strBinaryPath;
  if (!file.OpenMatrElmFile() || !file.LoadMatrElmParameters() || !file.LoadMatrElmFunctions()) return 0;
  // The listing appears whole, and only for a file that could be read.
  TextOutputFile output;
  if (!output.Open(outputPath)) return output.ShowFailure(), 0;
  std::FILE* out = output.Stream();
  const int kind = m_nFileKind & 15;

  Write(out, " <F|H|F> corresponded numbres <F| and H in the end of file\n");
  for (const MatrElmBlockAddress& block : file.m_addresses) {
    // Blocks with an empty body, or with J outside [m_nJUpMin, m_nJUpMax], are skipped.
    if (block.endBody <= block.firstBody) continue;
    const BlockKey& key = block.key;
    if (key.J < m_nJUpMin || key.J > m_nJUpMax) continue;
    if (kind == 1) {
      std::vector<MatrElmRefer> refer;
      if (file.LoadMatrElmRefer(key, &refer) == nullptr) continue;
      Write(out,
            FormatString("Polyad=%d J=%2d G=%s  Begin=%7lld End=%7lld\n", key.P, key.J, blockfile::IrrepName(key.G),
                         static_cast<long long>(block.firstRefer), static_cast<long long>(block.endRefer)));
      // Only references with first < end are printed, numbered from 1 by their position in the
      // block.
      for (size_t i = 0; i < refer.size(); ++i)
        if (refer[i].first < refer[i].end)
          Write(out, FormatString("References #H=%7d %7lld %7lld\n", static_cast<int>(i) + 1,
                                  static_cast<long long>(refer[i].first), static_cast<long long>(refer[i].end)));
    } else if (kind == 4) {
      Write(out, FormatString("Lower: Polyad=%d J=%2d G=%s  Upper: Polyad=%d J=%2d G=%s\n", key.P, key.J,
                              blockfile::IrrepName(key.G), key.upperP, key.upperJ, blockfile::IrrepName(key.upperG)));
    }
    std::vector<MatrElmRecord> records;
    // A block whose elements cannot be loaded is reported, and the listing goes on with the next
    // block.
    if (file.LoadMatrElm(key, &records) == nullptr) {
      ShowMessage(nullptr, MB_OK, IDS_MATRIX_ELEMENTS_NOT_FOUND);
      continue;
    }
    Write(out, "\n");
    for (size_t k = 0; k < records.size(); ++k) {
      const MatrElmRecord& r = records[k];
      // An operator index outside the parameter set aborts the listing before Commit, so the
      // output file is not replaced.
      if (r.operatorIndex < 0 || r.operatorIndex >= file.m_parameters.nTensors)
        return ReportError(kErrorCorruptedMatrElm, m_strBinaryPath);
      // Row, operator and column are printed from 1; k counts from 0 within each block.
      Write(out, FormatString("%5d <%8d| H=%8d |%8d>  %25.14lE\n", static_cast<int>(k), r.row + 1, r.operatorIndex + 1,
                              r.column + 1, r.value));
    }
  }
  // The operator sets are written after all blocks, so the numbers in the element lines can be
  // looked up at the end of the listing.
  Write(out, "Hamiltonian:\n" + FormatOperators(file.m_parameters, kListingFieldWidth));
  Write(out, "Functions(Lower):\n" + FormatOperators(file.m_functions, kListingFieldWidth));
  if (kind == 4) Write(out, "Functions(Upper):\n" + FormatOperators(file.m_upperFunctions, kListingFieldWidth));
  file.CloseMatrElmFile();
  if (!output.Commit()) return output.ShowFailure(), 0;
  ShowText(ListingWrittenText(m_strBinaryPath, outputPath), MB_ICONINFORMATION);
  return 1;
}

std::string ListingWrittenText(const std::string& input, const std::string& output) {
  return "End of calculation\nThe listing of '" + input + "' is written in '" + output + "'.";
}

// The factorial table is built if needed. Release frees it on every return path, but only when
// this call built it. Release is declared after scope, so it is destroyed before scope restores
// the group.
int WriteParameterListing(const std::string& path, std::FILE* out) {
  ListingGroupScope scope;
  const bool factorialsBuilt = FACTORIAL_TABLE.built != 0;
  BuildFactorialTable(FACTORIAL_TABLE, 1000);
  struct Release {
    bool keep;
    ~Release() {
      if (!keep) FreeFactorialTable(FACTORIAL_TABLE);
    }
  } release{factorialsBuilt};

  COperatorSet set;
  if (!ReadParameterFile(set, path)) return 0;
  // Runs after ReadParameterFile has loaded the file's group into the scope's table.
  scope.PreferPreviousOfSameGroup();
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr) return 0;

  // Tree 0 is not printed. Tree t takes nodesPerTree consecutive nodes: with 5 per tree, tree 2
  // uses nodes 10 to 14. The loop stops at the first tree that would run past the end of pNodes.
  if (set.NumberVibrMods > 1) {
    const VibLeafTable leaves(set.pLeaves);
    const size_t perTree = static_cast<size_t>(std::max(set.nodesPerTree, 0));
    for (int t = 1; t < set.nTrees; ++t) {
      const size_t start = static_cast<size_t>(t) * perTree;
      if (start + perTree > set.pNodes.size()) break;
      const VibTreeRun run(set.pNodes.data() + start, perTree);
      Write(out, FormatString("%6d V", t) + FormatVibrationalTree(2, run, 0, 12, leaves) + "\n");
    }
  }
  Write(out,
        "COEFF1=1./Group->r[Ham.pTensors[i1].r.G-1].SqrtSpace\n"
        "if(Ham.pTensors[i1].Diag==1) COEFF1/=2.\n"
        "__#___ D _______COEFF1____________ _______BETA______________\n");
  for (size_t i = 0; i < set.pTensors.size(); ++i) {
    const TensorOperator& op = set.pTensors[i];
    const int G = op.GR();
    const int D = op.Diag();
    double coeff1 = 0.0;
    // coeff1 is 1/SqrtSpace of irrep G, or 0 when the group lacks G. For example, a SqrtSpace of
    // 1.4142 gives 0.7071, and Diag 1 halves it to 0.3536.
    if (group->HasIrrep(G) && static_cast<size_t>(G) <= group->r.size()) coeff1 = 1.0 / group->Irrep(G).SqrtSpace;
    if (D == 1) coeff1 /= 2.0;
    double beta = 0.0;
    // Group number 5 takes beta from the powers of the operator's leaf, where tree is a 1-based
    // index into pLeaves; every other group asks OperatorCoefficient.
    if (group->NumberOfGroup == 5) {
      // The leaf named by the operator's second word, when there is one.
      if (op.tree >= 1 && static_cast<size_t>(op.tree) <= set.pLeaves.size()) {
        const VibrationalLeaf& leaf = set.pLeaves[static_cast<size_t>(op.tree - 1)];
        beta = SqrtFactorialProduct(VibWordPower(leaf.first), VibWordPower(leaf.second));
      }
    } else {
      OperatorCoefficient(1, set, op, beta);
    }
    Write(out, FormatString("%6d %1d %25.15lf %25.15lf\n", static_cast<int>(i) + 1, D, coeff1, beta));
  }
  return 1;
}

// Each block holds n energies, then n components per level, so component i of a level sits at n +
// level·n + i. For n = 2 that is energies [0],[1], level 0 at [2],[3] and level 1 at [4],[5], six
// doubles, which is n(n+1).
int WriteEigenVectorListing(const std::string& path, std::FILE* out) {
  const ListingGroupScope scope;
  CEigenVectorFile file;
  file.m_strFileName = path;
  if (!file.OpenEigenVectorFile() || !file.LoadEigenVectorOperators()) return 0;
  Write(out, "#____ P_ J_ _C_ _N__ __Energy___ _O-C__ #O Weihgt _1st__ _1BasisFunction__\n");
  const COperatorSet& functions = file.m_functions;
  if (functions.pTensors.empty()) return 1;
  const GROUP_TABLE* group = g_pCurrentGroup;
  // With no current group, irreps is 0 and no block is visited.
  const int irreps = group ? group->NumberRepr : 0;
  // The polyad of the first function is used in every block key that is looked up.
  const int P = functions.pTensors.front().order();
  const BlockIndex blocks(functions);

  // Levels are numbered from 1 across all blocks, not per block.
  int index = 1;
  // J stops at the largest J of the functions, even when the header's m_nLastJ is larger.
  const int lastJ = std::min(file.m_nLastJ, blocks.LargestJ());
  for (int J = 0; J <= lastJ; ++J) {
    for (int G = 1; G <= irreps; ++G) {
      if (!blocks.Has(P, J, G)) continue;
      std::vector<double> data;
      const EigenBlockAddress* block = file.LoadEigenVector(BlockKey{P, J, G, 0, 0, 0}, &data);
      if (block == nullptr) return ShowMessage(nullptr, MB_ICONHAND, IDS_EIGENVECTORS_NOT_FOUND), 0;
      const int N = block->Functions();
      const size_t n = static_cast<size_t>(std::max(N, 0));
      if (data.size() < n * (n + 1)) return ShowMessage(nullptr, MB_ICONHAND, IDS_CORRUPTED_EIGENVECTOR_FILE), 0;
      std::vector<std::pair<double, int>> components(n);
      for (size_t level = 0; level < n; ++level) {
        std::string line = FormatString("%5d %2d %2d %3s %4d %11.5lf", index++, P, J, blockfile::IrrepName(G),
                                        static_cast<int>(level) + 1, data[level]);
        // The O-C, #O and weight columns are filled with placeholders.
        line += " ****** **       ";
        for (size_t i = 0; i < n; ++i) components[i] = {data[n + level * n + i], static_cast<int>(i)};
        // Components are ordered by falling magnitude; stable_sort keeps the lower index first on
        // ties. At most three are printed, each labelled by the block's firstFunction plus its
        // index.
        std::stable_sort(components.begin(), components.end(),
                         [](const auto& a, const auto& b) { return std::fabs(a.first) > std::fabs(b.first); });
        for (size_t k = 0; k < std::min(n, static_cast<size_t>(kListedComponents)); ++k)
          line += FormatString(" %6.3lf ", components[k].first) +
                  FunctionLabel(functions, static_cast<long long>(block->firstFunction) + components[k].second);
        Write(out, line + "\n");
      }
    }
  }
  return 1;
}

// For each upper block (J, G), lower blocks J-1 to J+1 are tried with the irrep DipoleLowerIrrep
// gives; 0 means none. A pair holds nu·nl values of I, then nu·nl of M, upper level n and lower
// level m at n·nl + m. With nl = 2 and nu = 3, M starts at index 6.
int WriteTransitionMomentListing(const std::string& path, std::FILE* out) {
  const ListingGroupScope scope;
  CEigenVectorFile file;
  file.m_strFileName = path;
  if (!file.OpenEigenVectorFile() || !file.LoadEigenVectorOperators()) return 0;
  const COperatorSet& lower = file.m_functions;
  const COperatorSet& upper = file.m_upperFunctions;
  if (lower.pTensors.empty() || upper.pTensors.empty()) return 1;
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr) return 0;
  const int PL = lower.pTensors.front().order();
  const int PU = upper.pTensors.front().order();
  const BlockIndex lowerBlocks(lower), upperBlocks(upper);

  const int lastJ = std::min(file.m_nLastJ, upperBlocks.LargestJ());
  // A negative first J is raised to 0.
  for (int J = std::max(file.m_nFirstJ, 0); J <= lastJ; ++J) {
    for (int G = 1; G <= group->NumberRepr; ++G) {
      for (int lowerJ = J - 1; lowerJ <= J + 1; ++lowerJ) {
        if (lowerJ < 0) continue;
        const int lowerG = DipoleLowerIrrep(*group, G);
        if (lowerG == 0) continue;
        if (!upperBlocks.Has(PU, J, G) || !lowerBlocks.Has(PL, lowerJ, lowerG)) continue;
        std::vector<double> data;
        const EigenBlockAddress* pair = file.LoadEigenVector(BlockKey{PL, lowerJ, lowerG, PU, J, G}, &data);
        if (pair == nullptr) return ShowMessage(nullptr, MB_ICONHAND, IDS_EIGENVECTORS_NOT_FOUND), 0;
        const int NL = pair->Functions(), NU = pair->UpperFunctions();
        if (NL <= 0 || NU <= 0) continue;
        const size_t nl = static_cast<size_t>(NL), nu = static_cast<size_t>(NU);
        if (data.size() < 2 * nl * nu) return ShowMessage(nullptr, MB_ICONHAND, IDS_CORRUPTED_EIGENVECTOR_FILE), 0;
        std::string text =
            FormatString("\n Upper P=%2d J=%3d G=%2d   Lower P=%2d J=%3d G=%2d\n", PU, J, G, PL, lowerJ, lowerG);
        for (size_t n = 0; n < nu; ++n)
          for (size_t m = 0; m < nl; ++m)
            text += FormatString("NUpper=%3d NLower=%3d I=%13.5le M=%13.5le\n", static_cast<int>(n) + 1,
                                 static_cast<int>(m) + 1, data[n * nl + m], data[nu * nl + n * nl + m]);
        Write(out, text);
      }
    }
  }
  Write(out, "Dipole Moment parameters:\n");
  COperatorSet parameters;
  // When the stored parameters cannot be read, only their heading is written.
  if (ReadStoredParameters(file, parameters)) Write(out, FormatOperators(parameters, kListingFieldWidth));
  Write(out, "Functions Lower:\n" + FormatOperators(lower, kListingFieldWidth));
  Write(out, "Functions Upper:\n" + FormatOperators(upper, kListingFieldWidth));
  return 1;
}

// The file name picks the kind and group: "K_r_C3v" gives kind 1, exact, group "C3v". Names with
// none of the four prefixes are reported, and the function returns that report's result.
int WriteTableListing(const std::string& path, const std::string& outputPath) {
  const std::string name = SplitPath(path).name;
  int kind = -1;
  bool exact = false;
  std::string groupName;
  for (int i = 0; i < 4 && kind < 0; ++i) {
    if (StartsWithNoCase(name, kTableKinds[i].exactPrefix)) {
      kind = i;
      exact = true;
      groupName = name.substr(std::strlen(kTableKinds[i].exactPrefix));
    } else if (StartsWithNoCase(name, kTableKinds[i].prefix)) {
      kind = i;
      groupName = name.substr(std::strlen(kTableKinds[i].prefix));
    }
  }
  if (kind < 0)
    return ReportError(kErrorText, FormatString(ErrorMessageText(kErrorUnknownFileType), path.c_str()) +
                                       "\nA coefficient table's name begins with G6_, K_, X_ or Y_ (G6_r_, K_r_, X_r_ "
                                       "or Y_r_ for an exact table); the point-group tables Group*.tbl have no "
                                       "listing.");

  ListingGroupScope scope;
  // The rational mode is set before the group and the table are read; the scope restores it on
  // return.
  g_bRationalMode = exact ? 1 : 0;
  if (LoadGroupTable(scope.table(), g_TablesDir, groupName) != 1) return 0;

  // Kind 3 falls to default. Each table is freed whether its dump succeeded or not, and the result
  // is 1 only when both reading and dumping succeed.
  switch (kind) {
    case 0: {
      CG6SymbolTable table;
      const int done = table.ReadFile(path) && table.Dump(outputPath);
      table.Free();
      return done;
    }
    case 1: {
      CKSymbolTable table;
      const int done = table.ReadFile(path) && table.Dump(outputPath);
      table.Free();
      return done;
    }
    case 2: {
      CXCoeffTable table;
      const int done = table.ReadFile(path) && table.WriteDump(outputPath);
      table.Free();
      return done;
    }
    default: {
      CYCoeffTable table;
      const int done = table.ReadFile(path) && table.WriteDump(outputPath);
      table.Free();
      return done;
    }
  }
}

// The input is opened first to show that it can be read and, for .mte, to read its header; it is
// closed before anything else reads it. Kinds above 16 lose 16, so 17 becomes 1 and 20 becomes 4;
// only 1 and 4 are accepted. Only files other than .mte ask for an output path.
void OnRewriteBinaryInAscii(BinaryToTextUi& ui) {
  std::string input;
  if (!ui.ChooseInputFile(input) || input.empty()) return;
  const std::string extension = Lower(SplitPath(input).extension);

  File in(OpenRegularFileStream(input));
  if (!in) {
    ReportError(kErrorCantOpen, input);
    return;
  }
  if (extension == ".mte") {
    int kind = 0;
    if (!ReadMatrElmKind(in.get(), kind)) {
      ReportError(kErrorCorruptedMatrElm, input);
      return;
    }
    if (kind > 16) kind -= 16;
    if (kind != 1 && kind != 4) {
      ReportError(kErrorCorruptedMatrElm, input);
      return;
    }
    in.reset();
    CBinaryToASCII dialog;
    dialog.m_strBinaryPath = input;
    dialog.m_nFileKind = kind;
    ui.RunMatrElmDialog(dialog);
    return;
  }

  std::string output;
  if (!ui.ChooseOutputFile(output) || output.empty()) return;
  in.reset();
  if (extension == ".tbl") {
    // Tables are written by their own dump to the output path, outside a TextOutputFile.
    if (WriteTableListing(input, output)) ShowText(ListingWrittenText(input, output), MB_ICONINFORMATION);
    return;
  }
  int (*listing)(const std::string&, std::FILE*) = nullptr;
  if (extension == ".par")
    listing = WriteParameterListing;
  else if (extension == ".egn")
    listing = WriteEigenVectorListing;
  else if (extension == ".tir")
    listing = WriteTransitionMomentListing;
  if (listing == nullptr) {
    ReportError(kErrorUnknownFileType, input);
    return;
  }
  // The listing replaces the output file only when its input was read whole.
  TextOutputFile out;
  if (!out.Open(output)) return out.ShowFailure();
  // When the listing returns 0, Commit is never called, so the existing output file stays as it
  // was.
  if (!listing(input, out.Stream())) return;
  if (!out.Commit()) return out.ShowFailure();
  ShowText(ListingWrittenText(input, output), MB_ICONINFORMATION);
}
