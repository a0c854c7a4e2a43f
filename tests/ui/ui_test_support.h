// Helpers of the desktop-program tests: one application object for the
// test program, a temporary directory, and the scripting of modal dialogs.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "project/pelk_doc.h"
#include "ui/pelk_application.h"

namespace uitest {

// The program's application object, created on first use and kept to the
// end.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "pelk-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new PelkApplication(argc, argv);
  return *app;
}

inline std::string TestData() { return std::getenv("PELK_TEST_DATA"); }
inline std::string Fixture(const std::string& name) { return TestData() + "/reference/fixtures/" + name; }
inline void UseCommittedTables() { g_TablesDir = std::string(std::getenv("PELK_TABLES")) + "/"; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelk-ui-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    path_ += "/";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& str() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// A new C3v project with the polyads Ground and Dyad (J max 3) and the
// transition Ground_Dyad between them, its group current; false when the
// group table does not load.
inline bool MakeDyadProject(CPELKDoc& doc) {
  doc.OnNewDocument();
  if (LoadGroupTable(doc.m_groupTable, g_TablesDir, "C3v") != 1) return false;
  doc.MakeCurrent();
  for (int i = 0; i < 2; ++i) {
    CPolyad& p = *doc.AddPolyad();
    p.m_nNumber = i;
    p.m_strName = i ? "Dyad" : "Ground";
    p.m_nJMax = 3;
  }
  CTransition& t = *doc.AddTransition();
  t.m_nLower = 0;
  t.m_nUpper = 1;
  t.m_strName = "Ground_Dyad";
  return true;
}

// Runs `action` on the next modal window that shows up (a dialog's exec()
// or a message box), polling every few milliseconds for up to five seconds.
inline void WhenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  auto started = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, action, started] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    } else if (++*started > 1000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(5);
}

}  // namespace uitest
