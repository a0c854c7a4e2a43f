// The coefficient tables a project needs, worked out from the project, and
// "pelk --build-tables PROJECT.plk", which builds them: the limits follow
// the project's orders, J limits and states; the messages of a calculation
// that lacks them name the command and the desktop's values; and through
// the shipped program an Oh and a C2v project go from a tables folder
// without coefficient tables to a finished Build.
#include "project/project_tables.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "arith/rational_mode.h"
#include "operators/table_coverage.h"
#include "project/tables_check.h"
#include "steps_test_support.h"
#include "tests/arith/k_library_support.h"

using namespace stepstest;

namespace {

// The SF6-like Oh pattern below 320 cm-1: the ground state (polyad 0) and
// the F1u fundamental nu4 (polyad 1).
void OhPattern(CPELKDoc& doc) {
  ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 320.0, 30.0, "Oh",
                                    "775.0|643.0|939.0|300.0|524.0|347.0", "1|3|9|9|5|10", "1|1|1|1|1|1|1|1|1|1"),
            1);
}

// A water-like C2v pattern below 2000 cm-1: the ground state and nu2 (A1).
void C2vPattern(CPELKDoc& doc) {
  ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 2000.0, 300.0, "C2v",
                                    "3657.0|1595.0|3756.0", "1|1|4", "1|1|3|3"),
            1);
}

// A C3v pattern whose polyad 1 holds nu2 (E, 1000), nu1 (A1, 1950) and
// 2nu2.
void TwoQuantaPattern(CPELKDoc& doc) {
  ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 2100.0, 960.0, "C3v",
                                    "1950.0|1000.0", "1|3", "4|4|2"),
            1);
}

// A project of two polyads (ground J max `groundJ`, the next J max
// `upperJ`, both of order `order`) with its parameters in the upper
// polyad's file, and the band between them, saved as project.plk.
void AddModel(StepProject& project, int order, int groundJ, int upperJ, int dipoleOrder) {
  CPELKDoc& doc = project.doc;
  AddStepPolyad(doc, 0, order, groundJ)->m_bAddToUpper = 1;
  AddStepPolyad(doc, 1, order, upperJ)->m_bAddToUpper = 1;
  doc.ShareTopParameterFile();
  AddStepTransition(doc, 0, 1, dipoleOrder);
  project.Save();
}

// A tables folder as the program is shipped with: the group tables, the
// phase files and the data of the cubic K-symbol library, and no
// coefficient table.
void CopyAuthoredTables(const std::string& to) {
  namespace fs = std::filesystem;
  const fs::path from = std::getenv("PELK_TABLES");
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(to)) {
    const std::string name = entry.path().filename().string();
    for (const char* prefix : {"G6_", "K_", "X_", "Y_", "YY_"})
      ASSERT_NE(name.rfind(prefix, 0), 0u) << name << " among the shipped tables";
  }
}

struct PelkRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs the shipped pelk with `arguments` from `folder`, with the
// environment of the test less what the test set up for itself.
PelkRun RunPelk(const std::string& folder, const std::vector<std::string>& arguments) {
  const std::string program = std::string(std::getenv("PELK_BIN")) + "/pelk";
  const std::string log = folder + "/pelk.log";
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "PELK_", 5) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) environment.push_back(*e);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0 || std::freopen(log.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0)
      _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  PelkRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.output = doctest::ReadText(log);
  return run;
}

class ProjectTables : public ::testing::Test {
 protected:
  void SetUp() override { UseBuiltKSymbolLibrary(); }
  // Exact mode is process-wide: a test that stops early leaves it off.
  void TearDown() override { g_bRationalMode = 0; }
  ScopedRecordingSink sink;
};

