// The parameters step on a C3v project: which files it writes, what they
// hold (the operators of the polyads and transitions it gathers, zero
// values, the structure label), the statuses and times it leaves, and the
// one question before existing files are overwritten.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <memory>

#include "operators/operator_set_builder.h"
#include "steps_test_support.h"

using namespace stepstest;

namespace {

// ParametersStepTest: each test makes its own StepProject over g_TablesDir, after SetUp has called
// doctest::UseCommittedTables. The two helpers count the operators BuildOperatorSet gives for one
// polyad or one transition built alone. The expected sizes of the gathered files are sums of these
// counts.
class ParametersStepTest : public ::testing::Test {
 protected:
  void SetUp() override { doctest::UseCommittedTables(); }

  // The number of Hamiltonian operators of one polyad built alone.
  int OperatorsOf(StepProject& project, int polyad, int order) {
    // The pattern's states are enumerated before BuildOperatorSet reads the pattern. The -1 stands
    // where DipoleOperatorsOf passes the upper polyad.
    EXPECT_TRUE(project.doc.m_pattern.EnumerateStates());
    COperatorSet set;
    EXPECT_EQ(
        BuildOperatorSet(project.doc.m_nMaxRotDegree, kHamiltonian, project.doc.m_pattern, polyad, -1, set, order, 0),
        1);
    // The count is returned even when the build fails; the failure is recorded through the
    // EXPECT_EQ above.
    return set.nTensors;
  }
  // Counts the kTransitionIR operators between lower and upper at the given order. Each part of a
  // gathered transition file is counted with this, and the parts are summed.
  int DipoleOperatorsOf(StepProject& project, int lower, int upper, int order) {
    EXPECT_TRUE(project.doc.m_pattern.EnumerateStates());
    COperatorSet set;
    EXPECT_EQ(BuildOperatorSet(project.doc.m_nMaxRotDegree, kTransitionIR, project.doc.m_pattern, lower, upper, set,
                               order, 0),
              1);
    return set.nTensors;
  }
};

// The polyads 0, 1, 2 with orders 2, 1, 2, all with the add-lower flag:
// the last polyad's file gathers the parameters of all three.
void AddGatheringPolyads(StepProject& project) {
  // The second argument is the polyad's order (2, 1, 2 here). m_bAddToUpper is set on every
  // polyad, including the last.
  AddStepPolyad(project.doc, 0, 2, 3)->m_bAddToUpper = 1;
  AddStepPolyad(project.doc, 1, 1, 3)->m_bAddToUpper = 1;
  AddStepPolyad(project.doc, 2, 2, 3)->m_bAddToUpper = 1;
  // Called once all three polyads are in. The tests then expect P2.par alone to be written.
  project.doc.ShareTopParameterFile();
}

// A forced build on a saved project asks nothing and writes only P2.par. P2.par holds as many
// operators as the three polyads built alone, each with freedom 0 and value 0.
TEST_F(ParametersStepTest, ForcedStepGathersEveryPolyadIntoTheLastFile) {
  ScopedRecordingSink sink;
  StepProject project(g_TablesDir);
  AddGatheringPolyads(project);
  project.Save();

  ASSERT_EQ(project.doc.BuildParameters(1), 1);
  // No .par file exists yet, so no question is asked and the sink stays empty.
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  // waitCursors counts the cursors shown and waitDepth those still open, so 1 and 0 mean one
  // cursor was shown and then ended.
  EXPECT_EQ(project.ui.waitCursors, 1);
  EXPECT_EQ(project.ui.waitDepth, 0);

  // One file, of the last polyad: the operators of the three polyads.
  EXPECT_FALSE(Exists(project.File("P0.par")));
  EXPECT_FALSE(Exists(project.File("P1.par")));
  const COperatorSet set = ReadValues(project.File("P2.par"));
  EXPECT_EQ(set.type, kHamiltonian);
  EXPECT_EQ(set.header[0], "HAMILTONIAN");
  EXPECT_EQ(set.header[1], "C3v");
  // The label joins polyad,order pairs with '|' in the order the polyads were added: 0,2 then 1,1
  // then 2,2.
  EXPECT_EQ(set.header[4], "0,2|1,1|2,2");
  const int expected = OperatorsOf(project, 0, 2) + OperatorsOf(project, 1, 1) + OperatorsOf(project, 2, 2);
  // Guards the sum: if polyad 1 added no operators, equal totals would not show that it was
  // gathered.
  EXPECT_GT(OperatorsOf(project, 1, 1), 0);
  EXPECT_EQ(set.nTensors, expected);
  for (int i = 0; i < set.nTensors; ++i) {
    EXPECT_EQ(set.pFreedom[static_cast<size_t>(i)], 0);
    EXPECT_EQ(set.pValues[static_cast<size_t>(i)], 0.0);
  }
  // Orders never decrease through the file.
  for (size_t i = 1; i < set.pTensors.size(); ++i) EXPECT_LE(set.pTensors[i - 1].order(), set.pTensors[i].order());

  // Every polyad at status 1 with the file's time; the document keeps the
  // set and was saved.
  std::int64_t time = 0;
  // Every polyad, not only the last, takes P2.par's modification time in m_tPar and status
  // kStatusParameters.
  ASSERT_TRUE(FileModificationTime(project.File("P2.par"), time));
  for (const auto& p : project.doc.m_polyads) {
    EXPECT_EQ(p->m_nStatus, kStatusParameters);
    EXPECT_EQ(p->m_tPar, time);
  }
  // The flag set and m_hamiltonianSet equal to the file read back show that the document holds
  // what it wrote. IsModified false shows it was saved afterwards.
  EXPECT_EQ(project.doc.m_bHamiltonianSetValid, 1);
  EXPECT_EQ(CompareOperatorSets(project.doc.m_hamiltonianSet, set), 0);
  EXPECT_FALSE(project.doc.IsModified());
}

// Without m_bAddToUpper, the last polyad's file holds only its own operators, under label "1,2".
// P0 still gets no file, yet both polyads end at status 1.
TEST_F(ParametersStepTest, WithoutTheFlagTheLastPolyadHasItsOwnOperatorsOnly) {
  ScopedRecordingSink sink;
  StepProject project(g_TablesDir);
  AddStepPolyad(project.doc, 0, 2, 3);
  AddStepPolyad(project.doc, 1, 2, 3);
  project.Save();
  ASSERT_EQ(project.doc.BuildParameters(1), 1);
  EXPECT_FALSE(Exists(project.File("P0.par")));
  const COperatorSet set = ReadValues(project.File("P1.par"));
  EXPECT_EQ(set.header[4], "1,2");
  EXPECT_EQ(set.nTensors, OperatorsOf(project, 1, 2));
  EXPECT_EQ(Statuses(project.doc), (std::vector<int>{1, 1}));
}

// A lone polyad is both first and last, so even the unforced step writes P0.par with its order-4
// operators.
TEST_F(ParametersStepTest, GroundPolyadAlone) {
  ScopedRecordingSink sink;
  StepProject project(g_TablesDir);
  AddStepPolyad(project.doc, 0, 4, 3);
  project.Save();
  ASSERT_EQ(project.doc.BuildParameters(0), 1);
  const COperatorSet set = ReadValues(project.File("P0.par"));
  EXPECT_EQ(set.header[4], "0,4");
  EXPECT_EQ(set.nTensors, OperatorsOf(project, 0, 4));
}

// Unforced, a last polyad already at kStatusParameters is skipped. No P2.par is written, and the
// lower polyads stay at 0.
TEST_F(ParametersStepTest, UnforcedStepSkipsALastPolyadThatHasItsFile) {
  ScopedRecordingSink sink;
  StepProject project(g_TablesDir);
  AddGatheringPolyads(project);
  project.doc.m_polyads[2]->m_nStatus = kStatusParameters;
  project.Save();
  ASSERT_EQ(project.doc.BuildParameters(0), 1);
  EXPECT_FALSE(Exists(project.File("P2.par")));
  EXPECT_EQ(Statuses(project.doc), (std::vector<int>{0, 0, 1}));
}

// Four polyads, the first three flagged, and transitions T01 (order 1), T02 (0), T13 (1) and T03
// (0). Per the cases, each file holds its own part first, then the ground-state transitions (lower
// 0) whose upper polyad lies below its own. For example, T13 gathers 0,1,1 and 0,2,0.
TEST_F(ParametersStepTest, TransitionsGatherTheGroundStateTransitionsBelowThem) {
  ScopedRecordingSink sink;
  StepProject project(g_TablesDir);
  for (int n = 0; n < 4; ++n) AddStepPolyad(project.doc, n, 1, 2)->m_bAddToUpper = n < 3;
  project.doc.ShareTopParameterFile();
  AddStepTransition(project.doc, 0, 1, 1);
  AddStepTransition(project.doc, 0, 2, 0);
  AddStepTransition(project.doc, 1, 3, 1);
  AddStepTransition(project.doc, 0, 3, 0);
  project.Save();
  ASSERT_EQ(project.doc.BuildParameters(1), 1) << sink->Last();

  struct Case {
    const char* file;
    const char* label;
    std::vector<std::array<int, 3>> parts;  // lower, upper, order
  };
  // Each part is lower, upper, order, as printed in the label. Its expected count comes from
  // DipoleOperatorsOf and is summed over the parts.
  const Case cases[] = {
      {"T01.par", "0,1,1", {{0, 1, 1}}},
      {"T02.par", "0,2,0|0,1,1", {{0, 2, 0}, {0, 1, 1}}},
      {"T13.par", "1,3,1|0,1,1|0,2,0", {{1, 3, 1}, {0, 1, 1}, {0, 2, 0}}},
      {"T03.par", "0,3,0|0,1,1|0,2,0", {{0, 3, 0}, {0, 1, 1}, {0, 2, 0}}},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].file);
    const COperatorSet set = ReadValues(project.File(cases[k].file));
    EXPECT_EQ(set.header[0], "TRANSITION_IR");
    EXPECT_EQ(set.header[4], cases[k].label);
    int expected = 0;
    for (const auto& part : cases[k].parts) expected += DipoleOperatorsOf(project, part[0], part[1], part[2]);
    EXPECT_EQ(set.nTensors, expected);
    // The cases follow the order the transitions were added, so cases[k] describes
    // m_transitions[k].
    const CTransition& t = *project.doc.m_transitions[k];
    EXPECT_EQ(t.m_nStatus, kStatusParameters);
    EXPECT_EQ(t.m_bDipoleSetValid, 1);
    EXPECT_EQ(CompareOperatorSets(t.m_dipoleSet, set), 0);
    std::int64_t time = 0;
    EXPECT_TRUE(FileModificationTime(project.File(cases[k].file), time));
    EXPECT_EQ(t.m_tPar, time);
  }
}

