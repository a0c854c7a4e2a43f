// The project document: its defaults, pen commands, the save-before-a-
// calculation loop, saving safely, Clean Up, and two documents open at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "document_test_support.h"
#include "levels/observed_data.h"
#include "platform/cores.h"
#include "platform/recording_sink.h"
#include "project/painter.h"
#include "project/project_file.h"

using namespace doctest;

namespace {

const std::string kSaveQuestion = "Do you want save this project?";

// The cores this process may run on, counted from the kernel's list of them
// ("0-3,8"), at most the largest thread count of a calculation.
int AllowedCores() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
    std::istringstream list(line.substr(line.find(':') + 1));
    int cores = 0, first = 0, last = 0;
    char dash = 0;
    std::string range;
    while (std::getline(list >> std::ws, range, ',')) {
      std::istringstream bounds(range);
      bounds >> first;
      last = (bounds >> dash >> last) ? last : first;
      cores += last - first + 1;
    }
    return std::min(cores, kMaxCalculationThreads);
  }
  return 0;
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseCommittedTables();
    doc_.SetUi(&ui_);
    doc_.OnNewDocument();
  }
  ScopedRecordingSink sink_;
  TempDir dir_;
  RecordingUi ui_;
  CPELKDoc doc_;
};

TEST_F(DocumentTest, NewDocumentDefaults) {
  CPELKDoc doc;
  doc.m_bOpened = 1;
  doc.m_nOmpKernels = 99;
  doc.m_nThinPenWidth = 9;
  doc.OnNewDocument();
  EXPECT_EQ(g_pCurrentGroup, &doc.m_groupTable);
  EXPECT_EQ(doc.m_bOpened, 0);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.m_pattern.m_bDefined, 0);
  EXPECT_EQ(doc.m_bHamiltonianSetValid, 0);
  EXPECT_EQ((std::vector<int>{doc.m_viewSize[0], doc.m_viewSize[1], doc.m_bThickLine, doc.m_nThinPenWidth,
                              doc.m_nThickPenWidth}),
            (std::vector<int>{600, 400, 0, 2, 5}));
  EXPECT_EQ((std::vector<int>{doc.m_nOmpKernels, doc.m_nJMinFunction, doc.m_nMaxRotDegree, doc.m_nOperatorFieldLength,
                              doc.m_nDiagProgram, doc.m_bUseBeta}),
            (std::vector<int>{AllowedCores(), 0, -1, 6, 0, 1}));  // every core
  EXPECT_EQ((std::vector<double>{doc.m_dTemperature, doc.m_dPartitionFunction, doc.m_dMinIntensity,
                                 doc.m_dPosConvergence, doc.m_dIntConvergence}),
            (std::vector<double>{296.0, 1000.0, 1e-25, 1.0, 0.0001}));
  EXPECT_EQ((std::vector<int>{doc.m_nPrincipalComponents, doc.m_nPosTask, doc.m_nPosPolyads, doc.m_nPosJMax,
                              doc.m_nPosMaxIterations, doc.m_nIntTask, doc.m_nIntJMax, doc.m_nIntMaxIterations}),
            (std::vector<int>{3, -1, -1, 10, 3, 0, 10, 3}));
  EXPECT_EQ(doc.m_logFont, LogFontA{});  // never uninitialised bytes in a file
  EXPECT_EQ(g_nCurrentPenWidth, 2);
}

TEST_F(DocumentTest, PenCommands) {
  doc_.OnThickLine();
  EXPECT_EQ(g_nCurrentPenWidth, 5);
  EXPECT_TRUE(doc_.OnUpdateThickLine());
  doc_.OnThickLine();
  EXPECT_EQ(g_nCurrentPenWidth, 2);
  EXPECT_FALSE(doc_.OnUpdateThickLine());
  EXPECT_GE(ui_.invalidations, 2);

  doc_.OnPenWidths();  // cancelled
  EXPECT_EQ(ui_.shownPenWidths, (std::vector<int>{2, 5}));
  EXPECT_EQ(doc_.m_nThinPenWidth, 2);
  ui_.penWidths = {3, 8};
  doc_.OnPenWidths();
  EXPECT_EQ((std::vector<int>{doc_.m_nThinPenWidth, doc_.m_nThickPenWidth, g_nCurrentPenWidth}),
            (std::vector<int>{3, 8, 3}));
  doc_.OnThickLine();
  EXPECT_EQ(g_nCurrentPenWidth, 8);
}

