// The project file: the bytes of the current form built by hand, the class
// tags of the object lists, the fixtures of tests/reference/project_files.py
// (an independent writer) in the current and the older forms, save-load-save
// identity, relative paths, refusal of damaged files, and olefile reading
// what we write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "document_test_support.h"
#include "operators/binary_operator_set.h"
#include "platform/cores.h"
#include "platform/recording_sink.h"
#include "project/project_file.h"

using namespace doctest;

namespace {

// Little-endian bytes built by hand.
struct Bytes {
  std::vector<uint8_t> b;
  template <class T>
  Bytes& put(T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
    return *this;
  }
  Bytes& i32(std::initializer_list<int32_t> vs) {
    for (int32_t v : vs) put(v);
    return *this;
  }
  Bytes& f64(std::initializer_list<double> vs) {
    for (double v : vs) put(v);
    return *this;
  }
  Bytes& str(const std::string& s) {  // below 255 characters
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

size_t Find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle, size_t from = 0) {
  auto it = std::search(haystack.begin() + static_cast<long>(from), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

std::vector<uint8_t> Tag(const std::string& className) {
  Bytes t;
  t.put(uint16_t{0xFFFF}).put(uint16_t{2}).put(static_cast<uint16_t>(className.size()));
  t.b.insert(t.b.end(), className.begin(), className.end());
  return t.b;
}

template <class T>
std::vector<uint8_t> Record(T& object) {
  std::vector<uint8_t> bytes;
  Archive archive = Archive::ForStoring(bytes);
  object.Serialize(archive);
  return bytes;
}

// Loads an archive into a fresh document; false when it is refused.
bool Load(CPELKDoc& doc, const std::vector<uint8_t>& bytes) {
  try {
    Archive archive = Archive::ForLoading(bytes);
    doc.Serialize(archive);
    return true;
  } catch (const ArchiveException&) {
    return false;
  }
}

// Puts the files a project names in `dir` (ending in "/"), each at the time the project
// records for it, so that its status check on opening finds nothing changed.
// A file is "x" unless `texts` gives its content: the check reads a
// parameter file whose set the project keeps, even at its recorded time.
void MakeRecordedFiles(const CPELKDoc& doc, const std::string& dir,
                       const std::map<std::string, std::string>& texts = {}) {
  const auto text = [&](const std::string& name) {
    const auto found = texts.find(name);
    return found != texts.end() ? found->second : std::string("x");
  };
  for (const auto& p : doc.m_polyads) {
    MakeFile(dir + p->m_strParFile, p->m_tPar, text(p->m_strParFile));
    MakeFile(dir + p->m_strMteFile, p->m_tMte);
    MakeFile(dir + p->m_strEgnFile, p->m_tEgn);
    MakeFile(dir + p->m_strElvFile, p->m_tElv);
  }
  for (const auto& t : doc.m_transitions) {
    MakeFile(dir + t->m_strParFile, t->m_tPar, text(t->m_strParFile));
    MakeFile(dir + t->m_strMteFile, t->m_tMte);
    MakeFile(dir + t->m_strTirFile, t->m_tTir);
    MakeFile(dir + t->m_strPrdFile, t->m_tPrd);
  }
}

std::vector<uint8_t> FixtureContents(const std::string& name) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_EQ(ReadProjectFile(Fixture(name), bytes, &error), ProjectFileRead::kRead) << error;
  return bytes;
}

void ReadBinarySet(const std::string& name, COperatorSet& set) {
  std::FILE* f = std::fopen(Fixture("parameter_files/" + name).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(READ_OPERATORS_BINARY(f, set), 1);
  std::fclose(f);
}

class ProjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override { UseCommittedTables(); }
  ScopedRecordingSink sink_;
  TempDir dir_;
};

// A new, empty project, byte by byte: marker, version, body with no pattern
// and empty lists, the three strings, the options of a new project and the
// seven stored values. A new project's thread count is the machine's cores.
TEST_F(ProjectFileTest, EmptyProjectByteForByte) {
  CPELKDoc doc;
  doc.OnNewDocument();
  ASSERT_EQ(doc.OnSaveDocument(dir_ / "empty.plk"), 1);
  Bytes e;
  e.i32({-1, -1}).str("PELK5.5.05.30.2010").i32({600, 400}).zeros(60).i32({0});
  for (int copy = 0; copy < 2; ++copy) e.f64({296.0, 1000.0, 1e-25}).i32({0, 0, 3});
  e.str("").i32({-1, -1, 0, 10}).f64({0.0}).str("").f64({0.0, 1.0}).i32({3, 0, 0});
  e.str("").i32({0, 0, 10}).f64({0.0}).str("").f64({0.0001}).i32({3, 0, 0});
  e.put(uint16_t{0}).put(uint16_t{0}).i32({0});
  e.str("").str("").str("").i32({DefaultCalculationThreads(), 0, -1, 6, 0, 1}).zeros(7 * 8);
  const std::vector<uint8_t> contents = Contents(dir_ / "empty.plk");
  EXPECT_EQ(contents, e.b);
  const std::vector<uint8_t> head = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 'P', 'E', 'L', 'K'};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), contents.begin()));
}