TEST_F(ProjectTables, TheNeedFollowsTheProjectsGroupLimitsAndStates) {
  const std::string committed = std::string(std::getenv("PELK_TABLES")) + "/";
  {  // Oh: its own 6G, Y and K tables; the Y table for the one quantum of
     // nu4 and the modes' irreps.
    StepProject project(committed, OhPattern);
    AddModel(project, 2, 8, 4, 0);
    ProjectTablesNeed need;
    ASSERT_TRUE(FindProjectTablesNeed(project.doc, need)) << sink->Last();
    EXPECT_EQ(need.group, "Oh");
    EXPECT_FALSE(need.standard);
    EXPECT_EQ(need.defaultCommand, nullptr);
    EXPECT_EQ(std::tie(need.jMax, need.jHam, need.quanta), std::make_tuple(8, 4, 1));
    ASSERT_TRUE(need.request.y && need.request.k);
    EXPECT_FALSE(need.request.x);
    EXPECT_EQ(ParticularParameters(*need.request.y), "1 1 1|3|5|9|10");
    EXPECT_EQ(ParticularParameters(*need.request.k), "4|4|8|8|0");
  }
  {  // C3v: the Build Default tables, of the smallest item that covers the
     // project; an order-10 polyad needs J_Ham 12, which none gives.
    StepProject project(committed, TwoQuantaPattern);
    AddModel(project, 2, 30, 20, 1);
    ProjectTablesNeed need;
    ASSERT_TRUE(FindProjectTablesNeed(project.doc, need)) << sink->Last();
    EXPECT_TRUE(need.standard);
    ASSERT_NE(need.defaultCommand, nullptr);
    EXPECT_EQ(need.defaultCommand->commandId, ID_BUILD_DEFAULT_J50);
    EXPECT_EQ(need.quanta, 2);
    EXPECT_EQ(ParticularParameters(*need.request.y), "8 8 1|2|3");
    EXPECT_EQ(ParticularParameters(*need.request.x), "6 6 6 1|2|3");
    EXPECT_EQ(ParticularParameters(*need.request.k), "8|8|50|50|0");

    project.doc.m_polyads[0]->m_nOrder = 10;
    ASSERT_TRUE(FindProjectTablesNeed(project.doc, need)) << sink->Last();
    EXPECT_EQ(need.jHam, 12);
    EXPECT_EQ(need.defaultCommand, nullptr);
    EXPECT_EQ(ParticularParameters(*need.request.k), "12|12|30|30|0");
    EXPECT_NE(ProjectTablesAdvice(need, "/p/x.plk").find("K with the parameters '12|12|30|30|0'"), std::string::npos)
        << ProjectTablesAdvice(need, "/p/x.plk");
  }
}

TEST_F(ProjectTables, ExactModeOnACubicGroupSaysToCalculateInFloatingPoint) {
  TempDir tables;
  CopyAuthoredTables(tables.str());
  StepProject project(tables.str(), OhPattern);
  AddModel(project, 2, 4, 4, 0);
  g_bRationalMode = 1;
  ProjectTablesNeed need;
  ASSERT_TRUE(FindProjectTablesNeed(project.doc, need)) << sink->Last();
  EXPECT_TRUE(need.exactCubic);
  EXPECT_FALSE(need.request.k);
  const std::string advice = ProjectTablesAdvice(need, project.File("project.plk"));
  EXPECT_NE(advice.find("The point group Oh has no exact K symbols"), std::string::npos) << advice;
  EXPECT_NE(advice.find("calculate in floating-point mode"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("K_r_Oh.tbl is"), std::string::npos) << advice;

  // The calculation says the same, and asks for no K_r_Oh.tbl.
  sink->Clear();
  EXPECT_EQ(RunCalculusCommand(project.doc, CalculusCommand::kBuild), 0);
  EXPECT_NE(sink->Last().find("has no exact K symbols"), std::string::npos) << sink->Last();
}

// Exact mode on C3v: the console command builds floating-point tables
// only, so the advice gives the Build Particular values of the exact ones.
TEST_F(ProjectTables, ExactModeAdviceGivesTheDesktopOnly) {
  StepTables tables;
  StepProject project(tables.path(), TwoQuantaPattern);
  AddModel(project, 2, 6, 4, 0);
  g_bRationalMode = 1;
  ProjectTablesNeed need;
  ASSERT_TRUE(FindProjectTablesNeed(project.doc, need)) << sink->Last();
  EXPECT_FALSE(need.exactCubic);
  const std::string advice = ProjectTablesAdvice(need, project.File("project.plk"));
  EXPECT_EQ(advice.find("pelk --build-tables '"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("Build Default"), std::string::npos) << advice;
  EXPECT_NE(advice.find("The exact tables (Tools > Rational) are built in Pelk only ('pelk --build-tables' builds "
                        "floating-point ones): choose Tools > Tables > Build Particular (Expert User) with the point "
                        "group C3v: 6G; then Y with the parameters '8 8 1|2|3'; then X with the parameters "
                        "'6 6 6 1|2|3'; then K with the parameters '8|8|25|25|0'."),
            std::string::npos)
      << advice;
}

TEST_F(ProjectTables, MessagesOfMissingAndInsufficientTablesNameTheCommandAndTheDesktopValues) {
  StepTables tables;
  StepProject project(tables.path(), TwoQuantaPattern);
  AddModel(project, 2, 6, 4, 0);
  const std::string plk = project.File("project.plk");

  // Nothing built: the tables (the X table too, which the remedies build
  // with them), the command with the project, the Build Default item.
  EXPECT_EQ(RunCalculusCommand(project.doc, CalculusCommand::kBuild), 0);
  for (const std::string& part :
       {std::string("K_C3v.tbl, G6_C3v.tbl, Y_C3v.tbl and X_C3v.tbl of this project's point group are missing"),
        "    pelk --build-tables '" + plk + "'\n",
        std::string("or in Pelk choose Tools > Tables > Build Default > J25, or Tools > Tables > Build Particular "
                    "(Expert User) with the point group C3v: 6G; then Y with the parameters '8 8 1|2|3'; then X with "
                    "the parameters '6 6 6 1|2|3'; then K with the parameters '8|8|25|25|0'.\nThen run the "
                    "calculation again.")})
    EXPECT_NE(sink->Last().find(part), std::string::npos) << part << " in " << sink->Last();

  // A K table too small: the old text, then the Build Particular values
  // that cover the table there as well.
  ASSERT_TRUE(tables.BuildAll(2, 40, 8));
  sink->Clear();
  EXPECT_EQ(RunCalculusCommand(project.doc, CalculusCommand::kBuild), 0);
  const std::string insufficient = sink->Last();
  EXPECT_EQ(insufficient.rfind("Insufficient KSymbols table, build tables with J_Ham>=4, J_Matr>=J_Dipl=6\n", 0), 0u)
      << insufficient;
  EXPECT_NE(insufficient.find("pelk --build-tables '" + plk + "'"), std::string::npos) << insufficient;
  EXPECT_NE(insufficient.find("Build Particular (Expert User) with the point group C3v: K with the parameters "
                              "'8|8|40|41|0'"),
            std::string::npos)
      << insufficient;

  // A Y table below the two quanta of nu2.
  ASSERT_TRUE(tables.BuildAll(8, 40, 1));
  sink->Clear();
  EXPECT_EQ(RunCalculusCommand(project.doc, CalculusCommand::kBuild), 0);
  EXPECT_NE(sink->Last().find("Insufficient Y table"), std::string::npos) << sink->Last();
  EXPECT_NE(sink->Last().find("this project needs PowerLeft 2, PowerRight 2, irreps 1|3"), std::string::npos)
      << sink->Last();
  EXPECT_NE(sink->Last().find("Y with the parameters '8 8 1|2|3'"), std::string::npos) << sink->Last();
}

// Through the shipped program, from a folder whose tables/ holds no
// coefficient table: the Build stops naming the command, the command
// builds the tables and says what it wrote, and the Build then completes.
TEST(ProjectTablesConsole, OhAndC2vProjectsBuildAfterTheirTables) {
  for (auto pattern : {&OhPattern, &C2vPattern}) {
    TempDir work;
    const std::string tables = work / "tables";
    CopyAuthoredTables(tables);
    std::string plk;
    std::string group;
    {
      ScopedRecordingSink sink;
      StepProject project(tables + "/", pattern);
      AddModel(project, 2, 6, 4, pattern == &OhPattern ? 0 : 1);
      group = project.doc.m_groupTable.Name;
      const std::string folder = work / "project";
      std::filesystem::create_directory(folder);
      plk = folder + "/x.plk";
      ASSERT_EQ(project.doc.OnSaveDocument(plk), 1) << sink->Last();
    }
    SCOPED_TRACE(group);

    PelkRun run = RunPelk(work.str(), {"--build", plk});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("of this project's point group are missing from the tables folder '" + tables + "/'"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("    pelk --build-tables '" + plk + "'\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Tools > Tables > Build Particular (Expert User) with the point group " + group +
                              ": 6G; then Y with the parameters '"),
              std::string::npos)
        << run.output;

    run = RunPelk(work.str(), {"--build-tables", plk});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* prefix : {"G6_", "Y_", "K_"}) {
      const std::string written = "wrote " + tables + "/" + prefix + group + ".tbl";
      EXPECT_NE(run.output.find(written), std::string::npos) << written << " in " << run.output;
      EXPECT_TRUE(Exists(tables + "/" + prefix + group + ".tbl"));
    }
    EXPECT_EQ(run.output.find("=5"), std::string::npos) << run.output;

    run = RunPelk(work.str(), {"--build", plk});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("status 4 (complete)"), std::string::npos) << run.output;
  }
}