TEST_F(DocumentTest, AddingToTheModelMarksItModified) {
  CPolyad* polyad = doc_.AddPolyad();
  CTransition* transition = doc_.AddTransition();
  EXPECT_TRUE(doc_.IsModified());
  EXPECT_EQ(ui_.updates, 2);
  EXPECT_EQ(doc_.m_polyads.back().get(), polyad);
  EXPECT_EQ(doc_.m_transitions.back().get(), transition);
  EXPECT_TRUE(doc_.CanCleanUp());
}

// The save-before-a-calculation loop, scenario by scenario.
TEST_F(DocumentTest, EnsureProjectSaved) {
  const std::string own = dir_ / "own.plk", chosen = dir_ / "chosen.plk";
  struct Case {
    const char* what;
    bool opened, modified;
    std::vector<int> answers;
    std::vector<std::string> savePaths;
    int result;
    std::string path;  // returned, and the file saved ("" none)
    int questions, dialogs;
  };
  const std::vector<Case> cases = {
      {"modified, Cancel", true, true, {IDCANCEL}, {}, 0, "", 1, 0},
      {"saved, not modified", true, false, {}, {}, 1, own, 0, 0},
      {"modified, OK: saved in place", true, true, {IDOK}, {}, 1, own, 1, 0},
      {"new, not modified: asked, Save As", false, false, {IDOK}, {chosen}, 1, chosen, 1, 1},
      {"new, Save As cancelled", false, true, {IDOK}, {}, 0, "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(own);
    std::filesystem::remove(chosen);
    RecordingUi ui;
    ui.savePaths.assign(c.savePaths.begin(), c.savePaths.end());
    CPELKDoc doc;
    doc.SetUi(&ui);
    doc.OnNewDocument();
    if (c.opened) {
      doc.m_strProjectPath = own;
      doc.m_bOpened = 1;
    }
    doc.SetModifiedFlag(c.modified);
    sink_->Clear();
    for (int answer : c.answers) sink_->Answer({answer});
    std::string path = "unchanged";
    EXPECT_EQ(doc.EnsureProjectSaved(path), c.result);
    EXPECT_EQ(path, c.result ? c.path : "unchanged");
    EXPECT_EQ(sink_->Count(), static_cast<size_t>(c.questions));
    if (c.questions) EXPECT_EQ(sink_->Entries()[0].type, MB_OKCANCEL | MB_ICONQUESTION);
    if (c.questions) EXPECT_EQ(sink_->Entries()[0].text, kSaveQuestion);
    EXPECT_EQ(ui.saveDialogs, c.dialogs);
    EXPECT_EQ(Exists(own), c.path == own && c.modified);
    EXPECT_EQ(Exists(chosen), c.path == chosen);
    if (c.result) EXPECT_FALSE(doc.IsModified());
  }
}

// A save that fails leaves the previous file as it was and no temporary
// file behind.
TEST_F(DocumentTest, FailedSaveKeepsThePreviousFile) {
  const std::string path = dir_ / "project.plk";
  AddPolyad(doc_, 0, "P0", "P0.par");
  ASSERT_EQ(doc_.OnSaveDocument(path), 1);
  std::vector<uint8_t> before, after;
  ASSERT_TRUE(ReadWholeFile(path, before));

  doc_.AddPolyad();
  doc_.m_hamiltonianSet.type = kHamiltonian;
  doc_.m_hamiltonianSet.nTensors = 200000000;  // a record beyond its 32-bit size
  doc_.m_bHamiltonianSetValid = 1;
  EXPECT_EQ(doc_.OnSaveDocument(path), 0);
  EXPECT_TRUE(doc_.IsModified());
  ASSERT_TRUE(ReadWholeFile(path, after));
  EXPECT_EQ(before, after);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.str())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);

  doc_.m_bHamiltonianSetValid = 0;
  EXPECT_EQ(doc_.OnSaveDocument(dir_ / "missing/project.plk"), 0);
  EXPECT_EQ(sink_->Last(), "Not able to write the project '" + (dir_ / "missing/project.plk") + "' in the folder '" +
                               (dir_ / "missing") +
                               "': the folder does not exist.\nSave the project in a folder you can write to "
                               "(File > Save As) and work there.");
}

