// The parameter-file builder's logic: remembered entries in the profile,
// model lines, developments, and whole runs from a model file to a
// parameter file read back by the parameter-file reader.
#include "operators/build_parameters_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "copy_parameters_support.h"
#include "operators/build_parameters_settings.h"
#include "operators/model_file.h"
#include "operators/operator_orderings.h"
#include "operators/operator_set.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "operators/set_up_vibrational_pattern.h"
#include "operators/text_scan.h"
#include "platform/profile.h"
#include "quiet_standard_output.h"

namespace {

// A model line holds the group, three numbers, then '|'-joined wavenumbers, irreps and weights;
// the text after the weights is accepted.
const char* const kTdModel = "Td 0 3200 300 2917|1534|3019|1306 1|3|5|5 5|2|1|3|3 written by hand\n";

// Reads the builder's section of whatever profile is installed, giving "" for a key never written.
std::string Setting(const char* key) { return AppProfile().GetString(kBuildParametersSection, key); }

// Each test gets an empty MemoryProfile, so remembered entries start blank and never reach the
// previous profile, which TearDown puts back.
class BuildParametersTest : public ParameterCommandTest {
 protected:
  void SetUp() override {
    ParameterCommandTest::SetUp();
    previousProfile_ = SetAppProfile(std::make_shared<MemoryProfile>());
    model_ = Write("td.mod", kTdModel);
    output_ = PathOf("built.par");
  }
  void TearDown() override {
    SetAppProfile(previousProfile_);
    ParameterCommandTest::TearDown();
  }

  // Runs OK with the dialog's entries; the model is already chosen.
  bool Run(CBuildParametersFile& dialog) {
    QuietStandardOutput quiet;
    GROUP_TABLE* before = g_pCurrentGroup;
    const bool written = dialog.OnOK([] { return std::string(); }, [this] { return output_; });
    // A run must leave the current group table pointer as it found it.
    EXPECT_EQ(g_pCurrentGroup, before);
    return written;
  }
  CBuildParametersFile Dialog(int type, const std::string& development, int useDefault = 0) {
    CBuildParametersFile dialog;
    dialog.m_strModelFile = model_;
    dialog.m_nType = type;
    dialog.m_strDevelopment = development;
    dialog.m_bUseDefault = useDefault;
    return dialog;
  }
  std::vector<std::string> OutputLines() const { return textscan::SplitLines(ReadText(output_)); }