// Three polyads and two transitions: the first object of each class carries
// its name, later ones the class number; classes and objects share one
// numbering (CPolyad 1, polyads 2-4, CTransition 5).
TEST_F(ProjectFileTest, ObjectListsCarryClassTagsWithOneNumbering) {
  CPELKDoc doc;
  doc.OnNewDocument();
  for (int n = 0; n < 3; ++n) AddPolyad(doc, n, "P" + std::to_string(n), "P2.par");
  AddTransition(doc, 1, 0, "T10");
  AddTransition(doc, 2, 0, "T20");
  doc.m_strProjectPath = dir_ / "lists.plk";
  const std::vector<uint8_t> contents = StoreProjectArchive(doc);

  Bytes e;
  e.put(uint16_t{3}).raw(Tag("CPolyad")).raw(Record(*doc.m_polyads[0]));
  e.put(uint16_t{0x8001}).raw(Record(*doc.m_polyads[1]));
  e.put(uint16_t{0x8001}).raw(Record(*doc.m_polyads[2]));
  e.put(uint16_t{2}).raw(Tag("CTransition")).raw(Record(*doc.m_transitions[0]));
  e.put(uint16_t{0x8005}).raw(Record(*doc.m_transitions[1]));
  e.i32({0, 0, 0});  // no operator sets
  const size_t at = Find(contents, e.b);
  ASSERT_NE(at, std::string::npos);
  // The lists come right after the intensity-fit block.
  EXPECT_EQ(at + e.b.size() + 3 + 24 + 56, contents.size());
}

// Strings of 254 and 255 characters: one length byte, then 0xFF and an
// int16.
TEST_F(ProjectFileTest, LongStringsTakeTheWidePrefix) {
  CPELKDoc doc;
  doc.OnNewDocument();
  doc.m_strNote1 = std::string(254, 'a');
  doc.m_strComments = std::string(255, 'c');
  const std::vector<uint8_t> contents = StoreProjectArchive(doc);
  std::vector<uint8_t> note = {0xFE};
  note.insert(note.end(), 254, 'a');
  std::vector<uint8_t> comments = {0xFF, 0xFF, 0x00};
  comments.insert(comments.end(), 255, 'c');
  EXPECT_NE(Find(contents, note), std::string::npos);
  EXPECT_NE(Find(contents, comments), std::string::npos);
  CPELKDoc back;
  ASSERT_TRUE(Load(back, contents));
  EXPECT_EQ(back.m_strComments, doc.m_strComments);
}