// A save over the project's own file after another program saved it
// there (any save: here a calculation's) writes only on the user's word:
// Don't save (the first button) writes nothing, Overwrite writes; where no
// one can answer (a console), nothing is written and the message says why.
TEST_F(DocumentTest, ASaveOverAVersionAnotherProgramSavedWaitsForTheUsersWord) {
  // A sink whose questions no one answers, as the console's.
  class UnansweredSink : public RecordingMessageSink {
   public:
    bool CanAsk() const override { return false; }
  };
  const struct {
    const char* name;
    bool canAsk;
    int answer;
    bool written;
  } cases[] = {
      {"don't save", true, IDYES, false},
      {"overwrite", true, IDNO, true},
      {"console", false, 0, false},
  };
  AddPolyad(doc_, 0, "P0", "P0.par");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / (std::string(c.name) + ".plk");
    doc_.m_strComments = "this program's";
    ASSERT_EQ(doc_.OnSaveDocument(path), 1);
    {
      CPELKDoc other;
      ASSERT_EQ(other.LoadForReading(path), 1);
      other.m_strComments = "the other program's";
      ASSERT_EQ(other.OnSaveDocument(path), 1);
    }
    const std::string saved = ReadText(path);
    const auto unanswered = std::make_shared<UnansweredSink>();
    const std::shared_ptr<MessageSink> previous =
        c.canAsk ? nullptr : SetMessageSink(std::static_pointer_cast<MessageSink>(unanswered));
    sink_->Clear();
    if (c.canAsk) sink_->Answer({c.answer});
    doc_.m_strComments = "this program's, changed";
    const int result = doc_.OnSaveDocument(path, "The calculation");
    if (!c.canAsk) SetMessageSink(previous);
    EXPECT_EQ(result, c.written ? 1 : 0);
    EXPECT_EQ(ReadText(path) == saved, !c.written);
    const std::string said = c.canAsk ? sink_->Last() : unanswered->Last();
    EXPECT_NE(said.find("The project file '" + path + "' was saved by another program"), std::string::npos) << said;
    if (!c.canAsk)
      EXPECT_EQ(said.rfind("The calculation stopped because the project could not be saved.\n", 0), 0u) << said;
  }
}

// Save Elsewhere, asked for when another program saved the project's file,
// proposes the first "<name>_N.plk" beside it that is not there; when all
// of "_1" to "_1000" are, it says so and proposes the folder alone, never a
// file that is there.
TEST_F(DocumentTest, SaveElsewhereProposesAFreeNameOrSaysThatNoneIs) {
  AddPolyad(doc_, 0, "P0", "P0.par");
  for (const int taken : {2, 1000}) {
    SCOPED_TRACE(taken);
    const std::string folder = dir_ / (std::to_string(taken) + "/");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "ch3d.plk";
    ASSERT_EQ(doc_.OnSaveDocument(path), 1);
    {
      CPELKDoc other;
      ASSERT_EQ(other.LoadForReading(path), 1);
      other.m_strComments = "the other program's";
      ASSERT_EQ(other.OnSaveDocument(path), 1);
    }
    for (int n = 1; n <= taken; ++n) std::ofstream(folder + "ch3d_" + std::to_string(n) + ".plk") << "taken";
    const std::string saved = ReadText(path);
    sink_->Clear();
    sink_->Answer({IDYES});  // Save Elsewhere; the chooser is then cancelled
    ui_.proposedPaths.clear();
    EXPECT_EQ(doc_.SaveProject(), 0);
    EXPECT_EQ(ReadText(path), saved);
    ASSERT_EQ(ui_.proposedPaths.size(), 1u);
    if (taken < 1000) {
      EXPECT_EQ(ui_.proposedPaths[0], folder + "ch3d_3.plk");
      EXPECT_EQ(sink_->Count(), 1u) << ::testing::PrintToString(sink_->Texts());
    } else {
      EXPECT_EQ(ui_.proposedPaths[0], folder);
      EXPECT_EQ(sink_->Last(), "Every name that Save Elsewhere proposes beside the project file is taken: '" + folder +
                                   "ch3d_1.plk' to '" + folder +
                                   "ch3d_1000.plk' all exist. Choose a name for this "
                                   "project.");
    }
  }
}

