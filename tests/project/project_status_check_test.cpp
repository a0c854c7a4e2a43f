// The status check: a project of two polyads sharing one parameter file and
// one transition, all at status 4 with every file present at its recorded
// time; each scenario changes files or answers and expects the statuses the
// rules give. Also the small status operations.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "document_test_support.h"
#include "operators/parameter_file.h"
#include "platform/recording_sink.h"

using namespace doctest;

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The parameter files of the scenarios: the polyads' operators, the same
// with one value changed and with one operator changed, and the
// transition's operators.
const std::string& Hamiltonian() {
  static const std::string text = ReadText(Fixture("parameter_files/hamiltonian_td.par"));
  return text;
}
const std::string& NewValue() {
  static const std::string text = Replace(Hamiltonian(), "1.2345678901E+03", "1.2345678902E+03");
  return text;
}
const std::string& NewOperator() {
  static const std::string text = Replace(Hamiltonian(), "R 2( 0, 0A1) V+(     1)", "R 2( 0, 0A1) V+(     2)");
  return text;
}
const std::string& Dipole() {
  static const std::string text = ReadText(Fixture("parameter_files/generation_td.par"));
  return text;
}

class StatusProject {
 public:
  StatusProject() {
    UseCommittedTables();
    doc.SetUi(&ui);
    doc.OnNewDocument();
    EXPECT_EQ(LoadGroupTable(doc.m_groupTable, g_TablesDir, "Td"), 1);
    doc.m_strProjectPath = dir / "project.plk";
    doc.m_bOpened = 1;
    P0 = AddPolyad(doc, 0, "P0", "H.par");
    P0->m_bAddToUpper = 1;
    P1 = AddPolyad(doc, 1, "P1", "H.par");
    T = AddTransition(doc, 1, 0, "T10");
    T->m_strParFile = "T.par";
    MakeFile(dir / "H.par", 1000, Hamiltonian());
    MakeFile(dir / "T.par", 1400, Dipole());
    int offset = 0;
    for (CPolyad* p : {P0, P1}) {
      p->m_nStatus = 4;
      p->m_tPar = 1000;
      p->m_tMte = 1100 + offset;
      p->m_tEgn = 1200 + offset;
      p->m_tElv = 1300 + offset;
      MakeFile(dir / p->m_strMteFile, p->m_tMte);
      MakeFile(dir / p->m_strEgnFile, p->m_tEgn);
      MakeFile(dir / p->m_strElvFile, p->m_tElv);
      offset += 10;
    }
    T->m_nStatus = 4;
    T->m_tPar = 1400;
    T->m_tMte = 1500;
    T->m_tTir = 1600;
    T->m_tPrd = 1700;
    MakeFile(dir / "T10.mte", 1500);
    MakeFile(dir / "T10.tir", 1600);
    MakeFile(dir / "T10.prd", 1700);
    doc.m_hamiltonianSet.withValues = 1;
    EXPECT_EQ(ReadParameterFile(doc.m_hamiltonianSet, dir / "H.par"), 1);
    doc.m_bHamiltonianSetValid = 1;
    T->m_dipoleSet.withValues = 1;
    EXPECT_EQ(ReadParameterFile(T->m_dipoleSet, dir / "T.par"), 1);
    T->m_bDipoleSetValid = 1;
    doc.SetModifiedFlag(false);
  }
  void Remove(const std::string& name) { std::filesystem::remove(dir / name); }
  std::array<int, 3> Statuses() const { return {P0->m_nStatus, P1->m_nStatus, T->m_nStatus}; }

  TempDir dir;
  RecordingUi ui;
  CPELKDoc doc;
  CPolyad* P0 = nullptr;
  CPolyad* P1 = nullptr;
  CTransition* T = nullptr;
};