  std::shared_ptr<Profile> previousProfile_;
  std::string model_, output_;
};

// Key names run from index 0 to 8, "Modele File" spelled as stored; indexes outside that range
// fall back to "Default".
TEST(BuildParametersSettings, ValueNamesOfTheSection) {
  const std::vector<std::string> names = {"Generator",         "Hamiltonian",    "Dipole Moment",
                                          "Potential Surface", "Basis Function", "HyperFine parameters",
                                          "Modele File",       "Use default",    "Default"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(BuildParametersKeyName(i), names[static_cast<size_t>(i)]);
  EXPECT_STREQ(BuildParametersKeyName(-1), "Default");
  EXPECT_STREQ(BuildParametersKeyName(100), "Default");

  auto previous = SetAppProfile(std::make_shared<MemoryProfile>());
  EXPECT_EQ(GetBuildParametersSetting(2), "");
  // The literal section name must be the one GetBuildParametersSetting reads, or the value would
  // not come back.
  AppProfile().WriteString("Build Parameters File", "Dipole Moment", "0,1,2");
  EXPECT_EQ(GetBuildParametersSetting(2), "0,1,2");
  SetAppProfile(previous);
}

// "Default" gives freedom and value, and "Use default" gives type and flag; the development then
// comes from the key of that type, here index 1, "Hamiltonian".
TEST_F(BuildParametersTest, ConstructorLoadsTheRememberedEntries) {
  AppProfile().WriteString(kBuildParametersSection, "Default", "2 0.5");
  AppProfile().WriteString(kBuildParametersSection, "Modele File", "/models/ch4.mod");
  AppProfile().WriteString(kBuildParametersSection, "Use default", "1 1");
  AppProfile().WriteString(kBuildParametersSection, "Hamiltonian", "0,4|1,3");
  AppProfile().WriteString(kBuildParametersSection, "Generator", "5,5");
  CBuildParametersFile full;
  EXPECT_EQ(full.m_nFreedom, 2);
  EXPECT_EQ(full.m_dValue, 0.5);
  EXPECT_EQ(full.m_strModelFile, "/models/ch4.mod");
  EXPECT_EQ(full.m_nType, 1);
  EXPECT_EQ(full.m_bUseDefault, 1);
  EXPECT_EQ(full.m_strDevelopment, "0,4|1,3");

  // Pairs are read both or neither.
  AppProfile().WriteString(kBuildParametersSection, "Default", "3");
  AppProfile().WriteString(kBuildParametersSection, "Use default", "1");
  CBuildParametersFile partial;
  EXPECT_EQ(partial.m_nFreedom, 0);
  EXPECT_EQ(partial.m_dValue, 0.0);
  EXPECT_EQ(partial.m_nType, 0);
  EXPECT_EQ(partial.m_bUseDefault, 0);
  EXPECT_EQ(partial.m_strDevelopment, "5,5");
}

struct DevelopmentCase {
  int kind;
  const char* text;
  bool accepted;
  std::vector<std::array<int, 3>> groups;  // polyad, upper polyad, order
};

// Hamiltonian and basis-function groups are "polyad,order", with upperPolyad set to -1; dipole
// groups are "polyad,upper,order"; an order of -1 is allowed but -2, a negative polyad, a negative
// upper polyad, an empty group and a trailing comma are not; a bare polyad gets order 0, only for
// potential surfaces and only as the last group.
TEST(Development, GroupsAndTheirNumbers) {
  const DevelopmentCase cases[] = {
      {kKindHamiltonian, "0,4|1,3", true, {{0, -1, 4}, {1, -1, 3}}},
      {kKindHamiltonian, "0,4,|1,3", false, {}},
      {kKindDipoleMoment, "0,1,2", true, {{0, 1, 2}}},
      {kKindDipoleMoment, "0,1,2|1,2,-1", true, {{0, 1, 2}, {1, 2, -1}}},
      {kKindDipoleMoment, "0,1", false, {}},
      {kKindHamiltonian, "0,-1", true, {{0, -1, -1}}},
      {kKindHamiltonian, "0,-2", false, {}},
      {kKindHamiltonian, "-1,2", false, {}},
      {kKindDipoleMoment, "0,-1,2", false, {}},
      {kKindHamiltonian, "0,x", false, {}},
      {kKindHamiltonian, "0,4|", false, {}},
      {kKindHamiltonian, "", false, {}},
      {kKindHamiltonian, "2", false, {}},
      {kKindPotentialSurface, "0,4|2", true, {{0, -1, 4}, {2, -1, 0}}},
      {kKindPotentialSurface, "2", true, {{2, -1, 0}}},
      {kKindPotentialSurface, "2|3,1", false, {}},
      {kKindPotentialSurface, "0,4|", false, {}},
      {kKindBasisFunction, "1,10", true, {{1, -1, 10}}},
  };
  for (const DevelopmentCase& c : cases) {
    std::vector<DevelopmentGroup> groups;
    ASSERT_EQ(ParseDevelopment(c.text, c.kind, groups), c.accepted) << c.kind << " '" << c.text << "'";
    if (!c.accepted) continue;
    ASSERT_EQ(groups.size(), c.groups.size()) << c.text;
    for (size_t i = 0; i < groups.size(); ++i)
      EXPECT_EQ((std::array<int, 3>{groups[i].polyad, groups[i].upperPolyad, groups[i].order}), c.groups[i]) << c.text;
  }
}

TEST_F(BuildParametersTest, ModelLines) {
  ModelFileLine model;
  // The trailing free text parses, but a line ending at the irreps, with no weights, does not.
  ASSERT_TRUE(ParseModelLine(kTdModel, model));
  EXPECT_EQ(model.group, "Td");
  EXPECT_EQ(model.maxWavenumber, 3200.0);
  EXPECT_EQ(model.separation, 300.0);
  EXPECT_EQ(model.wavenumbers, "2917|1534|3019|1306");
  EXPECT_EQ(model.irreps, "1|3|5|5");
  EXPECT_EQ(model.weights, "5|2|1|3|3");
  EXPECT_FALSE(ParseModelLine("Td 0 3200 300 2917|1534|3019|1306 1|3|5|5", model));

  // A first line without weights fails with the short message, despite its CRLF ends; a missing
  // file gets a message with the hand icon.
  const std::string six = Write("six.mod", "Td 0 3200 300 2917|1534|3019|1306 1|3|5|5\r\nmore text\r\n");
  EXPECT_EQ(ReadModelFile(six, model), 0);
  EXPECT_EQ(sink_->Last(), "Wrong format for the file '" + six + "'");
  EXPECT_EQ(ReadModelFile(PathOf("none.mod"), model), 0);
  EXPECT_EQ(sink_->Last(), "Not able to open the file '" + PathOf("none.mod") + "': the file does not exist.");
  EXPECT_EQ(sink_->Entries().back().type & MB_ICONMASK, MB_ICONHAND);

  // A line read whole up to the longest the pattern dialog writes; what is
  // not text, or longer, is said, by both readers of the file.
  const std::string line = std::string(kTdModel).substr(0, std::string(kTdModel).size() - 1);  // without its end
  // The line is 67 characters, so wide is 967, within the 1024 limit, while the damaged line of
  // 1067 is over it.
  const std::string wide = line + std::string(900, ' ');
  EXPECT_EQ(ReadModelFile(Write("wide.mod", wide + "\n"), model), 1);
  ModelFileLine pattern;
  // The pattern reader takes the same wide line without a final newline.
  EXPECT_EQ(ReadPatternFile(Write("wide.mod", wide), pattern), 1);
  EXPECT_EQ(pattern.weights, "5|2|1|3|3");
  struct Damaged {
    std::string text;
    std::string message;  // after "Wrong format for the file '<path>': "; empty: no text file
  };
  const std::vector<Damaged> damaged = {
      {"Td 0 3200" + std::string(1, '\0') + " 300 2917|1534|3019|1306 1|3|5|5 5|2|1|3|3\nmore text\n",
       "the line holds a NUL byte (column 9), which is not text."},
      {line + std::string(1000, ' ') + "\n",
       "the line is " + std::to_string(line.size() + 1000) +
           " characters long, longer than any line of its format (at most 1024 characters)."},
      {std::string(4096, '\0'), ""},
  };
  for (const Damaged& d : damaged) {
    const std::string path = Write("damaged.mod", d.text);
    const std::string expected =
        d.message.empty() ? "'" + path +
                                "' is not a text file: it holds nothing but lines of NUL bytes or other control "
                                "characters, as a crash or a program that writes no text leaves a file."
                          : "Wrong format for the file '" + path + "': " + d.message;
    sink_->Clear();
    EXPECT_EQ(ReadModelFile(path, model), 0);
    EXPECT_EQ(ReadPatternFile(path, pattern), 0);
    // Each reader reports the same message once.
    EXPECT_EQ(sink_->Texts(), (std::vector<std::string>{expected, expected}));
  }
}

TEST_F(BuildParametersTest, HamiltonianWithDefaultValues) {
  CBuildParametersFile dialog = Dialog(kKindHamiltonian, "0,2|1,2", 1);
  dialog.m_nFreedom = 2;
  dialog.m_dValue = 0.5;
  ASSERT_TRUE(Run(dialog));
  EXPECT_EQ(sink_->Count(), 0u);

  const std::vector<std::string> lines = OutputLines();
  ASSERT_GT(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{">HAMILTONIAN", ">Td", ">0.000000_3200.000000_300.000000_2917|1534|3019|1306",
                                      ">1|3|5|5", ">0,2|1,2"}));
  COperatorSet written;
  ASSERT_EQ(ReadParameterFile(written, output_), 1);
  ASSERT_GT(written.nTensors, 0);
  // With the default flag set, every operator gets the dialog's freedom 2 and value 0.5.
  EXPECT_TRUE(std::all_of(written.pFreedom.begin(), written.pFreedom.end(), [](int f) { return f == 2; }));
  EXPECT_TRUE(std::all_of(written.pValues.begin(), written.pValues.end(), [](double v) { return v == 0.5; }));

  // The same operators as polyad 0 to order 2 extended by polyad 1 to order
  // 2, in parameter-file order.
  GROUP_TABLE table;
  CVibrationalPattern pattern;
  std::vector<std::int32_t> weights;
  ASSERT_EQ(SetUpVibrationalPattern(table, pattern, weights, 0, 3200, 300, "Td", "2917|1534|3019|1306", "1|3|5|5",
                                    "5|2|1|3|3"),
            1);
  GROUP_TABLE* previous = g_pCurrentGroup;
  // BuildOperatorSet works on the current group, so the local table is installed for the calls and
  // the previous pointer restored after them.
  g_pCurrentGroup = &table;
  ASSERT_TRUE(pattern.EnumerateStates());
  COperatorSet direct;
  ASSERT_EQ(BuildOperatorSet(-1, kHamiltonian, pattern, 0, -1, direct, 2, 1), 1);
  ASSERT_EQ(BuildOperatorSet(-1, 0, pattern, 1, -1, direct, 2, 1), 1);
  // The sort is stable, so operators that compare equal keep their build order, and the builder's
  // file must list them in that same order.
  std::stable_sort(
      direct.pTensors.begin(), direct.pTensors.end(),
      [](const TensorOperator& a, const TensorOperator& b) { return CompareOperatorsForParameterFile(a, b) < 0; });
  direct.pFreedom.assign(direct.pTensors.size(), 2);
  direct.pValues.assign(direct.pTensors.size(), 0.5);
  const std::vector<std::string> expected = textscan::SplitLines(FormatOperators(direct, 6));
  g_pCurrentGroup = previous;
  FreeGroupTable(table);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()), expected);

  // Remembered, and loaded by the next dialog.
  EXPECT_EQ(Setting("Hamiltonian"), "0,2|1,2");
  EXPECT_EQ(Setting("Modele File"), model_);
  EXPECT_EQ(Setting("Use default"), "1 1");
  // The value is stored with six decimals, and "Use default" holds the type followed by the flag.
  EXPECT_EQ(Setting("Default"), "2 0.500000");
  CBuildParametersFile next;
  EXPECT_EQ(next.m_nType, kKindHamiltonian);
  EXPECT_EQ(next.m_strDevelopment, "0,2|1,2");
  EXPECT_EQ(next.m_nFreedom, 2);
  EXPECT_EQ(next.m_dValue, 0.5);
}

