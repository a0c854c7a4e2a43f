// The application: start-up of the desktop program, its profile and its
// readers, the recent-file list, and the About box.
//
// Start-up keeps the numbers of every text file in the "C" format (the
// application object sets the user's locale; LC_NUMERIC goes back to "C"),
// installs the INI profile and the message-box sink, sets the paths from
// the working directory (the tables directory "tables/" under it; the
// libraries beside the program), records the working directory in the
// profile, empties the process-wide point-group table, creates the main
// window and opens the project files of the command line (a new project
// without one).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/version.h"
#include "ui/command_line.h"

class CMainFrame;
class RecentFileList;

// Sets LC_NUMERIC back to "C".
void KeepNumericLocaleC();

class CPELKApp {
 public:
  CPELKApp();
  ~CPELKApp();
  CPELKApp(const CPELKApp&) = delete;
  CPELKApp& operator=(const CPELKApp&) = delete;

  // The one application object, or null.
  static CPELKApp* Instance();

  // Start-up (a QApplication must exist). False ends the program: a
  // project file of the command line could not be opened. Messages go to
  // message boxes, or to `presenter` when one is given.
  bool InitInstance(const std::vector<std::string>& files, bool showMainWindow = true,
                    std::function<int(const QString&, unsigned)> presenter = {});

  CMainFrame* MainFrame() const { return mainFrame_.get(); }
  RecentFileList& RecentFiles() { return *recentFiles_; }

  // Help > About.
  void OnAppAbout();

  // Profile readers: "Pelk5 Path" / "Path"; section "Model" by index (0
  // "Group", 1 "DownUpIntr", 2 "Frequencies", 3 "Representations", 4
  // "NuclearStatWeight", any other "Model File"); section "DEMO COMMUTATOR"
  // by index (0 "O1", 1 "O2", 2 "O3", any other "OUTPUT"). Missing values
  // read as "".
  static std::string GetProgramDirectory();
  static std::string GetModelSetting(int index);
  static std::string GetCommutatorSetting(int index);
  // Section "Build Parameters File" by the builder's value names.
  static std::string GetBuildParametersSetting(int index);

 private:
  std::unique_ptr<RecentFileList> recentFiles_;
  std::unique_ptr<CMainFrame> mainFrame_;
};

// The About box's version line.
std::string AboutVersionText();
