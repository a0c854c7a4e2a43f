// The main window: one window per open project in a multi-document area,
// the menus with every command (the File, Edit, Model, Calculus, Fit and
// Window menus only while a project is open), the toolbar and the status
// bar. It routes the commands: the File, Window, Tools and Help commands
// run here; the Model, Calculus, Fit and Font commands go to the active
// project's view, Thick Line, Pen Widths, Clean Up and Copy to its document.
// The project that becomes active lends its point-group table to the
// process-wide numerical code.
#pragma once

#include <QMainWindow>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CChildFrame;
class CPELKApp;
class QActionGroup;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QTimer;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(CPELKApp& app);
  ~CMainFrame() override;

  // The action of a command, or null.
  QAction* Action(int commandId) const;
  QMdiArea* MdiArea() const { return mdi_; }
  CChildFrame* ActiveChild() const;
  std::vector<CChildFrame*> Children() const;

  // Runs a command as its menu item does (nothing for a disabled one). The
  // window closes after it when its close button was agreed to meanwhile.
  void OnCommand(int commandId);
  // Enables, checks and shows the commands for the active project.
  void UpdateCommandStates();

  // File > New: a new project window.
  CChildFrame* OnFileNew();
  // File > Open.
  void OnFileOpen();
  // Opens a project file, or activates its window when it is open already;
  // null when it cannot be read (after the reader's message).
  CChildFrame* OpenDocumentFile(const std::string& path);
  void RebuildRecentFiles();
  // The Window menu's list of the open project windows.
  void RebuildWindowList();
  // The size and position of the main window, kept in the profile (shortly
  // after every change, and at the end). A geometry saved on a larger screen
  // is brought within the screen the window opens on (and again when it is
  // shown, once its frame is known).
  void RestoreWindowGeometry();
  void SaveWindowGeometry();

  // Tools > Rational: switches the exact mode; the item's check mark shows it.
  void OnRational();
  // Tools > Tables > Build Particular: the dialog, then the build.
  void OnBuildParticular(int kind);
  void OnBuildDefaultTables(int commandId);
  // The other Tools commands.
  void OnRewriteBinaryInAscii();
  void OnToolsBuildParameters();
  void OnCopyParameters();
  void OnFreeParameters();
  void OnToolsCommutators();
  // Help > Help Topics (and F1).
  void OnHelpFinder();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* AddCommand(QMenu* menu, int commandId, const QString& text, const QString& prompt = QString());
  void BuildMenus();
  void BuildToolBar();
  void OnChildActivated(QMdiSubWindow* window);
  CChildFrame* AddChild(CChildFrame* child);
  void Print(bool preview);

  CPELKApp& app_;
  QMdiArea* mdi_;
  std::map<int, QAction*> actions_;
  QMenu* fileMenu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* modelMenu_ = nullptr;
  QMenu* calculusMenu_ = nullptr;
  QMenu* fitMenu_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QActionGroup* windowList_ = nullptr;
  QAction* recentSeparator_ = nullptr;
  std::vector<QAction*> recentActions_;
  std::unique_ptr<QPrinter> printer_;
  QTimer* geometrySave_ = nullptr;  // saves the geometry once a move or resize has settled
  int untitledCount_ = 0;
  bool closeWhenCommandEnds_ = false;  // the close button was agreed to during a calculation
};