// One mode: operators name their leaves by 1-based numbers. Without the
// default values every flag and value is 0.
TEST_F(BuildParametersTest, OneModeSetWithoutDefaultValues) {
  // A C3v model with a single wavenumber and irrep, so every operator tree field must be a leaf
  // number from 1 to nLeaves.
  model_ = Write("c3v.mod", "C3v 0 5000 300 1000 1 1|1|1\n");
  CBuildParametersFile dialog = Dialog(kKindHamiltonian, "0,2|1,2", 0);
  dialog.m_nFreedom = 3;
  dialog.m_dValue = 1.5;
  ASSERT_TRUE(Run(dialog));
  COperatorSet written;
  ASSERT_EQ(ReadParameterFile(written, output_), 1);
  ASSERT_GT(written.nTensors, 0);
  for (int i = 0; i < written.nTensors; ++i) {
    const TensorOperator& op = written.pTensors[static_cast<size_t>(i)];
    EXPECT_TRUE(op.tree >= 1 && op.tree <= written.nLeaves) << i;
    EXPECT_EQ(written.pFreedom[static_cast<size_t>(i)], 0);
    EXPECT_EQ(written.pValues[static_cast<size_t>(i)], 0.0);
  }
  // The unused defaults are still remembered, with the flag stored as 0.
  EXPECT_EQ(Setting("Default"), "3 1.500000");
  EXPECT_EQ(Setting("Use default"), "1 0");
}

