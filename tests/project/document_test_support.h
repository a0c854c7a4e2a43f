// Helpers of the document tests: a temporary directory, a user interface
// that records and answers from a script, file times, and a small project.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "operators/set_up_vibrational_pattern.h"
#include "platform/archive.h"
#include "platform/compound_file.h"
#include "project/document_ui.h"
#include "project/pelk_doc.h"

namespace doctest {

// Reads the fixture root from the environment variable PELK_TEST_DATA. Fixture appends
// "/reference/fixtures/" and the name to it.
inline std::string TestData() { return std::getenv("PELK_TEST_DATA"); }
inline std::string Fixture(const std::string& name) { return TestData() + "/reference/fixtures/" + name; }
// The trailing '/' lets callers such as LoadGroupTable(table, g_TablesDir, "C3v") join a file name
// straight onto the global.
inline void UseCommittedTables() { g_TablesDir = std::string(std::getenv("PELK_TABLES")) + "/"; }

class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in place in pattern's own buffer and creates a new, uniquely named
  // directory. The '/' added after it makes operator/ a plain concatenation.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelk-doc-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    path_ += "/";
  }
  // The error_code overload keeps the destructor from throwing. A directory that cannot be removed
  // is left behind silently.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted, so no two objects ever remove the same directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory with its trailing '/'.
  const std::string& str() const { return path_; }
  // Joins by string concatenation: dir / "a/obs.elv" gives "<dir>/a/obs.elv", because str()
  // already ends in '/'.
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Binary mode writes the text byte for byte, with no newline translation.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  // An unreadable file and an empty file both give "".
  if (!ReadWholeFile(path, bytes)) return {};
  return std::string(bytes.begin(), bytes.end());
}