TEST(ProjectStatus, FileEditsUsedInTheScenariosDifferAsIntended) {
  TempDir dir;
  StatusProject project;  // makes Td current
  auto read = [&](const std::string& text) {
    MakeFile(dir / "x.par", 1, text);
    COperatorSet set;
    set.withValues = 1;
    EXPECT_EQ(ReadParameterFile(set, dir / "x.par"), 1);
    return set;
  };
  const COperatorSet original = read(Hamiltonian());
  EXPECT_EQ(CompareOperatorSets(read(Hamiltonian()), original), 0);
  EXPECT_EQ(std::abs(CompareOperatorSets(read(NewValue()), original)), 2);
  EXPECT_EQ(std::abs(CompareOperatorSets(read(NewOperator()), original)), 1);
}

TEST(ProjectStatus, Scenarios) {
  ScopedRecordingSink sink;
  struct Scenario {
    const char* what;
    std::function<void(StatusProject&)> change;
    std::vector<int> answers;
    int result;
    std::array<int, 3> statuses;  // P0, P1, T
    size_t questions;
  };
  const std::vector<Scenario> scenarios = {
      {"everything up to date", [](StatusProject&) {}, {}, 1, {4, 4, 4}, 0},
      {"never saved: not examined",
       [](StatusProject& p) {
         p.doc.m_bOpened = 0;
         for (const char* f : {"H.par", "P1.mte", "P1.elv", "T.par"}) p.Remove(f);
       },
       {},
       0,
       {4, 4, 4},
       0},
      {"top polyad's .elv deleted", [](StatusProject& p) { p.Remove("P1.elv"); }, {}, 1, {4, 3, 4}, 0},
      {"lower polyad's .elv deleted", [](StatusProject& p) { p.Remove("P0.elv"); }, {}, 1, {3, 4, 4}, 0},
      {".par saved again unchanged", [](StatusProject& p) { SetFileTime(p.dir / "H.par", 2000); }, {}, 1, {4, 2, 2}, 0},
      {"one parameter value changed",
       [](StatusProject& p) { MakeFile(p.dir / "H.par", 2000, NewValue()); },
       {},
       1,
       {2, 2, 2},
       0},
      {"an operator changed",
       [](StatusProject& p) { MakeFile(p.dir / "H.par", 2000, NewOperator()); },
       {},
       1,
       {1, 1, 1},
       0},
      {".mte time changed and .egn gone",
       [](StatusProject& p) {
         SetFileTime(p.dir / "P1.mte", 5000);
         p.Remove("P1.egn");
       },
       {},
       1,
       {4, 1, 1},
       0},
      {".egn time changed and .elv gone",
       [](StatusProject& p) {
         SetFileTime(p.dir / "P1.egn", 5000);
         p.Remove("P1.elv");
       },
       {},
       1,
       {4, 2, 2},
       0},
      {"transition .par missing", [](StatusProject& p) { p.Remove("T.par"); }, {}, 1, {4, 4, 0}, 0},
      {"transition .par saved again unchanged",
       [](StatusProject& p) { SetFileTime(p.dir / "T.par", 3000); },
       {},
       1,
       {4, 4, 4},
       0},
      {"transition .tir time changed",
       [](StatusProject& p) { SetFileTime(p.dir / "T10.tir", 5000); },
       {},
       1,
       {4, 4, 2},
       0},
      {"transition .prd gone", [](StatusProject& p) { p.Remove("T10.prd"); }, {}, 1, {4, 4, 3}, 0},
      // Without its parameter file a polyad shows nothing calculated, and
      // the command that asked stops.
      {"parameter file gone, rebuild refused", [](StatusProject& p) { p.Remove("H.par"); }, {IDNO}, 0, {0, 0, 2}, 1},
      {"parameter file gone, question cancelled",
       [](StatusProject& p) { p.Remove("H.par"); },
       {IDCANCEL},
       0,
       {0, 0, 2},
       1},
      {"parameter file gone, rebuild all", [](StatusProject& p) { p.Remove("H.par"); }, {IDYES}, 1, {0, 0, 2}, 1},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    StatusProject project;
    s.change(project);
    project.ui.invalidations = 0;
    sink->Clear();
    for (int answer : s.answers) sink->Answer({answer});
    EXPECT_EQ(project.doc.VerifyProjectStatus(), s.result);
    EXPECT_EQ(project.Statuses(), s.statuses);
    EXPECT_EQ(sink->Count(), s.questions);
    if (s.questions) EXPECT_EQ(sink->Entries()[0].type, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    // Every lowering marks the document modified.
    if (project.Statuses() != std::array<int, 3>{4, 4, 4}) EXPECT_TRUE(project.doc.IsModified());
    // The views show what a check that ran to its end found.
    EXPECT_EQ(project.ui.invalidations > 0, project.doc.m_bOpened == 1);
    EXPECT_EQ(project.doc.StatusCheckFailed(), s.result == 0 && project.doc.m_bOpened == 1);
  }
}

// A console has no one to ask: a missing parameter file is never made anew
// there; the message names it and says how to get it, and nothing is
// asked.
TEST(ProjectStatus, AConsoleNeverRebuildsAMissingParameterFile) {
  const auto previous = SetMessageSink(std::make_shared<ConsoleMessageSink>());
  StatusProject p;
  p.Remove("H.par");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(p.doc.VerifyProjectStatus(), 0);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  SetMessageSink(previous);
  EXPECT_EQ(p.Statuses(), (std::array<int, 3>{0, 0, 2}));
  EXPECT_TRUE(p.doc.StatusCheckFailed());
  EXPECT_NE(printed.find("Not able to open parameter file '" + (p.dir / "H.par") + "'"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Put the file back"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Rebuild All ?\n"), std::string::npos) << printed;
  EXPECT_FALSE(Exists(p.dir / "H.par"));
}

// A calculated file that another run rewrote within the second of its stamp
// (another project of the folder with polyads of the same names) is not the
// project's: the document knows the version it wrote. A file touched to
// the very time it had stays the project's.
TEST(ProjectStatus, AFileRewrittenWithinTheSecondOfItsStampIsNotTheProjects) {
  ScopedRecordingSink sink;
  struct Case {
    const char* file;
    std::array<int, 3> statuses;  // P0, P1, T
  };
  const Case cases[] = {
      {"P1.mte", {4, 1, 1}},  {"P1.egn", {4, 2, 2}},  {"P1.elv", {4, 3, 4}},  {"P0.egn", {2, 4, 2}},
      {"T10.mte", {4, 4, 1}}, {"T10.tir", {4, 4, 2}}, {"T10.prd", {4, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    StatusProject p;
    // The versions the document wrote.
    for (CPolyad* polyad : {p.P0, p.P1}) {
      EXPECT_TRUE(p.doc.RecordFileStamp(p.dir / polyad->m_strMteFile, polyad->m_tMte));
      EXPECT_TRUE(p.doc.RecordFileStamp(p.dir / polyad->m_strEgnFile, polyad->m_tEgn));
      EXPECT_TRUE(p.doc.RecordFileStamp(p.dir / polyad->m_strElvFile, polyad->m_tElv));
    }
    EXPECT_TRUE(p.doc.RecordFileStamp(p.dir / "T10.mte", p.T->m_tMte));
    EXPECT_TRUE(p.doc.RecordFileStamp(p.dir / "T10.tir", p.T->m_tTir));
    EXPECT_TRUE(p.doc.RecordFileStamp(p.dir / "T10.prd", p.T->m_tPrd));
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 4, 4}));
    EXPECT_FALSE(p.doc.IsModified());
    // Every file touched to the time it has: still the project's.
    const std::map<std::string, std::int64_t> stamps = {
        {"P0.mte", p.P0->m_tMte}, {"P0.egn", p.P0->m_tEgn}, {"P0.elv", p.P0->m_tElv},
        {"P1.mte", p.P1->m_tMte}, {"P1.egn", p.P1->m_tEgn}, {"P1.elv", p.P1->m_tElv},
        {"T10.mte", p.T->m_tMte}, {"T10.tir", p.T->m_tTir}, {"T10.prd", p.T->m_tPrd}};
    for (const auto& [name, stamp] : stamps) SetFileTime(p.dir / name, stamp);
    EXPECT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 4, 4}));
    // Another run writes one of them within the same second.
    std::filesystem::remove(p.dir / c.file);
    MakeFile(p.dir / c.file, stamps.at(c.file), "another run's", 500000000);
    EXPECT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), c.statuses);
  }
}