TEST_F(BuildParametersTest, EveryKindWritesItsKeyword) {
  struct Case {
    int kind;
    const char* development;
    const char* keyword;
    int readType;  // 0: the reader does not know the keyword
  };
  const Case cases[] = {
      {kKindGenerators, "1,2", "GENERATION", kGeneration},
      {kKindDipoleMoment, "0,1,1", "TRANSITION_IR", kTransitionIR},
      {kKindPotentialSurface, "0,2|1", "PES_A1", kPotential},
      {kKindBasisFunction, "1,1", "BASIS FUNCTION", 0},
      {kKindHyperfine, "0,1", "HYPERFINE", kHyperfine},
  };
  for (const Case& c : cases) {
    CBuildParametersFile dialog = Dialog(c.kind, c.development);
    ASSERT_TRUE(Run(dialog)) << c.keyword;
    const std::vector<std::string> lines = OutputLines();
    ASSERT_GT(lines.size(), 6u) << c.keyword;
    EXPECT_EQ(lines[0], std::string(">") + c.keyword);
    EXPECT_EQ(lines[4], std::string(">") + c.development);
    EXPECT_EQ(Setting(BuildParametersKeyName(c.kind)), c.development);
    // The reader does not know the basis-function keyword, so that file is not read back.
    if (c.readType == 0) continue;
    // Each file is read back with a freshly reset group table.
    ResetProcessGroupTable();
    COperatorSet written;
    ASSERT_EQ(ReadParameterFile(written, output_), 1) << c.keyword;
    EXPECT_EQ(written.type, c.readType);
    EXPECT_GT(written.nTensors, 0) << c.keyword;
  }
}