// The independent writer's current form loads field by field, and our
// store of it gives its bytes back.
TEST_F(ProjectFileTest, CurrentFormFixtureLoadsAndStoresBackIdentically) {
  const std::vector<uint8_t> fixture = FixtureContents("project_current.plk");
  CPELKDoc doc;
  ASSERT_TRUE(Load(doc, fixture));
  EXPECT_EQ(doc.m_viewSize[0], 640);
  EXPECT_EQ(doc.m_viewSize[1], 480);
  EXPECT_EQ(doc.m_logFont.height, -13);
  EXPECT_EQ(doc.m_logFont.weight, 400);
  EXPECT_EQ(doc.m_logFont.charSet, 1);
  EXPECT_EQ(doc.m_logFont.pitchAndFamily, 34);
  EXPECT_STREQ(doc.m_logFont.faceName.data(), "Arial");
  ASSERT_EQ(doc.m_pattern.m_bDefined, 1);
  EXPECT_STREQ(doc.m_groupTable.Name, "C3v");
  EXPECT_EQ(doc.m_groupTable.NumberRepr, 3);
  EXPECT_NE(doc.m_groupTable.pThreeGamma, nullptr);
  EXPECT_EQ(doc.m_pattern.m_pWavenumbers, (std::vector<double>{2917.0, 1534.0, 3019.0}));
  EXPECT_EQ(doc.m_pattern.m_pIrreps, (std::vector<int32_t>{1, 3, 3}));
  EXPECT_EQ(doc.m_nNuclearWeights, (std::vector<int32_t>{4, 4, 2}));
  EXPECT_EQ(doc.m_dTemperature, 150.0);
  EXPECT_EQ(doc.m_dMinIntensity, 1e-23);
  EXPECT_EQ(doc.m_nPrincipalComponents, 5);
  EXPECT_EQ(doc.m_strPosReportFile, "fits/position.rep");
  EXPECT_EQ(doc.m_nPosJMax, 25);
  EXPECT_EQ(doc.m_strPosSelectionKey, "A1 E");
  EXPECT_EQ(doc.m_dPosConvergence, 0.001);
  EXPECT_EQ(doc.m_bPosDetails, 1);
  EXPECT_EQ(doc.m_strIntReportFile, "fits/intensity.rep");
  EXPECT_EQ(doc.m_dIntObsCalcFilter, 12.5);
  EXPECT_EQ(doc.m_bIntFitAllLower, 1);
  ASSERT_EQ(doc.m_polyads.size(), 3u);
  EXPECT_EQ(doc.m_polyads[1]->m_strName, "Dyad");
  EXPECT_EQ(doc.m_polyads[1]->m_strObsLevelsFile, "levels/P1.elv");
  EXPECT_EQ(doc.m_polyads[2]->m_nStatus, 2);
  ASSERT_EQ(doc.m_transitions.size(), 2u);
  EXPECT_EQ(doc.m_transitions[0]->m_strExpFile, "lines/dyad.exp");
  EXPECT_EQ(doc.m_transitions[1]->m_nUpper, 2);
  EXPECT_EQ(doc.m_bHamiltonianSetValid, 1);
  EXPECT_EQ(doc.m_hamiltonianSet.nTensors, 2);
  EXPECT_EQ(doc.m_transitions[0]->m_bDipoleSetValid, 1);
  EXPECT_EQ(doc.m_transitions[0]->m_dipoleSet.type, kTransitionIR);
  EXPECT_EQ(doc.m_transitions[0]->m_dipoleSet.nTrees, 3);
  EXPECT_EQ(doc.m_transitions[1]->m_bDipoleSetValid, 0);
  EXPECT_EQ(doc.m_strNote1, "note one");
  EXPECT_EQ(doc.m_strComments.size(), 310u);
  EXPECT_EQ((std::vector<int>{doc.m_nOmpKernels, doc.m_nJMinFunction, doc.m_nMaxRotDegree, doc.m_nOperatorFieldLength,
                              doc.m_nDiagProgram, doc.m_bUseBeta}),
            (std::vector<int>{4, 1, 6, 7, 2, 0}));
  EXPECT_EQ(doc.m_dStored[2], 0.0);
  EXPECT_EQ(doc.m_dStored[3], 2.0);
  EXPECT_EQ(doc.m_dStored[9], 5.0);
  doc.m_strProjectPath = dir_ / "project.plk";
  EXPECT_EQ(StoreProjectArchive(doc), fixture);
  EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(ProjectFileTest, OlderFormsLoad) {
  {  // 2003: through File > Open, as a bare archive
    const std::string path = dir_ / "old.plk";
    std::filesystem::copy_file(Fixture("project_2003.plk"), path);
    CPELKDoc files;
    ASSERT_TRUE(Load(files, FixtureContents("project_2003.plk")));
    MakeRecordedFiles(files, dir_.str());
    CPELKDoc doc;
    ASSERT_EQ(doc.OnOpenDocument(path), 1);
    // The status check on opening reads the two parameter files whose sets
    // the project keeps (the top polyad's and T10's), even at their recorded
    // times; the placeholders hold no parameters, so it says so.
    EXPECT_EQ(sink_->Texts(), (std::vector<std::string>{
                                  "Wrong format in the parameter file '" + (dir_ / "P2.par") + "', line 1: 'x'\n",
                                  "Wrong format in the parameter file '" + (dir_ / "T10.par") + "', line 1: 'x'\n"}));
    EXPECT_TRUE(doc.StatusCheckFailed());
    EXPECT_EQ(doc.m_strNote1, "old note");
    EXPECT_EQ(doc.m_strNote2, "second");
    EXPECT_EQ(doc.m_strComments, "2003 comments");
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(doc.m_dStored[k - 1], 1.5 * k);
    EXPECT_EQ((std::vector<int>{doc.m_nOmpKernels, doc.m_nJMinFunction, doc.m_nMaxRotDegree, doc.m_nOperatorFieldLength,
                                doc.m_nDiagProgram, doc.m_bUseBeta}),
              (std::vector<int>{1, 0, -1, 6, 0, 1}));
    EXPECT_EQ(doc.m_polyads.size(), 3u);
    EXPECT_EQ(doc.m_pattern.m_bDefined, 1);
  }
  {  // an unknown version: the body, and the three strings emptied
    CPELKDoc doc;
    doc.m_strNote1 = doc.m_strNote2 = doc.m_strComments = "stale";
    ASSERT_TRUE(Load(doc, FixtureContents("project_other.plk")));
    EXPECT_EQ(doc.m_strNote1 + doc.m_strNote2 + doc.m_strComments, "");
    EXPECT_EQ(doc.m_pattern.m_bDefined, 0);
    EXPECT_EQ(doc.m_groupTable.Loaded, 0);
    EXPECT_EQ(doc.m_polyads.size(), 3u);
    EXPECT_EQ(doc.m_transitions[0]->m_dipoleSet.nTensors, 3);
    EXPECT_EQ(doc.m_nOmpKernels, 1);
  }
  {  // no marker: view size first, the old body, fit settings of a new document
    CPELKDoc doc;
    doc.m_nPosTask = 5;
    doc.m_dPosConvergence = 9.0;
    doc.m_strIntSelectionKey = "stale";
    doc.m_nIntMaxIterations = 99;
    ASSERT_TRUE(Load(doc, FixtureContents("project_nomarker.plk")));
    EXPECT_EQ(doc.m_viewSize[0], 800);
    EXPECT_EQ(doc.m_viewSize[1], 500);
    EXPECT_STREQ(doc.m_logFont.faceName.data(), "Courier New");
    EXPECT_EQ(doc.m_pattern.m_bDefined, 0);
    EXPECT_EQ(doc.m_dTemperature, 77.0);
    EXPECT_EQ(doc.m_nPrincipalComponents, 2);
    EXPECT_EQ(doc.m_nPosTask, -1);
    EXPECT_EQ(doc.m_dPosConvergence, 1.0);
    EXPECT_EQ(doc.m_strIntSelectionKey, "");
    EXPECT_EQ(doc.m_nIntMaxIterations, 3);
    EXPECT_EQ(doc.m_polyads.size(), 2u);
    EXPECT_EQ(doc.m_transitions.size(), 1u);
    EXPECT_EQ(doc.m_bHamiltonianSetValid, 0);
  }
}

// A full project with sets: save, open, save again gives the same file;
// observed and report paths under the project directory are stored without
// it, others whole; the observed path in memory becomes relative, the
// report path stays whole.
TEST_F(ProjectFileTest, SaveLoadSaveIsByteIdentical) {
  CPELKDoc doc;
  doc.OnNewDocument();
  FillProject(doc);
  // A Td project: its status check on opening reads the top polyad's
  // parameter file, which holds the Td set the project keeps.
  ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 6200.0, 300.0, "Td",
                                    "2917.0|1534.0|3019.0", "1|3|5", "1|1|1|1|1"),
            1);
  ReadBinarySet("hamiltonian_td.bin", doc.m_hamiltonianSet);
  doc.m_bHamiltonianSetValid = 1;
  ReadBinarySet("transition_ir_c3v.bin", doc.m_transitions[1]->m_dipoleSet);
  doc.m_transitions[1]->m_bDipoleSetValid = 1;
  doc.m_polyads[1]->m_strObsLevelsFile = dir_ / "levels/P1.elv";
  doc.m_transitions[0]->m_strExpFile = "/elsewhere/lines.exp";
  doc.m_strPosReportFile = dir_ / "fits/position.rep";
  doc.m_strIntReportFile = "/elsewhere/intensity.rep";
  const std::string first = dir_ / "first.plk", second = dir_ / "second.plk";
  ASSERT_EQ(doc.OnSaveDocument(first), 1);
  EXPECT_EQ(doc.m_polyads[1]->m_strObsLevelsFile, "levels/P1.elv");
  EXPECT_EQ(doc.m_transitions[0]->m_strExpFile, "/elsewhere/lines.exp");
  EXPECT_EQ(doc.m_strPosReportFile, dir_ / "fits/position.rep");
  const std::vector<uint8_t> contents = Contents(first);
  EXPECT_NE(Find(contents, Bytes().str("fits/position.rep").b), std::string::npos);
  EXPECT_NE(Find(contents, Bytes().str("/elsewhere/intensity.rep").b), std::string::npos);

  CPELKDoc back;
  MakeRecordedFiles(doc, dir_.str(),
                    {{doc.m_polyads.back()->m_strParFile, ReadText(Fixture("parameter_files/hamiltonian_td.par"))}});
  ASSERT_EQ(back.OnOpenDocument(first), 1);
  EXPECT_EQ(sink_->Count(), 0u);
  EXPECT_EQ(back.m_polyads.size(), 3u);
  EXPECT_EQ(back.m_hamiltonianSet.nTensors, doc.m_hamiltonianSet.nTensors);
  EXPECT_EQ(back.m_hamiltonianSet.pValues, doc.m_hamiltonianSet.pValues);
  EXPECT_EQ(back.m_transitions[1]->m_dipoleSet.pLeaves.size(), doc.m_transitions[1]->m_dipoleSet.pLeaves.size());
  EXPECT_EQ(back.m_pattern.m_pWavenumbers, doc.m_pattern.m_pWavenumbers);
  EXPECT_EQ(back.m_nNuclearWeights, doc.m_nNuclearWeights);
  EXPECT_EQ(back.m_polyads[2]->m_tMte, 1700000102);
  EXPECT_EQ(back.m_transitions[1]->m_tExtra, 1690000000);
  EXPECT_EQ(back.m_strPosReportFile, "fits/position.rep");
  ASSERT_EQ(back.OnSaveDocument(second), 1);
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(ReadWholeFile(first, a));
  ASSERT_TRUE(ReadWholeFile(second, b));
  EXPECT_EQ(a, b);
}