// What a status check records besides the statuses.
TEST(ProjectStatus, RecordedTimesFollowTheFiles) {
  ScopedRecordingSink sink;
  {  // an unchanged .par: every polyad takes its time; the top polyad the .mte's
    StatusProject p;
    SetFileTime(p.dir / "H.par", 2000);
    SetFileTime(p.dir / "P1.mte", 2100);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.P0->m_tPar, 2000);
    EXPECT_EQ(p.P1->m_tPar, 2000);
    EXPECT_EQ(p.P1->m_tMte, 2100);
    EXPECT_EQ(p.P1->m_nStatus, 2);
    p.doc.SetModifiedFlag(false);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);  // a second check finds nothing new
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 2, 2}));
    EXPECT_FALSE(p.doc.IsModified());
  }
  {  // a changed value: the document keeps the new set
    StatusProject p;
    MakeFile(p.dir / "H.par", 2000, NewValue());
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.doc.m_hamiltonianSet.pValues[0], 1.2345678902e3);
    EXPECT_EQ(p.P0->m_tPar, 2000);
  }
  {  // a new .tir: its time is taken
    StatusProject p;
    SetFileTime(p.dir / "T10.tir", 5000);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.T->m_tTir, 5000);
  }
  {  // a parameter file that cannot be read: everything is rebuilt, the
     // reader's message is the only one, the command that asked stops, and
     // the file is read again at the next check
    StatusProject p;
    MakeFile(p.dir / "H.par", 2000, ">HAMILTONIAN\n>Td\nbroken\n");
    sink->Clear();
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 0);
    EXPECT_EQ(sink->Count(), 1u);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{1, 1, 1}));
    EXPECT_EQ(p.P1->m_tPar, 1000);
    EXPECT_EQ(p.doc.m_bHamiltonianSetValid, 1);
  }
}

