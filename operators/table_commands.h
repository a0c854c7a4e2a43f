// The table-building commands of the Tools menu: the exact-mode switch,
// Build Particular (one 6G, Y, X or K table, or the 9G listing, for a group
// and a parameter text) and Build Default (the 6G, Y, X and K tables of C3v
// and Td with fixed settings). Each command is a function that the menu
// action calls with the values of its dialog; questions and messages go
// through the message sink, so they run without a window.
//
// The commands write into the tables directory (g_TablesDir). They work on
// a group table of their own, made current for the command's duration: the
// current point group is the same before and after a command, and every
// table a command builds in memory is freed when it ends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arith/x_coeff_table.h"

// Command identifiers of the main frame.
enum TableCommandId : int {
  ID_TOOLS_RATIONAL = 32794,
  ID_TABLES_6G = 32797,
  ID_TABLES_9G = 32798,
  ID_TABLES_Y = 32799,
  ID_TABLES_X = 32800,
  ID_TABLES_K = 32801,
  ID_BUILD_DEFAULT_J25 = 32805,
  ID_BUILD_DEFAULT_J50 = 32806,
  ID_BUILD_DEFAULT_J80 = 32807,
  ID_BUILD_DEFAULT_J80K10 = 32811,
};

// Kinds of the Build Particular dialog.
enum TableKind : int { kTable6G = 1, kTable9G = 2, kTableY = 3, kTableX = 4, kTableK = 5 };

// The word lists of the operator-set builder, for the X and Y builds.
OneModeWordSource BuilderWordSource();

// Rational (Expert User): switches exact mode and returns the new flag (1
// exact, 0 floating point), from which the menu takes its check mark.
int OnRational();

// The group the Build Particular dialog proposes: the current group's name
// when one is loaded, else "C3v".
std::string TablesDialogGroup();

// Parameter texts of the Build Particular dialog.
//   Y: "PowerLeft PowerRight Repr1|Repr2..."        e.g. "7 7 1|3"
//   X: "PowerLeft PowerRight kMax Repr1|Repr2..."   e.g. "3 3 3 1|3"
//   K: "JHam|JCommut|JMatr|JDipol|JRaman"           e.g. "4|4|20|21|0"
// Each returns true with the values, or false after "Input error %s\n"
// describing what is wrong. Numbers are read as by "%d" (leading blanks
// and a sign, then digits; what follows the digits of a field is ignored).
struct YTableRequest {
  int32_t powerLeft = 0;
  int32_t powerRight = 0;
  std::array<int32_t, kMaxSelectedIrreps> repr{};  // 1 for the selected irreps (irrep i at i - 1)
};
struct XTableRequest {
  int32_t powerLeft = 0;
  int32_t powerRight = 0;
  int32_t maxK = 0;
  std::array<int32_t, kMaxSelectedIrreps> repr{};
};
struct KTableRequest {
  int32_t J_Ham = 0;
  int32_t J_Commut = 0;
  int32_t J_Matr = 0;
  int32_t J_Dip = 0;
  int32_t J_Raman = 0;
};
// Powers and kMax must not be negative; the representation list holds
// '|'-separated irrep numbers from 1 to `irrepCount`.
bool ParseYTableParameters(const std::string& text, int irrepCount, YTableRequest& out);
bool ParseXTableParameters(const std::string& text, int irrepCount, XTableRequest& out);
// One to five fields, missing trailing ones 0; every field an integer from
// 0 to kLargestJMax (j_max_limit.h).
bool ParseKTableParameters(const std::string& text, KTableRequest& out);

// What becomes of a K, Y or X table file that covers more than the table a
// command is asked to build (a larger limit or power, or a mode irrep the
// request does not select).
enum class LargerTablePolicy {
  kReplace,  // replaced by the table asked for
  kAsk,      // the user is asked first; No keeps it
  kWiden,    // kept when it covers the request, else replaced by one that
             // covers both (the larger of each limit, every irrep of either)
};

// That a group without symmetrized rotational functions (D3h) has no K
// symbols, so no K table, and what that means for its project.
std::string NoKTableText(const std::string& group);

// Build Particular's fields checked as the build reads them, before it
// starts: the group can be loaded, the parameter text of a Y, X or K table
// can be read, and a K table is not asked of a group without K symbols
// (NoKTableText) or of a cubic group in exact mode.
// 1 when they can be built from; 0 after the message that names the fault.
int CheckParticularTableFields(int kind, const std::string& groupName, const std::string& parameters);