// Before files are initialised anew one question names them with the
// copies kept of them; "Keep the files and stop" (Yes, and whatever else
// is not "Re-initialise") changes nothing, "Re-initialise" (No) keeps each
// file beside it first, under a numbered name when ".bak" is taken.
TEST_F(ParametersStepTest, FilesInitialisedAnewAreKeptFirstUnderTheNamesTheQuestionGives) {
  struct Case {
    int answer;
    int result;
  };
  // IDNO is the one answer that writes and returns 1. IDYES and IDCANCEL both return 0 and leave
  // the files and statuses untouched.
  for (const Case c : {Case{IDNO, 1}, Case{IDYES, 0}, Case{IDCANCEL, 0}}) {
    SCOPED_TRACE(c.answer);
    ScopedRecordingSink sink;
    StepProject project(g_TablesDir);
    AddStepPolyad(project.doc, 0, 2, 2);
    AddStepPolyad(project.doc, 1, 1, 2);
    AddStepTransition(project.doc, 0, 1, 0);
    project.Save();
    doctest::WriteText(project.File("P1.par"), "old hamiltonian");
    doctest::WriteText(project.File("T01.par"), "old dipole");
    // T01.par.bak is taken, so T01.par's copy goes to T01.par.bak2, while P1.par's goes to
    // P1.par.bak. The older copy must survive, as checked below.
    doctest::WriteText(project.File("T01.par.bak"), "an older copy");
    sink->Answer({c.answer});
    EXPECT_EQ(project.doc.BuildParameters(1), c.result);
    ASSERT_EQ(sink->Count(), 1u);
    EXPECT_EQ(sink->Texts()[0],
              "Some project parameters (*.par) files will be initialized with zero values:\n  " +
                  project.File("P1.par") + " (kept as P1.par.bak)\n  " + project.File("T01.par") +
                  " (kept as T01.par.bak2)\nEach is kept first under the name shown. To bring its values back "
                  "afterwards: Tools > Copy parameters (Expert User) with the kept copy as source and the new file "
                  "as destination, then put the file it writes in place of the new one.\nKeep the files and stop, or "
                  "re-initialise them?");
    // The box is Yes/No with an exclamation icon. The sink still feeds IDCANCEL to check that any
    // answer other than IDNO stops.
    EXPECT_EQ(sink->Entries()[0].type, static_cast<unsigned>(MB_YESNO | MB_ICONEXCLAMATION));
    const bool written = c.result == 1;
    EXPECT_EQ(doctest::ReadText(project.File("P1.par")) != "old hamiltonian", written);
    EXPECT_EQ(doctest::ReadText(project.File("T01.par")) != "old dipole", written);
    EXPECT_EQ(doctest::ReadText(project.File("P1.par.bak")), written ? "old hamiltonian" : "");
    EXPECT_EQ(doctest::ReadText(project.File("T01.par.bak2")), written ? "old dipole" : "");
    EXPECT_EQ(doctest::ReadText(project.File("T01.par.bak")), "an older copy");
    // The statuses are those of P0, P1 and T01: all 1 once written, all still 0 when stopped.
    EXPECT_EQ(Statuses(project.doc), written ? (std::vector<int>{1, 1, 1}) : (std::vector<int>{0, 0, 0}));
    // Stopping at the question leaves no wait cursor open either.
    EXPECT_EQ(project.ui.waitDepth, 0);
  }
}