// The stamps count whole seconds: a parameter file saved again within the
// second of its stamp (another nanosecond, the same second) is read and
// compared with the set the project keeps of it; the statuses fall as they
// do for a new stamp, and nothing changes when the content is the same.
TEST(ProjectStatus, AFileSavedAgainWithinTheSecondOfItsStampIsCompared) {
  ScopedRecordingSink sink;
  // The files are written 0.7 s into the second of their stamps.
  const long later = 700000000;
  {  // a value changed: every polyad to 2, the kept set takes the new value
    StatusProject p;
    MakeFile(p.dir / "H.par", 1000, NewValue(), later);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{2, 2, 2}));
    EXPECT_EQ(p.doc.m_hamiltonianSet.pValues[0], 1.2345678902e3);
    EXPECT_EQ(p.P0->m_tPar, 1000);
    EXPECT_EQ(p.P1->m_tPar, 1000);
    EXPECT_TRUE(p.doc.IsModified());
    EXPECT_EQ(sink->Count(), 0u);
    // Found once: the next check finds the file as the project keeps it.
    p.doc.SetModifiedFlag(false);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{2, 2, 2}));
    EXPECT_FALSE(p.doc.IsModified());
  }
  {  // an operator changed: everything to 1
    StatusProject p;
    MakeFile(p.dir / "H.par", 1000, NewOperator(), later);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{1, 1, 1}));
  }
  {  // the same content saved again: nothing changes, as before
    StatusProject p;
    MakeFile(p.dir / "H.par", 1000, Hamiltonian(), later);
    MakeFile(p.dir / "T.par", 1400, Dipole(), later);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 4, 4}));
    EXPECT_FALSE(p.doc.IsModified());
    EXPECT_EQ(p.P1->m_tPar, 1000);
    EXPECT_EQ(p.P1->m_tMte, 1110);
    EXPECT_EQ(sink->Count(), 0u);
  }
  {  // a file that cannot be read any more: reported, as with a new stamp
    StatusProject p;
    MakeFile(p.dir / "H.par", 1000, ">HAMILTONIAN\n>Td\nbroken\n", later);
    sink->Clear();
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 0);
    EXPECT_EQ(sink->Count(), 1u);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{1, 1, 1}));
    EXPECT_TRUE(p.doc.StatusCheckFailed());
    EXPECT_EQ(p.P1->m_tPar, 1000);
    EXPECT_EQ(p.doc.m_bHamiltonianSetValid, 1);
    EXPECT_EQ(p.doc.m_hamiltonianSet.pValues[0], 1.2345678901e3);
    sink->Clear();
  }
  {  // a transition's file with a value changed: that transition to 2
    StatusProject p;
    std::string dipole = Dipole();
    dipole.replace(dipole.find("7.2500000000E+00"), 16, "7.2600000000E+00");
    MakeFile(p.dir / "T.par", 1400, dipole, later);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 4, 2}));
    EXPECT_EQ(p.T->m_tPar, 1400);
    EXPECT_EQ(p.T->m_dipoleSet.pValues[4], 7.26);
    // and a transition's file that cannot be read any more
    MakeFile(p.dir / "T.par", 1400, ">GENERATION\n>Td\nbroken\n", later + 1);
    sink->Clear();
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 0);
    EXPECT_EQ(sink->Count(), 1u);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 4, 1}));
    sink->Clear();
  }
  {  // without a kept set there is nothing to compare with: as before
    StatusProject p;
    p.doc.m_bHamiltonianSetValid = 0;
    p.T->m_bDipoleSetValid = 0;
    MakeFile(p.dir / "H.par", 1000, NewOperator(), later);
    MakeFile(p.dir / "T.par", 1400, Hamiltonian(), later);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 4, 4}));
    EXPECT_EQ(sink->Count(), 0u);
  }
  {  // a lower polyad with a file of its own: the kept set is the top
     // polyad's file, so its file is not compared with it
    StatusProject p;
    p.P0->m_bAddToUpper = 0;
    p.P0->m_strParFile = "P0.par";
    MakeFile(p.dir / "P0.par", 1000, NewOperator(), later);
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 4, 4}));
    ASSERT_EQ(p.doc.VerifyProjectStatus(), 1);
    EXPECT_EQ(p.Statuses(), (std::array<int, 3>{4, 4, 4}));
    EXPECT_FALSE(p.doc.IsModified());
  }
}