// A project never saved keeps its observed-data paths whole and stores no
// report paths.
TEST_F(ProjectFileTest, ProjectWithoutFileStoresNoReportPaths) {
  CPELKDoc doc;
  doc.OnNewDocument();
  AddPolyad(doc, 0, "P0", "P0.par")->m_strObsLevelsFile = "/data/P0.elv";
  doc.m_strPosReportFile = "/data/pos.rep";
  const std::vector<uint8_t> contents = StoreProjectArchive(doc);
  EXPECT_EQ(doc.m_polyads[0]->m_strObsLevelsFile, "/data/P0.elv");
  EXPECT_EQ(Find(contents, Bytes().str("/data/pos.rep").b), std::string::npos);
  CPELKDoc back;
  ASSERT_TRUE(Load(back, contents));
  EXPECT_EQ(back.m_strPosReportFile, "");
  EXPECT_EQ(back.m_polyads[0]->m_strObsLevelsFile, "/data/P0.elv");
}

// Every cut of a project is refused; so are impossible counts, classes and
// values. Through File > Open the refusal is reported and leaves the
// document empty.
TEST_F(ProjectFileTest, DamagedFilesAreRefusedWhole) {
  const std::vector<uint8_t> fixture = FixtureContents("project_current.plk");
  for (size_t size = 0; size < fixture.size(); ++size) {
    CPELKDoc doc;
    EXPECT_FALSE(Load(doc, std::vector<uint8_t>(fixture.begin(), fixture.begin() + static_cast<long>(size)))) << size;
  }

  const size_t polyads = Find(fixture, Tag("CPolyad")) - 2;
  const size_t transitions = Find(fixture, Tag("CTransition"));
  const size_t modes = Find(fixture, Bytes().f64({0.0, 6200.0, 300.0}).i32({3}).b) + 52;  // the pattern's irreps
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  const std::vector<Damage> damages = {
      {"huge polyad count",
       [&](auto& b) {
         b[polyads] = b[polyads + 1] = 0xFF;
         b.insert(b.begin() + static_cast<long>(polyads) + 2, {0xFF, 0xFF, 0xFF, 0x7F});
       }},
      {"unknown class", [&](auto& b) { b[polyads + 8] = 'X'; }},
      {"wrong schema", [&](auto& b) { b[polyads + 4] = 3; }},
      {"transition in the polyad list",
       [&](auto& b) {
         const std::vector<uint8_t> tag = Tag("CTransition");
         b.erase(b.begin() + static_cast<long>(polyads) + 2, b.begin() + static_cast<long>(polyads) + 15);
         b.insert(b.begin() + static_cast<long>(polyads) + 2, tag.begin(), tag.end());
       }},
      {"null object", [&](auto& b) { b[transitions] = b[transitions + 1] = 0; }},
      {"irrep outside the group", [&](auto& b) { b[modes + 8] = 9; }},
      {"pattern without modes", [&](auto& b) { std::fill_n(b.begin() + static_cast<long>(modes) - 28, 4, 0); }},
  };
  for (const Damage& damage : damages) {
    std::vector<uint8_t> bytes = fixture;
    damage.apply(bytes);
    CPELKDoc doc;
    EXPECT_FALSE(Load(doc, bytes)) << damage.what;
  }

  const std::string path = dir_ / "cut.plk";
  ASSERT_TRUE(WriteFileAtomically(path, std::vector<uint8_t>(fixture.begin(), fixture.end() - 1)));
  CPELKDoc doc;
  EXPECT_EQ(doc.OnOpenDocument(path), 0);
  EXPECT_EQ(sink_->Last(), "Wrong format for the file '" + path + "'\n" + kProjectEndsEarlyText);
  EXPECT_TRUE(doc.m_polyads.empty());
  EXPECT_TRUE(doc.m_transitions.empty());
  EXPECT_EQ(doc.m_pattern.m_bDefined, 0);
  EXPECT_EQ(doc.m_groupTable.Loaded, 0);
  EXPECT_NE(g_pCurrentGroup, nullptr);
  EXPECT_EQ(doc.OnOpenDocument(dir_ / "missing.plk"), 0);
  EXPECT_EQ(sink_->Last(), "Not able to open the file '" + (dir_ / "missing.plk") + "': the file does not exist.");
}