// A save that fails leaves the document pointing where it pointed: its
// project path, its opened flag and its observed-data paths (otherwise a
// later status check looks for every file in the other folder).
TEST_F(DocumentTest, FailedSaveKeepsTheProjectWhereItWas) {
  std::filesystem::create_directory(dir_ / "a");
  const std::string path = dir_ / "a/project.plk";
  AddPolyad(doc_, 0, "P0", "P0.par")->m_strObsLevelsFile = dir_ / "a/obs.elv";
  AddTransition(doc_, 0, 0, "T00")->m_strExpFile = dir_ / "a/lines.exp";
  ASSERT_EQ(doc_.OnSaveDocument(path), 1);
  ASSERT_EQ(doc_.m_polyads[0]->m_strObsLevelsFile, "obs.elv");

  EXPECT_EQ(doc_.OnSaveDocument(dir_ / "missing/project.plk"), 0);
  EXPECT_EQ(doc_.m_strProjectPath, path);
  EXPECT_EQ(doc_.m_bOpened, 1);
  EXPECT_EQ(doc_.m_polyads[0]->m_strObsLevelsFile, "obs.elv");
  EXPECT_EQ(doc_.m_transitions[0]->m_strExpFile, "lines.exp");

  // A document never saved stays unsaved.
  CPELKDoc fresh;
  fresh.SetUi(&ui_);
  fresh.OnNewDocument();
  EXPECT_EQ(fresh.OnSaveDocument(dir_ / "missing/project.plk"), 0);
  EXPECT_EQ(fresh.m_bOpened, 0);
  EXPECT_EQ(fresh.m_strProjectPath, "");
}

// After a Save As into another directory, an observed-data path that was
// relative to the old project still names the same file.
TEST_F(DocumentTest, SaveAsElsewhereKeepsObservedFiles) {
  std::filesystem::create_directory(dir_ / "a");
  std::filesystem::create_directory(dir_ / "b");
  AddPolyad(doc_, 0, "P0", "P0.par")->m_strObsLevelsFile = dir_ / "a/obs.elv";
  AddTransition(doc_, 0, 0, "T00")->m_strExpFile = dir_ / "a/lines.exp";
  ASSERT_EQ(doc_.OnSaveDocument(dir_ / "a/p.plk"), 1);
  EXPECT_EQ(doc_.m_polyads[0]->m_strObsLevelsFile, "obs.elv");
  ASSERT_EQ(doc_.OnSaveDocument(dir_ / "a/again.plk"), 1);
  EXPECT_EQ(doc_.m_polyads[0]->m_strObsLevelsFile, "obs.elv");
  ASSERT_EQ(doc_.OnSaveDocument(dir_ / "b/p.plk"), 1);
  EXPECT_EQ(doc_.m_polyads[0]->m_strObsLevelsFile, dir_ / "a/obs.elv");
  EXPECT_EQ(doc_.m_transitions[0]->m_strExpFile, dir_ / "a/lines.exp");
}

// A project whose status check is abandoned still opens; without its
// parameter file its polyad shows nothing calculated.
TEST_F(DocumentTest, OpenSucceedsWhenTheStatusCheckIsRefused) {
  const std::string path = dir_ / "p.plk";
  AddPolyad(doc_, 0, "P0", "P0.par")->m_nStatus = 3;
  ASSERT_EQ(doc_.OnSaveDocument(path), 1);
  CPELKDoc doc;
  RecordingUi ui;
  doc.SetUi(&ui);
  sink_->Clear();
  sink_->Answer({IDNO});
  EXPECT_EQ(doc.OnOpenDocument(path), 1);
  EXPECT_EQ(sink_->Texts(),
            std::vector<std::string>{"Not able to open parameter file '" + (dir_ / "P0.par") + "'. Rebuild All ?"});
  EXPECT_EQ(doc.m_polyads[0]->m_nStatus, 0);
  EXPECT_TRUE(doc.StatusCheckFailed());
  EXPECT_EQ(doc.m_bOpened, 1);
  EXPECT_EQ(ui.recent, std::vector<std::string>{path});
  EXPECT_EQ(ui.updates, 0);
}

// The calculated files of every polyad and transition, in `dir`.
std::vector<std::string> CalculatedFiles(const std::string& dir, bool matrixElements) {
  std::vector<std::string> files;
  for (const char* stem : {"P0", "P1"})
    for (const char* ext : {".egn", ".elv", ".fun"}) files.push_back(dir + stem + ext);
  for (const char* ext : {".tir", ".prd"}) files.push_back(dir + "T10" + ext);
  if (matrixElements)
    for (const char* stem : {"P0", "P1", "T10"}) files.push_back(dir + stem + ".mte");
  return files;
}

// A saved project with every file of its polyads and transitions present.
void MakeProject(CPELKDoc& doc, const std::string& dir) {
  AddPolyad(doc, 0, "P0", "P1.par")->m_bAddToUpper = 1;
  AddPolyad(doc, 1, "P1", "P1.par");
  AddTransition(doc, 1, 0, "T10")->m_strExpFile = "lines.exp";
  ASSERT_EQ(doc.OnSaveDocument(dir + "project.plk"), 1);
  for (const std::string& file : CalculatedFiles(dir, true)) MakeFile(file, 1000);
  for (const char* kept : {"P1.par", "T10.par", "lines.exp"}) MakeFile(dir + kept, 1000);
}