TEST(ProjectStatus, StatusOperations) {
  StatusProject p;
  int64_t latest = -1;
  EXPECT_EQ(p.doc.LatestCalculationTime(0, latest), 1);  // everything finished
  EXPECT_EQ(latest, 0);
  EXPECT_EQ(p.doc.LatestCalculationTime(1, latest), 0);
  EXPECT_EQ(latest, 1700);
  p.P0->m_nStatus = 3;
  EXPECT_EQ(p.doc.LatestCalculationTime(0, latest), 0);
  EXPECT_EQ(latest, 1300);

  CTransition* other = AddTransition(p.doc, 0, 0, "T00");
  other->m_nStatus = 4;
  EXPECT_EQ(p.doc.LowerTransitionStatus(p.P1, 2), 1);
  EXPECT_EQ(p.T->m_nStatus, 2);
  EXPECT_EQ(other->m_nStatus, 4);
  EXPECT_EQ(p.doc.LowerTransitionStatus(nullptr, 3), 1);
  EXPECT_EQ(p.T->m_nStatus, 2);
  EXPECT_EQ(other->m_nStatus, 3);

  CPolyad* top = AddPolyad(p.doc, 2, "P2", "P2.par");
  top->m_nStatus = 4;
  p.P1->m_bAddToUpper = 0;
  EXPECT_EQ(p.doc.ShareTopParameterFile(), 1);
  EXPECT_EQ(p.P0->m_strParFile, "P2.par");
  EXPECT_EQ(p.P0->m_nStatus, 0);
  EXPECT_EQ(p.P1->m_strParFile, "H.par");
  EXPECT_EQ(p.P1->m_nStatus, 4);
  EXPECT_EQ(top->m_nStatus, 0);
  CPELKDoc empty;
  EXPECT_EQ(empty.ShareTopParameterFile(), 0);
}

}  // namespace