// Sets a file's modification time to `seconds` and `nanoseconds`.
inline void SetFileTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0) {
  // utimensat takes the access time first, then the modification time; both are set to the same
  // value. AT_FDCWD resolves a relative path from the working directory. If the call fails,
  // ASSERT_EQ returns from this helper only, not from the test.
  timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Writes a file and gives it a modification time.
inline void MakeFile(const std::string& path, std::int64_t seconds, const std::string& text = "x",
                     long nanoseconds = 0) {
  // The write comes first, because writing would otherwise overwrite the time just set.
  WriteText(path, text);
  SetFileTime(path, seconds, nanoseconds);
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class RecordingUi : public DocumentUi {
 public:
  void UpdateAllViews() override { ++updates; }
  void InvalidateViews() override { ++invalidations; }
  void BeginWaitCursor() override { ++waitCursors; }
  // The path passed in is recorded before it is replaced, so tests can check what was proposed.
  // Each call uses up one queued answer. An empty queue means the dialog was cancelled: it returns
  // false and leaves path unchanged.
  bool ChooseSavePath(std::string& path) override {
    ++saveDialogs;
    proposedPaths.push_back(path);
    if (savePaths.empty()) return false;
    path = savePaths.front();
    savePaths.pop_front();
    return true;
  }
  // The current widths are recorded before they are answered. The scripted answer is not used up,
  // so every call gets the same one. When non-empty, penWidths must hold two values.
  bool EditPenWidths(int& thin, int& thick) override {
    shownPenWidths = {thin, thick};
    if (penWidths.empty()) return false;
    thin = penWidths[0];
    thick = penWidths[1];
    return true;
  }
  void AddToRecentFileList(const std::string& path) override { recent.push_back(path); }
  bool SetClipboardObject(const EmbeddedObjectData& object) override {
    clipboard = object;
    return true;
  }

  int updates = 0;
  int invalidations = 0;
  int waitCursors = 0;
  int saveDialogs = 0;
  std::deque<std::string> savePaths;  // answers of Save As; none: cancelled
  std::vector<std::string> proposedPaths;  // what Save As proposed each time
  std::vector<int> penWidths;         // answer of the Pen Widths dialog; empty: cancelled
  std::vector<int> shownPenWidths;
  std::vector<std::string> recent;
  EmbeddedObjectData clipboard;
};

// A polyad with the files of `stem` (.fun, .par, .mte, .egn, .elv).
inline CPolyad* AddPolyad(CPELKDoc& doc, int number, const std::string& stem, const std::string& parFile) {
  // The number alone sets the name and the JMax, whatever the stem is. For example, AddPolyad(doc,
  // 1, "P1", "P1.par") gives "P1" with JMax 11 and the files P1.fun, P1.mte, P1.egn and P1.elv.
  CPolyad* p = doc.AddPolyad();
  p->m_nNumber = number;
  p->m_nJMax = 10 + number;
  p->m_nOrder = 4;
  p->m_strName = "P" + std::to_string(number);
  p->m_strFunFile = stem + ".fun";
  p->m_strParFile = parFile;
  p->m_strMteFile = stem + ".mte";
  p->m_strEgnFile = stem + ".egn";
  p->m_strElvFile = stem + ".elv";
  return p;
}

inline CTransition* AddTransition(CPELKDoc& doc, int upper, int lower, const std::string& stem) {
  CTransition* t = doc.AddTransition();
  t->m_nUpper = upper;
  t->m_nLower = lower;
  t->m_nDipoleOrder = 2;
  // The name joins the two numbers: upper 1 and lower 0 give "T10".
  t->m_strName = "T" + std::to_string(upper) + std::to_string(lower);
  t->m_strParFile = stem + ".par";
  t->m_strMteFile = stem + ".mte";
  t->m_strTirFile = stem + ".tir";
  t->m_strPrdFile = stem + ".prd";
  return t;
}

// A C3v project: a pattern of three modes, three polyads and two
// transitions, every field away from its default.
inline void FillProject(CPELKDoc& doc) {
  // The tables directory must be set before the pattern is built from "C3v". If that fails, the
  // ASSERT returns before any polyad is added.
  UseCommittedTables();
  ASSERT_EQ(SetUpVibrationalPattern(doc.m_groupTable, doc.m_pattern, doc.m_nNuclearWeights, 0.0, 6200.0, 300.0, "C3v",
                                    "2917.0|1534.0|3019.0", "1|3|3", "4|4|2"),
            1);
  // Polyad n gets status 4-n, so 4, 3 and 2. AddToUpper is set for n 0 and 1. The rectangles step
  // down by 60, so n=2 has top -140 and bottom -195.
  for (int n = 0; n < 3; ++n) {
    CPolyad* p = AddPolyad(doc, n, "P" + std::to_string(n), "P2.par");
    p->m_bAddToUpper = n < 2;
    p->m_nStatus = 4 - n;
    p->m_tPar = 1700000000 + n;
    p->m_tMte = 1700000100 + n;
    p->m_rect = PainterRect{10, -20 - 60 * n, 230, -75 - 60 * n};
  }
  AddTransition(doc, 1, 0, "T10")->m_nStatus = 3;
  AddTransition(doc, 2, 0, "T20")->m_tExtra = 1690000000;
  doc.m_dTemperature = 150.0;
  doc.m_nPrincipalComponents = 5;
  doc.m_nPosTask = 2;
  doc.m_strPosSelectionKey = "A1 E";
  doc.m_dIntConvergence = 1e-5;
  doc.m_strNote1 = "note";
  doc.m_strComments = "Comments of the project";
  doc.m_nOmpKernels = 4;
  doc.m_nMaxRotDegree = 6;
  for (int i = 0; i < 10; ++i) doc.m_dStored[i] = 0.5 * i;
  doc.m_logFont.height = -13;
  doc.m_logFont.weight = 400;
  // snprintf truncates the name to the buffer size and always terminates it.
  std::snprintf(doc.m_logFont.faceName.data(), doc.m_logFont.faceName.size(), "Arial");
}

// The "Contents" stream of a project file.
inline std::vector<uint8_t> Contents(const std::string& path) {
  // EXPECT rather than ASSERT is used, so a read failure still returns, with contents possibly
  // empty.
  std::vector<uint8_t> file, contents;
  EXPECT_TRUE(ReadWholeFile(path, file)) << path;
  std::string error;
  EXPECT_TRUE(ReadCompoundStream(file, "Contents", contents, &error)) << error;
  return contents;
}

}  // namespace doctest