// A set whose record is whole but cannot be read clears only its own flag:
// what follows it still loads.
TEST_F(ProjectFileTest, UnreadableOperatorSetClearsOnlyItsFlag) {
  std::vector<uint8_t> bytes = FixtureContents("project_current.plk");
  const size_t set = Find(bytes, Bytes().i32({176, 1, 0, 2, 2, 2, 1, 2, 3}).b);
  ASSERT_NE(set, std::string::npos);
  bytes[set + 4] = 99;  // no such type
  CPELKDoc doc;
  ASSERT_TRUE(Load(doc, bytes));
  EXPECT_EQ(doc.m_bHamiltonianSetValid, 0);
  EXPECT_EQ(doc.m_transitions[0]->m_bDipoleSetValid, 1);
  EXPECT_EQ(doc.m_transitions[0]->m_dipoleSet.nTensors, 3);
  EXPECT_EQ(doc.m_strNote1, "note one");
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Wrong format of binary file\n"});
}

// olefile, a reader independent of ours, finds the archive in "Contents"
// and our class identifier on the root storage.
TEST_F(ProjectFileTest, IndependentReaderOpensSavedProjects) {
  CPELKDoc doc;
  doc.OnNewDocument();
  FillProject(doc);
  const std::string path = dir_ / "project.plk";
  ASSERT_EQ(doc.OnSaveDocument(path), 1);
  ASSERT_TRUE(WriteFileAtomically(dir_ / "contents.bin", Contents(path)));
  std::string clsid;
  for (uint8_t byte : kProjectClassId) clsid += FormatString("%02x", byte);
  WriteText(dir_ / "manifest.txt",
            "file\t" + path + "\t" + clsid + "\nstream\tContents\t" + (dir_ / "contents.bin") + "\n");
  const std::string command = std::string("\"") + PELK_PYTHON + "\" \"" + TestData() +
                              "/reference/olefile_check.py\" \"" + (dir_ / "manifest.txt") + "\" > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