// A potential-surface file reads back as the operators it was written
// from, operators that differ only in K included; written again it is the
// same text.
TEST_F(BuildParametersTest, PotentialSurfaceFileReadsBackAsItsOperators) {
  // "0,2|2" extends polyad 0 to order 2 with a bare polyad 2.
  CBuildParametersFile dialog = Dialog(kKindPotentialSurface, "0,2|2", 1);
  dialog.m_nFreedom = 1;
  dialog.m_dValue = 2.5;
  ASSERT_TRUE(Run(dialog));
  const std::string text = ReadText(output_);

  ResetProcessGroupTable();
  COperatorSet read;
  read.withValues = 1;
  ASSERT_EQ(ReadParameterFile(read, output_), 1) << sink_->Last();
  EXPECT_EQ(read.type, kPotential);
  ASSERT_GT(read.nTensors, 0);
  int otherK = 0;
  for (int i = 0; i < read.nTensors; ++i) {
    const TensorOperator& op = read.pTensors[static_cast<size_t>(i)];
    otherK += op.K() != op.J();
    // No two operators may share r, tree, G and order; every pair is checked once, with j<i.
    for (int j = 0; j < i; ++j) {
      const TensorOperator& before = read.pTensors[static_cast<size_t>(j)];
      EXPECT_FALSE(before.r == op.r && before.tree == op.tree && before.G() == op.G() && before.order() == op.order())
          << "operators " << j + 1 << " and " << i + 1 << " read back the same";
    }
  }
  EXPECT_GT(otherK, 0);  // the file holds operators whose K is not J

  // Written again, the operator lines are the same.
  const std::vector<std::string> written = textscan::SplitLines(text);
  const std::vector<std::string> again = textscan::SplitLines(FormatParameterFile(read, kDefaultOperatorFieldLength));
  ASSERT_GE(written.size(), 6u + read.nTensors);
  ASSERT_GE(again.size(), 6u + read.nTensors);
  // The header lines are skipped, and each operator line must come out the same when formatted
  // again.
  for (size_t i = 6; i < 6u + read.nTensors; ++i) EXPECT_EQ(again[i], written[i]);
}

TEST_F(BuildParametersTest, StopsLeaveTheDialogOpenAndNothingWritten) {
  CBuildParametersFile dialog = Dialog(kKindHamiltonian, "0,2");

  // 10 is outside 0 to 9, so the run stops before anything is remembered.
  dialog.m_nFreedom = 10;
  EXPECT_FALSE(Run(dialog));
  EXPECT_EQ(sink_->Last(), "Please enter an integer between 0 and 9.");
  EXPECT_EQ(Setting("Use default"), "");  // nothing remembered yet
  dialog.m_nFreedom = 0;

  sink_->Clear();
  int asked = 0;
  CBuildParametersFile noModel = Dialog(kKindHamiltonian, "0,2");
  noModel.m_strModelFile.clear();
  // With no model set, the first callback is asked exactly once, and its empty answer stops the
  // run without a message.
  EXPECT_FALSE(noModel.OnOK([&] { return ++asked, std::string(); }, [this] { return output_; }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(sink_->Count(), 0u);

  // An empty output path stops the run, but the development was remembered before the path was
  // asked for.
  EXPECT_FALSE(dialog.OnOK({}, [] { return std::string(); }));  // save dialog cancelled
  EXPECT_EQ(Setting("Hamiltonian"), "0,2");                     // remembered all the same
  EXPECT_EQ(sink_->Count(), 0u);

  struct Case {
    std::string model;
    std::string development;
    std::string output;
    std::string message;
  };
  const std::string six = Write("six.mod", "Td 0 3200 300 2917|1534|3019|1306 1|3|5|5\n");
  const std::string unknown = Write("xx.mod", "Xx 0 3200 300 2917 1 1\n");
  // The cases are a missing model file, a model line without weights, an unknown group, a
  // malformed development (reported as the file 'Development') and an output folder that does not
  // exist.
  const Case cases[] = {
      {PathOf("none.mod"), "0,2", output_,
       "Not able to open the file '" + PathOf("none.mod") + "': the file does not exist."},
      {six, "0,2", output_, "Wrong format for the file '" + six + "'"},
      {unknown, "0,2", output_, "Wrong group name 'Xx'"},
      {model_, "0,4,|1,3", output_, "Wrong format for the file 'Development'"},
      {model_, "0,2", PathOf("no/such/dir/out.par"),
       "Not able to open the file '" + PathOf("no/such/dir/out.par") + "': the folder '" + PathOf("no/such/dir") +
           "' does not exist."},
  };
  for (const Case& c : cases) {
    sink_->Clear();
    dialog.m_strModelFile = c.model;
    dialog.m_strDevelopment = c.development;
    output_ = c.output;
    EXPECT_FALSE(Run(dialog)) << c.message;
    EXPECT_EQ(sink_->Last(), c.message);
    // No stop creates the output file.
    EXPECT_FALSE(Exists(c.output)) << c.message;
  }
}

}  // namespace