// A table that covers more is kept by the console command, and widened
// where it covers less in another respect.
TEST_F(ProjectTables, TheConsoleBuildKeepsOrWidensLargerTables) {
  StepTables tables;
  StepProject project(tables.path(), TwoQuantaPattern);
  AddModel(project, 2, 6, 4, 0);
  ProjectTablesNeed need;
  ASSERT_TRUE(FindProjectTablesNeed(project.doc, need)) << sink->Last();

  ASSERT_EQ(BuildParticularTable(kTableK, "C3v", "10|10|30|30|0"), 1);
  TablesOutcome outcome = BuildProjectTables(need);
  EXPECT_EQ(outcome.ok, 1);
  EXPECT_EQ(outcome.kept, std::vector<std::string>{"K_C3v.tbl"});
  KTableRequest k;
  ASSERT_TRUE(ReadKTableCoverage(tables.dir / "K_C3v.tbl", k));
  EXPECT_EQ(ParticularParameters(k), "10|10|30|30|0");

  // Larger in J_Ham, smaller in J: both are kept in the new table.
  ASSERT_EQ(BuildParticularTable(kTableK, "C3v", "10|10|3|3|0"), 1);
  outcome = BuildProjectTables(need);
  EXPECT_EQ(outcome.ok, 1);
  EXPECT_TRUE(outcome.kept.empty());
  ASSERT_TRUE(ReadKTableCoverage(tables.dir / "K_C3v.tbl", k));
  EXPECT_EQ(ParticularParameters(k), "10|10|25|25|0");
}

}  // namespace