TEST_F(DocumentTest, CleanUp) {
  struct Case {
    const char* what;
    bool saved;
    std::vector<int> answers;
    size_t questions;
    bool deleted, mteDeleted;
  };
  const std::vector<Case> cases = {
      {"No to the first question", true, {IDNO}, 1, false, false},
      {"never saved", false, {IDYES, IDYES}, 2, false, false},
      {"keep the matrix elements", true, {IDYES, IDNO}, 2, true, false},
      {"delete the matrix elements too", true, {IDYES, IDYES}, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CPELKDoc doc;
    doc.OnNewDocument();
    MakeProject(doc, dir.str());
    if (!c.saved) doc.m_bOpened = 0;
    sink_->Clear();
    for (int answer : c.answers) sink_->Answer({answer});
    ASSERT_TRUE(doc.CanCleanUp());
    doc.OnCleanUp();
    ASSERT_GE(sink_->Count(), c.questions);
    EXPECT_EQ(sink_->Entries()[0].type, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    for (const std::string& file : CalculatedFiles(dir.str(), false)) EXPECT_EQ(Exists(file), !c.deleted) << file;
    for (const char* stem : {"P0", "P1", "T10"}) EXPECT_EQ(Exists(dir / (std::string(stem) + ".mte")), !c.mteDeleted);
    for (const char* kept : {"P1.par", "T10.par", "lines.exp", "project.plk"}) EXPECT_TRUE(Exists(dir / kept));
  }
}

// Two projects open with the same file names in two directories: each
// command works in its own project's directory, and each document keeps
// its group table and observed data.
TEST_F(DocumentTest, TwoDocumentsNeverTouchEachOther) {
  TempDir dirA, dirB;
  CPELKDoc a;
  a.OnNewDocument();
  MakeProject(a, dirA.str());
  auto b = std::make_unique<CPELKDoc>();
  b->OnNewDocument();
  MakeProject(*b, dirB.str());
  // A file of A named by B's directory: kept where it is (No), so never
  // deleted from there.
  a.m_polyads[1]->m_strFunFile = dirB / "P1.fun";

  std::string path;
  ASSERT_EQ(a.EnsureProjectSaved(path), 1);
  EXPECT_EQ(path, dirA / "project.plk");
  ASSERT_EQ(b->EnsureProjectSaved(path), 1);
  EXPECT_EQ(path, dirB / "project.plk");

  sink_->Clear();
  sink_->Answer({IDYES, IDYES, IDNO});
  a.OnCleanUp();
  EXPECT_EQ(sink_->Count(), 3u);  // the two questions, and where P1.fun goes
  for (const std::string& file : CalculatedFiles(dirB.str(), true)) EXPECT_TRUE(Exists(file)) << file;
  EXPECT_FALSE(Exists(dirA / "P0.egn"));
  EXPECT_TRUE(Exists(dirA / "P1.fun"));

  // Group tables: each document's own, current while it works.
  ASSERT_EQ(LoadGroupTable(a.m_groupTable, g_TablesDir, "C3v"), 1);
  ASSERT_EQ(LoadGroupTable(b->m_groupTable, g_TablesDir, "Td"), 1);
  a.MakeCurrent();
  EXPECT_EQ(g_pCurrentGroup, &a.m_groupTable);
  b->VerifyProjectStatus();
  EXPECT_EQ(g_pCurrentGroup, &b->m_groupTable);

  // Observed data: only the document that loaded it clears it.
  a.ClaimObservedData();
  g_ObservedData.m_bLoaded = 1;
  g_ObservedData.m_levelList.push_back(std::make_unique<LEVEL>());
  b.reset();
  EXPECT_NE(g_pCurrentGroup, nullptr);
  EXPECT_EQ(g_pCurrentGroup, &Group);
  EXPECT_EQ(g_ObservedData.m_bLoaded, 1);
  EXPECT_EQ(g_ObservedData.m_levelList.size(), 1u);
  a.MakeCurrent();
  a.OnCloseDocument();
  EXPECT_EQ(g_pCurrentGroup, &Group);  // a freed table is never current
  {
    CPELKDoc owner;
    owner.ClaimObservedData();
  }
  EXPECT_EQ(g_ObservedData.m_bLoaded, 0);
  EXPECT_TRUE(g_ObservedData.m_levelList.empty());
  EXPECT_EQ(CPELKDoc::ObservedDataOwner(), nullptr);
}

}  // namespace