// The files a Build Particular command wrote, and one line for a table it
// kept because it covers more than the one asked for.
struct ParticularTableFiles {
  std::vector<std::string> written;
  std::vector<std::string> kept;
};

// Build Particular: the work of the command of `kind` for the dialog's group
// name (any case) and parameter text, after the user confirmed the dialog.
// Writes the table and its text dump (6G, Y, X), the K table, or the 9G
// listing "G9_" [+ "r_"] + group + ".dem". Returns 1 when everything was
// written, or when a larger table was kept, with the files in `files`
// (when given); 0 after the messages of what failed (nothing is written
// for parameters that cannot be read).
int BuildParticularTable(int kind, const std::string& groupName, const std::string& parameters,
                         LargerTablePolicy policy = LargerTablePolicy::kReplace, ParticularTableFiles* files = nullptr);
// The final message of a Build Particular command that ended with `files`:
// `ending` ("End of calculation" when null), then the files written or the
// table kept.
std::string ParticularTableWrittenText(const ParticularTableFiles& files, const char* ending = nullptr);

// The tables of one group that a build writes: the 6G table, and the Y, X
// and K tables that are given. Selections are limited to the group's
// irreps. A cubic group gets no K table in exact mode.
struct GroupTablesRequest {
  std::string group;
  bool sixG = true;
  std::optional<YTableRequest> y;
  std::optional<XTableRequest> x;
  std::optional<KTableRequest> k;
};

// What a build did: 1 when every table was written (or kept); the tables
// written, those that failed, those kept because they cover more, one line
// for each table written or kept (its path and what it covers), and
// whether the user interrupted the run (through the current calculation
// progress, polled between tables and within the K table's J loop).
struct TablesOutcome {
  int ok = 0;
  bool interrupted = false;
  std::vector<std::string> built, failed, kept;
  std::vector<std::string> report;
};

// Builds the tables of each request in order, in the current mode, without
// dumps; existing files that cover more are treated by `policy`. A table
// that fails is reported and the others are still built, except that a
// group that cannot be loaded or a K-symbol library that cannot be bound
// ends the build.
TablesOutcome BuildGroupTables(const std::vector<GroupTablesRequest>& requests, LargerTablePolicy policy);

// The tables of Build Default: for C3v and then Td, the 6G table, the Y
// table (powers 8 and 8, every irrep), the X table (powers and kMax 6,
// every irrep) and the K table (J_Ham = J_Commut = order, J_Matr = J_Dip =
// J, J_Raman 0).
std::vector<GroupTablesRequest> DefaultTablesRequests(int J, int order);
// Builds them, replacing what is there. Returns 1 when every table was
// written, else 0.
int BuildDefaultTables(int J, int order);

// The (J, order) of the four Build Default commands, smallest first.
struct DefaultTablesCommand {
  int commandId;
  int J;
  int order;
  const char* menuItem;  // as the menu names it
};
inline constexpr DefaultTablesCommand kDefaultTablesCommands[] = {
    {ID_BUILD_DEFAULT_J25, 25, 8, "J25"},
    {ID_BUILD_DEFAULT_J50, 50, 8, "J50"},
    {ID_BUILD_DEFAULT_J80, 80, 8, "J80"},
    {ID_BUILD_DEFAULT_J80K10, 80, 10, "J80K10"},
};
// The command of an identifier; null for another identifier.
const DefaultTablesCommand* FindDefaultTablesCommand(int commandId);

// The build of a Build Default command, without its final message (a
// shell runs it on a worker thread). An unknown identifier builds nothing
// and fails.
TablesOutcome RunBuildDefault(int commandId, LargerTablePolicy policy = LargerTablePolicy::kReplace);
// The final message: "End of calculation" when every table was written
// (with the tables kept because they cover more, and saying that nothing
// was interrupted when the run ended while the interrupt question was open,
// `endedWhileAsked`), "Calculation interrupted" with the tables kept, or a
// message naming the tables that were not built.
void ShowTablesOutcome(const TablesOutcome& outcome, bool endedWhileAsked = false);

// A Build Default command: RunBuildDefault, then ShowTablesOutcome.
// Returns the result of the build.
int OnBuildDefault(int commandId, LargerTablePolicy policy = LargerTablePolicy::kReplace);