// A console answers nothing: the files are initialised anew, each kept
// first, and the notice says where.
TEST_F(ParametersStepTest, AConsoleKeepsTheFilesItInitialisesAnewAndSaysSo) {
  // The console sink is swapped in and restored straight after the step, before any check runs.
  const auto previous = SetMessageSink(std::make_shared<ConsoleMessageSink>());
  StepProject project(g_TablesDir);
  AddStepPolyad(project.doc, 0, 2, 2);
  project.Save();
  doctest::WriteText(project.File("P0.par"), "fitted values");
  ::testing::internal::CaptureStderr();
  // stderr is captured around the step alone, so the printed notice is its only content. The
  // notice must name P0.par.bak.
  const int result = project.doc.BuildParameters(1);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  SetMessageSink(previous);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(doctest::ReadText(project.File("P0.par.bak")), "fitted values");
  EXPECT_NE(doctest::ReadText(project.File("P0.par")), "fitted values");
  EXPECT_NE(printed.find("  " + project.File("P0.par") + " (kept as P0.par.bak)\n"), std::string::npos) << printed;
}

// Three refusals return 0 and show no message: a project with no polyads, one never saved, and one
// whose pattern is undefined. The last opens the pattern dialog once and writes no P0.par.
TEST_F(ParametersStepTest, RefusesWithoutPolyadsFileOrPattern) {
  ScopedRecordingSink sink;
  {
    StepProject project(g_TablesDir);
    project.Save();
    EXPECT_EQ(project.doc.BuildParameters(1), 0);
  }
  {
    StepProject project(g_TablesDir);
    AddStepPolyad(project.doc, 0, 2, 2);
    EXPECT_EQ(project.doc.BuildParameters(1), 0);  // never saved
  }
  {
    StepProject project(g_TablesDir);
    AddStepPolyad(project.doc, 0, 2, 2);
    project.Save();
    project.doc.m_pattern.m_bDefined = 0;
    EXPECT_EQ(project.doc.BuildParameters(1), 0);
    EXPECT_EQ(project.ui.patternDialogs, 1);
    EXPECT_FALSE(Exists(project.File("P0.par")));
  }
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
}

}  // namespace
