/*
 * The main window: a multi-document area holding one child frame per open project, with menus and
 * a toolbar whose actions all route through one dispatcher keyed by numeric command id. AddCommand
 * records each action in actions_ under its id and connects it to OnCommand; UpdateCommandStates
 * recomputes which actions are enabled and visible from the active child's document, and runs
 * before and after every command and whenever a menu is about to show. A command that acts on a
 * project first makes that child's document current, and table builds run on a worker thread under
 * a progress window while the tables folder is locked. The window geometry goes to the profile
 * once moves and resizes settle, and closing asks each project to save.
 */
#include "ui/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <filesystem>
#include <optional>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/rational_mode.h"
#include "calc/binary_to_text.h"
#include "operators/copy_parameters.h"
#include "operators/free_parameters.h"
#include "operators/table_commands.h"
#include "platform/calculation_progress.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/project_lock.h"
#include "platform/project_open_mark.h"
#include "platform/version.h"
#include "project/pelk_doc.h"
#include "ui/background_calculation.h"
#include "ui/binary_to_ascii_dialog.h"
#include "ui/build_parameters_dialog.h"
#include "ui/child_frame.h"
#include "ui/command_availability.h"
#include "ui/command_ids.h"
#include "ui/commutators_dialog.h"
#include "ui/file_dialogs.h"
#include "ui/focus_return.h"
#include "ui/help.h"
#include "ui/interrupt_dialog.h"
#include "ui/pelk_app.h"
#include "ui/pelk_view.h"
#include "ui/recent_file_list.h"
#include "ui/screen_placement.h"
#include "ui/tables_dialog.h"
#include "ui/toolbar_icons.h"
#include "ui/update_rules.h"
#include "ui/wait_cursor.h"

namespace {

// Where the main window's size and position are remembered.
constexpr const char* kWindowSection = "Main Window";
constexpr const char* kGeometryKey = "Geometry";
// How long a move or resize must have settled before the geometry is saved.
constexpr int kGeometrySaveDelayMilliseconds = 500;

// Commands that the active project's view carries out itself, through RunCommand in OnCommand's
// default branch; ViewCommandEnabled decides their enabled state for each document.
// IsDocumentCommand includes all of them, so none runs without an active project.
bool IsViewCommand(int id) {
  switch (id) {
    case ID_MODEL_NEW_PATTERN:
    case ID_MODEL_OPEN_PATTERN:
    case ID_MODEL_PATTERN_PROPERTIES:
    case ID_MODEL_ADD_POLYAD:
    case ID_MODEL_POLYAD_PROPERTIES:
    case ID_MODEL_DELETE_POLYAD:
    case ID_MODEL_ADD_TRANSITION:
    case ID_MODEL_TRANSITION_PROPERTIES:
    case ID_MODEL_DELETE_TRANSITION:
    case ID_MODEL_COMMENTS:
    case ID_CALCULUS_PARAMETERS:
    case ID_CALCULUS_BUILD:
    case ID_CALCULUS_REBUILD:
    case ID_CALCULUS_EIGENVECTORS:
    case ID_CALCULUS_PREDICTIONS:
    case ID_CALCULUS_PARTITION_FUNCTION:
    case ID_CALCULUS_OPTIONS:
    case ID_CALCULUS_VERIFY_STATUS:
    case ID_CALCULUS_LEVEL_INFO:
    case ID_CALCULUS_COMBINATIONAL_DIFFERENCES:
    case ID_FIT_POSITIONS:
    case ID_FIT_INTENSITIES:
    case ID_FIT_STATISTICS:
    case ID_VIEW_FONT:
      return true;
    default:
      return false;
  }
}

// Commands that need an active project: UpdateCommandStates disables them when there is none, and
// OnCommand returns before its switch if no child is active. This is what keeps the switch's uses
// of child from ever seeing null.
bool IsDocumentCommand(int id) {
  return id == ID_THICK_LINE || id == ID_PEN_WIDTHS || id == ID_EDIT_CLEAR_ALL || id == ID_EDIT_COPY ||
         id == ID_FILE_CLOSE || id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS || id == ID_FILE_PRINT ||
         id == ID_FILE_PRINT_PREVIEW || IsViewCommand(id);
}

// Maps a Build Particular menu id to the table kind handed to CTablesDialog and
// BuildParticularTable; any other id gives 0.
int TableKindOf(int id) {
  switch (id) {
    case ID_TABLES_6G:
      return kTable6G;
    case ID_TABLES_9G:
      return kTable9G;
    case ID_TABLES_Y:
      return kTableY;
    case ID_TABLES_X:
      return kTableX;
    case ID_TABLES_K:
      return kTableK;
    default:
      return 0;
  }
}

}  // namespace

// The menus must exist before the toolbar, because BuildToolBar looks actions up by id and
// dereferences them. The 1000x700 size is only a default that RestoreWindowGeometry replaces when
// a geometry was saved. The final UpdateCommandStates runs with no child, so the project menus
// start hidden.
CMainFrame::CMainFrame(CPELKApp& app) : app_(app) {
  setWindowTitle("PELK");
  mdi_ = new QMdiArea(this);
  setCentralWidget(mdi_);
  setAcceptDrops(true);
  connect(mdi_, &QMdiArea::subWindowActivated, this, &CMainFrame::OnChildActivated);
  BuildMenus();
  BuildToolBar();
  statusBar()->showMessage("Ready");
  // Single shot and restarted on every move, resize or state change, so only a change followed by
  // 500 ms of quiet triggers a write: a drag of two seconds saves once, at its end.
  geometrySave_ = new QTimer(this);
  geometrySave_->setSingleShot(true);
  geometrySave_->setInterval(kGeometrySaveDelayMilliseconds);
  connect(geometrySave_, &QTimer::timeout, this, &CMainFrame::SaveWindowGeometry);
  resize(1000, 700);
  RestoreWindowGeometry();
  UpdateCommandStates();
}

// The profile holds the base64 form of Qt's saveGeometry bytes; an empty entry leaves the
// constructor's default size. Either way the frame is then passed to KeepFrameWithinScreen for its
// current screen.
void CMainFrame::RestoreWindowGeometry() {
  const std::string saved = AppProfile().GetString(kWindowSection, kGeometryKey);
  if (!saved.empty()) restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved)));
  KeepFrameWithinScreen(this, screen(), FramePlacement::kWhereItIs);
}

// Writes the same base64 form that RestoreWindowGeometry reads. closeEvent calls it directly too,
// so a move made less than 500 ms before closing is not lost with the pending timer.
void CMainFrame::SaveWindowGeometry() {
  AppProfile().WriteString(kWindowSection, kGeometryKey, saveGeometry().toBase64().toStdString());
}

// The isVisible test skips moves made before the first show, such as restoreGeometry in the
// constructor, so these never start a save.
void CMainFrame::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (isVisible()) geometrySave_->start();
}

// Spontaneous show events come from the window system, for example when restored from minimized;
// only a show requested by the program repeats the placement check.
void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) KeepFrameWithinScreen(this, screen(), FramePlacement::kWhereItIs);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isVisible()) geometrySave_->start();
}

// Maximizing, minimizing or leaving those states changes what saveGeometry records, so it
// schedules a save like a move does.
void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isVisible()) geometrySave_->start();
}

CMainFrame::~CMainFrame() {
  // Project windows go first: they reach back to the frame when they close.
  for (QMdiSubWindow* window : mdi_->subWindowList()) delete window;
}

// The id is stored both in actions_, for Action lookups, and as the action's data. The lambda
// captures the id by value, so each action dispatches its own command. The action is returned so
// callers can chain setShortcut or setCheckable.
QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text, const QString& prompt) {
  auto* action = new QAction(text, this);
  action->setStatusTip(prompt);
  action->setData(id);
  menu->addAction(action);
  actions_[id] = action;
  connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  return action;
}

// Null for an id never registered. BuildToolBar and UpdateCommandStates dereference the result, so
// they depend on every id they use having been added in BuildMenus.
QAction* CMainFrame::Action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  fileMenu_ = bar->addMenu("&File");
  AddCommand(fileMenu_, ID_FILE_NEW, "&New", "Create a new document")->setShortcut(QKeySequence::New);
  AddCommand(fileMenu_, ID_FILE_OPEN, "&Open...", "Open an existing document")->setShortcut(QKeySequence::Open);
  AddCommand(fileMenu_, ID_FILE_CLOSE, "&Close", "Close the active document");
  AddCommand(fileMenu_, ID_FILE_SAVE, "&Save", "Save the active document")->setShortcut(QKeySequence::Save);
  AddCommand(fileMenu_, ID_FILE_SAVE_AS, "Save &As...", "Save the active document with a new name");
  fileMenu_->addSeparator();
  AddCommand(fileMenu_, ID_FILE_PRINT, "&Print...", "Print the active document")->setShortcut(QKeySequence::Print);
  AddCommand(fileMenu_, ID_FILE_PRINT_PREVIEW, "Print Pre&view", "Display full pages");
  AddCommand(fileMenu_, ID_FILE_PRINT_SETUP, "P&rint Setup...", "Change the printer and printing options");
  recentSeparator_ = fileMenu_->addSeparator();
  // RecentFileList::kSize actions with consecutive ids from ID_FILE_MRU_FILE1, created with empty
  // text; RebuildRecentFiles fills and hides them, and OnCommand recovers the list index as id
  // minus ID_FILE_MRU_FILE1.
  for (int i = 0; i < RecentFileList::kSize; ++i) {
    QAction* recent = AddCommand(fileMenu_, ID_FILE_MRU_FILE1 + i, QString(), "Open this document");
    recentActions_.push_back(recent);
  }
  fileMenu_->addSeparator();
  AddCommand(fileMenu_, ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents");

  editMenu_ = bar->addMenu("&Edit");
  AddCommand(editMenu_, ID_EDIT_CLEAR_ALL, "Clean &Up",
             "Delete the calculated files of the project; parameter files are kept");
  AddCommand(editMenu_, ID_EDIT_COPY, "&Copy", "Copy the selection and put it on the Clipboard")
      ->setShortcut(QKeySequence::Copy);

  viewMenu_ = bar->addMenu("&View");
  // Both start checked to match bars that start visible; BuildToolBar connects their toggled
  // signals to the bars, and OnCommand does nothing for these two ids.
  QAction* toolbar = AddCommand(viewMenu_, ID_VIEW_TOOLBAR, "&Toolbar", "Show or hide the toolbar");
  toolbar->setCheckable(true);
  toolbar->setChecked(true);
  QAction* status = AddCommand(viewMenu_, ID_VIEW_STATUS_BAR, "&Status Bar", "Show or hide the status bar");
  status->setCheckable(true);
  status->setChecked(true);
  viewMenu_->addSeparator();
  AddCommand(viewMenu_, ID_THICK_LINE, "Thick &Line", "Toggles the line thickness between thin and thick")
      ->setCheckable(true);
  AddCommand(viewMenu_, ID_PEN_WIDTHS, "Pen &Widths...", "Sets the thin and thick pen widths");
  AddCommand(viewMenu_, ID_VIEW_FONT, "&Font", "Choose the font of the diagram");

  modelMenu_ = bar->addMenu("&Model");
  AddCommand(modelMenu_, ID_MODEL_NEW_PATTERN, "&New Vibrational Pattern...",
             "Defines the Vibrational Pattern (point group, vibrational modes, polyad structure)");
  AddCommand(modelMenu_, ID_MODEL_OPEN_PATTERN, "&Open Vibrational Pattern...",
             "Opens a *.mod file (Vibrational Pattern)");
  AddCommand(modelMenu_, ID_MODEL_PATTERN_PROPERTIES, "&Vibrational Pattern Properties...");
  modelMenu_->addSeparator();
  AddCommand(modelMenu_, ID_MODEL_ADD_POLYAD, "&Add Polyad...", "Adds a new polyad");
  AddCommand(modelMenu_, ID_MODEL_POLYAD_PROPERTIES, "&Polyad Properties...", "Changes Polyad Properties");
  AddCommand(modelMenu_, ID_MODEL_DELETE_POLYAD, "&Delete Polyad...", "Deletes the selected upper polyad");
  modelMenu_->addSeparator();
  AddCommand(modelMenu_, ID_MODEL_ADD_TRANSITION, "Add &Transition...", "Adds new transitions between two polyads");
  AddCommand(modelMenu_, ID_MODEL_TRANSITION_PROPERTIES, "Tran&sition Properties...", "Changes Transition Properties");
  AddCommand(modelMenu_, ID_MODEL_DELETE_TRANSITION, "Delete T&ransition...", "Deletes the transitions");
  modelMenu_->addSeparator();
  AddCommand(modelMenu_, ID_MODEL_COMMENTS, "Comments ...", "Input or view project comments");

  calculusMenu_ = bar->addMenu("&Calculus");
  AddCommand(calculusMenu_, ID_CALCULUS_PARAMETERS, "&Parameters",
             "Creates *.par files: symmetry allowed Hamiltonian and Dipole Moment parameters");
  AddCommand(calculusMenu_, ID_CALCULUS_BUILD, "&Build",
             "Updates all files (parameters, matrix elements, eigenvectors, predictions etc.)");
  AddCommand(calculusMenu_, ID_CALCULUS_REBUILD, "&Rebuild",
             "Forces recalculation of all files (matrix elements, eigenvectors, predictions etc.)");
  AddCommand(calculusMenu_, ID_CALCULUS_EIGENVECTORS, "&EigenVectors",
             "Recalculates EigenVectors (BINARY *.egn files) ");
  AddCommand(calculusMenu_, ID_CALCULUS_PREDICTIONS, "Pre&dictions ", "Calculates line positions and intensities");
  AddCommand(calculusMenu_, ID_CALCULUS_PARTITION_FUNCTION, "P&artition function",
             "Partition function from currently calculated levels for temperature adjusted in options");
  calculusMenu_->addSeparator();
  AddCommand(calculusMenu_, ID_CALCULUS_OPTIONS, "&Options...", "Sets options");
  AddCommand(calculusMenu_, ID_CALCULUS_VERIFY_STATUS, "&Verify Status",
             "Checks the status and the consistency of the files");
  calculusMenu_->addSeparator();
  AddCommand(calculusMenu_, ID_CALCULUS_LEVEL_INFO, "&Level Info (Expert User)", "View information about energy level");
  AddCommand(calculusMenu_, ID_CALCULUS_COMBINATIONAL_DIFFERENCES, "Combinational Differences (Expert User)",
             "Combinational Differences Calculation");

  fitMenu_ = bar->addMenu("F&it");
  AddCommand(fitMenu_, ID_FIT_POSITIONS, "&Positions...", "Fit of Positions ");
  AddCommand(fitMenu_, ID_FIT_INTENSITIES, "&Intensities...", "Fit of Intensities ");
  AddCommand(fitMenu_, ID_FIT_STATISTICS, "&Statistics",
             "Converts to ASCII the statistic file from the last fit and creates a new parameter file");

  QMenu* tools = bar->addMenu("&Tools");
  AddCommand(tools, ID_TOOLS_REWRITE_BINARY, "&Rewrite binary in ASCII",
             "Rewrite contents of binary files in ASCII form");
  AddCommand(tools, ID_TOOLS_BUILD_PARAMETERS, "Build parameters (Expert User)", "Build one parameters file");
  AddCommand(tools, ID_TOOLS_COPY_PARAMETERS, "Copy parameters (Expert User)",
             "Copies parameter values from one parameter file into another");
  AddCommand(tools, ID_TOOLS_FREE_PARAMETERS, "Free parameters (Expert User)",
             "Frees the undetermined parameters of a parameter file");
  AddCommand(tools, ID_TOOLS_RATIONAL, "Rational (Expert User)", "Selects rational or floating point representation")
      ->setCheckable(true);
  AddCommand(tools, ID_TOOLS_COMMUTATORS, "&Commutators (Expert User)", "Calculates commutators");
  QMenu* tables = tools->addMenu("&Tables");
  QMenu* defaults = tables->addMenu("Build &Default");
  AddCommand(defaults, ID_BUILD_DEFAULT_J25, "J&25",
             "Build all tables(6G, X, Y) and K Symbols up to J=25, Max  GS Order 6");
  AddCommand(defaults, ID_BUILD_DEFAULT_J50, "J&50",
             "Build all tables(6G, X, Y) and K Symbols up to J=50, Max  GS Order 6");
  AddCommand(defaults, ID_BUILD_DEFAULT_J80, "J&80",
             "Build all tables(6G, X, Y) and K Symbols up to J=80, Max  GS Order 6");
  AddCommand(defaults, ID_BUILD_DEFAULT_J80K10, "J80K10",
             "Build all tables(6G, X, Y) and K Symbols up to J=80, Max  GS Order 8");
  QMenu* particular = tables->addMenu("Build &Particular (Expert User)");
  AddCommand(particular, ID_TABLES_6G, "&6G", "Calculate 6G coefficient table");
  AddCommand(particular, ID_TABLES_9G, "&9G (output ASCII)", "Calculate and output 9G symbols in ASCII file");
  AddCommand(particular, ID_TABLES_Y, "&Y", "Calculate Y coefficient table");
  AddCommand(particular, ID_TABLES_X, "&X", "Calculate X coefficient table");
  AddCommand(particular, ID_TABLES_K, "&K", "Calculate K coefficient table");

  windowMenu_ = bar->addMenu("&Window");
  AddCommand(windowMenu_, ID_WINDOW_CASCADE, "&Cascade", "Arrange windows so they overlap");
  AddCommand(windowMenu_, ID_WINDOW_TILE_HORZ, "&Tile", "Arrange windows as non-overlapping tiles");
  windowMenu_->addSeparator();
  // Holds the numbered entries for the open windows, which RebuildWindowList throws away and
  // recreates each time the Window menu is about to show.
  windowList_ = new QActionGroup(this);
  connect(windowMenu_, &QMenu::aboutToShow, this, &CMainFrame::RebuildWindowList);

  QMenu* help = bar->addMenu("&Help");
  AddCommand(help, ID_HELP_FINDER, "&Help Topics", "List Help topics")->setShortcut(QKeySequence::HelpContents);
  AddCommand(help, ID_CONTEXT_HELP, "&Context Help", "Help on the main window and its commands")
      ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
  help->addSeparator();
  AddCommand(help, ID_APP_ABOUT, QString("&About Pelk %1 ...").arg(kPelkVersion),
             "Display program information, version number and copyright");

  // findChildren searches recursively, so submenus such as Tables and Build Default also refresh
  // the enabled states before they appear.
  for (QMenu* menu : bar->findChildren<QMenu*>())
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
  // Hides the recent-file entries that have no file yet, since they were created with empty text.
  RebuildRecentFiles();
}

void CMainFrame::BuildToolBar() {
  QToolBar* toolbar = addToolBar("Standard");
  toolbar->setObjectName("standardToolBar");
  toolbar->setMovable(true);
  QStyle* s = style();
  // The buttons reuse the menu actions, so enabling, shortcuts and triggering stay shared with the
  // menus; a theme icon falls back to the style's icon when the theme has none.
  const std::pair<int, QIcon> buttons[] = {
      {ID_FILE_NEW, QIcon::fromTheme("document-new", s->standardIcon(QStyle::SP_FileIcon))},
      {ID_FILE_OPEN, QIcon::fromTheme("document-open", s->standardIcon(QStyle::SP_DialogOpenButton))},
      {ID_FILE_SAVE, QIcon::fromTheme("document-save", s->standardIcon(QStyle::SP_DialogSaveButton))},
      {ID_EDIT_COPY, CopyCommandIcon()},
      {ID_FILE_PRINT, PrintCommandIcon()},
      {ID_APP_ABOUT, QIcon::fromTheme("help-about", s->standardIcon(QStyle::SP_MessageBoxInformation))}};
  for (const auto& [id, icon] : buttons) {
    QAction* action = Action(id);
    action->setIcon(icon);
    // The tooltip is the menu text without mnemonic and ellipsis: "&Open..." becomes "Open".
    action->setToolTip(action->text().remove('&').remove("...").trimmed());
    toolbar->addAction(action);
  }
  connect(Action(ID_VIEW_TOOLBAR), &QAction::toggled, toolbar, &QToolBar::setVisible);
  connect(Action(ID_VIEW_STATUS_BAR), &QAction::toggled, statusBar(), &QStatusBar::setVisible);
}

// activeSubWindow is null while the application itself is not active, for example when a dialog
// has focus; currentSubWindow still names the last active window, so commands keep working on that
// project. dynamic_cast gives null for a sub-window that is not a CChildFrame.
CChildFrame* CMainFrame::ActiveChild() const {
  QMdiSubWindow* window = mdi_->activeSubWindow();
  if (window == nullptr && !mdi_->subWindowList().isEmpty()) window = mdi_->currentSubWindow();
  return dynamic_cast<CChildFrame*>(window);
}

// Only the CChildFrame sub-windows, in the MDI area's own list order.
std::vector<CChildFrame*> CMainFrame::Children() const {
  std::vector<CChildFrame*> children;
  for (QMdiSubWindow* window : mdi_->subWindowList())
    if (auto* child = dynamic_cast<CChildFrame*>(window)) children.push_back(child);
  return children;
}

// Enabled state per action: the backend must be available, document commands need an open project,
// view commands also pass ViewCommandEnabled, and Clean Up with a project follows CanCleanUp
// alone. For example with no project open, Build is disabled whatever its backend; with one open
// it depends on ViewCommandEnabled for that document.
void CMainFrame::UpdateCommandStates() {
  CChildFrame* child = ActiveChild();
  CPELKDoc* doc = child != nullptr ? &child->Document() : nullptr;
  for (auto& [id, action] : actions_) {
    bool enabled = CommandBackendAvailable(id);
    if (IsDocumentCommand(id)) enabled = enabled && doc != nullptr;
    if (enabled && doc != nullptr && IsViewCommand(id)) enabled = ViewCommandEnabled(id, *doc);
    if (id == ID_EDIT_CLEAR_ALL && doc != nullptr) enabled = doc->CanCleanUp();
    action->setEnabled(enabled);
  }
  Action(ID_TOOLS_RATIONAL)->setChecked(g_bRationalMode != 0);
  Action(ID_THICK_LINE)->setChecked(doc != nullptr && doc->m_bThickLine != 0);
  const bool open = doc != nullptr;
  // Without a project these menus are hidden, not merely greyed; File, View, Tools and Help stay.
  for (QMenu* menu : {editMenu_, modelMenu_, calculusMenu_, fitMenu_, windowMenu_})
    menu->menuAction()->setVisible(open);
  for (int id : std::initializer_list<int>{ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_PRINT,
                                           ID_FILE_PRINT_PREVIEW, ID_THICK_LINE, ID_PEN_WIDTHS, ID_VIEW_FONT})
    Action(id)->setVisible(open);
  // The ellipsis appears only while a project is open.
  Action(ID_TOOLS_REWRITE_BINARY)->setText(open ? "&Rewrite binary in ASCII..." : "&Rewrite binary in ASCII");
}

// Old entries are deleted first; titles are refreshed so the list shows current names. The "[*]"
// placeholder is Qt's modified marker, which menu text does not expand, so it is replaced by hand:
// a modified third window titled "co2.plk[*]" gives "&3 co2.plk*".
void CMainFrame::RebuildWindowList() {
  for (QAction* action : windowList_->actions()) {
    windowList_->removeAction(action);
    delete action;
  }
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  for (CChildFrame* child : Children()) child->UpdateTitle();
  for (int i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* window = windows[i];
    QString title = window->windowTitle();
    title.replace("[*]", window->isWindowModified() ? "*" : "");
    auto* action = new QAction(QString("&%1 %2").arg(i + 1).arg(title), windowList_);
    action->setCheckable(true);
    action->setChecked(window == mdi_->activeSubWindow());
    action->setStatusTip("Activate this window");
    connect(action, &QAction::triggered, this, [this, window] { mdi_->setActiveSubWindow(window); });
    windowMenu_->addAction(action);
  }
}

// Entry i becomes "&i+1 path" with its number as mnemonic; actions beyond the list's length are
// hidden. With two recent files, entries 1 and 2 show and the rest disappear.
void CMainFrame::RebuildRecentFiles() {
  const std::vector<std::string>& entries = app_.RecentFiles().Entries();
  for (size_t i = 0; i < recentActions_.size(); ++i) {
    QAction* action = recentActions_[i];
    const bool used = i < entries.size();
    action->setVisible(used);
    if (used) action->setText(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(entries[i])));
  }
}

// window is null or not a child frame when no project window is active, for example after the last
// one closes; then only titles and states are refreshed.
void CMainFrame::OnChildActivated(QMdiSubWindow* window) {
  if (auto* child = dynamic_cast<CChildFrame*>(window)) child->Document().MakeCurrent();
  // Titles name the folder of projects whose file names are alike, as the
  // open projects are now.
  for (CChildFrame* child : Children()) child->UpdateTitle();
  UpdateCommandStates();
}

// The view's OnInitialUpdate runs before the frame is shown; the new child is then activated and
// its document made current, so the following commands act on it.
CChildFrame* CMainFrame::AddChild(CChildFrame* child) {
  mdi_->addSubWindow(child);
  child->View().OnInitialUpdate();
  child->show();
  mdi_->setActiveSubWindow(child);
  child->Document().MakeCurrent();
  UpdateCommandStates();
  return child;
}

CChildFrame* CMainFrame::OnFileNew() {
  // The counter only grows: new projects are named PELK1, PELK2 and so on, never reusing a number
  // within a session.
  auto* child = new CChildFrame(*this, "PELK" + std::to_string(++untitledCount_));
  child->Document().OnNewDocument();
  return AddChild(child);
}

void CMainFrame::OnFileOpen() {
  FileRequest request;
  request.filter = "PELK Files (*.plk)|*.plk|All Files (*.*)|*.*||";
  request.defaultExtension = "plk";
  request.mustExist = true;
  const std::string path = ChooseFile(this, request);
  if (!path.empty()) OpenDocumentFile(path);
}

// The path is made absolute and normalised so the same project reached by different relative names
// matches an open one; if that fails the given name is used unchanged. An already open project is
// only activated. On failure the new frame is deleted, the active project's document is made
// current again, and null is returned, which the recent-file branch uses to drop the entry.
CChildFrame* CMainFrame::OpenDocumentFile(const std::string& file) {
  std::error_code error;
  std::string path = std::filesystem::absolute(file, error).lexically_normal().string();
  if (error) path = file;
  for (CChildFrame* child : Children()) {
    const CPELKDoc& doc = child->Document();
    if (doc.m_bOpened && doc.m_strProjectPath == path) {
      mdi_->setActiveSubWindow(child);
      return child;
    }
  }
  auto* child = new CChildFrame(*this, "PELK");
  if (!child->Document().OnOpenDocument(path)) {
    delete child;
    if (CChildFrame* active = ActiveChild()) active->Document().MakeCurrent();
    return nullptr;
  }
  child->UpdateTitle();
  AddChild(child);
  // After opening succeeds, an informational message when ProjectOpenElsewhere reports another
  // running program holding the same project.
  if (const std::optional<OpenElsewhere> holder = ProjectOpenElsewhere(path))
    ShowText(FormatString("The project '%s' is open in another running program too (%s). Each program saves its own "
                          "version of it: before a save here (File > Save, or File > Save As onto this same file) "
                          "writes over a version saved there, this program asks. No other project can be saved in "
                          "this file by Save As while the other program has it open.",
                          path.c_str(), holder->text.c_str()),
             MB_OK | MB_ICONINFORMATION);
  return child;
}

// States are recomputed first, so a command reached while its action is disabled returns without
// effect. A document command makes the active child's document current before it runs.
void CMainFrame::OnCommand(int id) {
  UpdateCommandStates();
  if (QAction* action = Action(id); action != nullptr && !action->isEnabled()) return;
  CChildFrame* child = ActiveChild();
  if (IsDocumentCommand(id)) {
    if (child == nullptr) return;
    child->Document().MakeCurrent();  // the command works on this project
  }
  // Only document-command cases dereference child, and those returned above when it was null.
  switch (id) {
    case ID_FILE_NEW:
      OnFileNew();
      break;
    case ID_FILE_OPEN:
      OnFileOpen();
      break;
    case ID_FILE_CLOSE:
      child->close();
      break;
    case ID_FILE_SAVE:
      child->OnFileSave();
      break;
    case ID_FILE_SAVE_AS:
      child->OnFileSaveAs();
      break;
    case ID_FILE_PRINT:
      Print(false);
      break;
    case ID_FILE_PRINT_PREVIEW:
      Print(true);
      break;
    // The printer is created once and kept, so page setup choices carry over to later prints and
    // previews.
    case ID_FILE_PRINT_SETUP: {
      if (!printer_) printer_ = std::make_unique<QPrinter>();
      const FocusReturn focus;
      QPageSetupDialog(printer_.get(), this).exec();
      break;
    }
    case ID_APP_EXIT:
      close();
      break;
    case ID_APP_ABOUT:
      app_.OnAppAbout();
      break;
    case ID_HELP_FINDER:
      OnHelpFinder();
      break;
    case ID_HELP:
    case ID_CONTEXT_HELP:
      ShowHelpPage(this, kHelpSummary);
      break;
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
      break;  // the actions' toggles show and hide the bars
    case ID_WINDOW_CASCADE:
      mdi_->cascadeSubWindows();
      break;
    case ID_WINDOW_TILE_HORZ:
      mdi_->tileSubWindows();
      break;
    case ID_THICK_LINE:
      child->Document().OnThickLine();
      break;
    case ID_PEN_WIDTHS:
      child->Document().OnPenWidths();
      break;
    case ID_EDIT_CLEAR_ALL:
      child->Document().OnCleanUp();
      break;
    case ID_EDIT_COPY:
      child->Document().OnEditCopy();
      break;
    case ID_TOOLS_RATIONAL:
      OnRational();
      break;
    case ID_TOOLS_REWRITE_BINARY:
      OnRewriteBinaryInAscii();
      break;
    case ID_TOOLS_BUILD_PARAMETERS:
      OnToolsBuildParameters();
      break;
    case ID_TOOLS_COPY_PARAMETERS:
      OnCopyParameters();
      break;
    case ID_TOOLS_FREE_PARAMETERS:
      OnFreeParameters();
      break;
    case ID_TOOLS_COMMUTATORS:
      OnToolsCommutators();
      break;
    case ID_TABLES_6G:
    case ID_TABLES_9G:
    case ID_TABLES_Y:
    case ID_TABLES_X:
    case ID_TABLES_K:
      OnBuildParticular(TableKindOf(id));
      break;
    case ID_BUILD_DEFAULT_J25:
    case ID_BUILD_DEFAULT_J50:
    case ID_BUILD_DEFAULT_J80:
    case ID_BUILD_DEFAULT_J80K10:
      OnBuildDefaultTables(id);
      break;
    default:
      // The index is checked against the current list: ID_FILE_MRU_FILE1 + 2 gives index 2, the
      // third file. entries is a local vector, so the path passed to OpenDocumentFile stays valid
      // while the list changes; when the open fails the entry is removed and the menu rebuilt.
      if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + RecentFileList::kSize) {
        const int index = id - ID_FILE_MRU_FILE1;
        const std::vector<std::string> entries = app_.RecentFiles().Entries();
        if (index < static_cast<int>(entries.size()) &&
            OpenDocumentFile(entries[static_cast<size_t>(index)]) == nullptr) {
          app_.RecentFiles().Remove(index);
          RebuildRecentFiles();
        }
      } else if (IsViewCommand(id)) {
        child->View().RunCommand(id);
      }
      break;
  }
  // Refreshed again because the command may have opened, closed or changed a project.
  UpdateCommandStates();
  // Set by closeEvent when the user agreed to interrupt a running calculation; the close is
  // retried now that the command has returned.
  if (closeWhenCommandEnds_) {
    closeWhenCommandEnds_ = false;
    close();
  }
}

// The check mark follows the value the global toggle returns, not the action's own checked flip.
void CMainFrame::OnRational() { Action(ID_TOOLS_RATIONAL)->setChecked(::OnRational() != 0); }

// The table builds run on a worker thread under the progress window, which
// closes before the final message. The dialog has checked its fields.
void CMainFrame::OnBuildParticular(int kind) {
  // The dialog checks the group and parameters before accepting; a cancel leaves nothing locked or
  // built.
  CTablesDialog dialog(kind, TablesDialogGroup(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Indexed by table kind for the lock message; a kind outside 1 to 5 takes the empty first entry.
  static const char* const kItems[] = {"", "6G", "9G (output ASCII)", "Y", "X", "K"};
  // The lock lives until the function returns, so the tables folder stays locked through the build
  // and its messages; if it cannot be taken, LockTablesFolderOrSay reports it with the menu path
  // and nothing is built.
  FolderLocks lock;
  if (!LockTablesFolderOrSay(
          lock, g_TablesDir,
          std::string("Tools > Tables > Build Particular > ") + kItems[kind >= 1 && kind <= 5 ? kind : 0]))
    return;
  int result = 0;
  bool interrupted = false, endedWhileAsked = false;
  ParticularTableFiles files;
  {
    CInterrupt window(this);
    result = RunOffUserInterfaceThread(window, [&] {
      return BuildParticularTable(kind, dialog.m_strGroup, dialog.m_strParams, LargerTablePolicy::kAsk, &files);
    });
    interrupted = window.Interrupted();
    endedWhileAsked = window.EndedWhileAsked();
  }
  // Success lists the written files, with a note when the calculation ended while a question was
  // pending; an interruption says the table was not written; any other failure shows nothing here.
  if (result)
    ShowText(ParticularTableWrittenText(files, endedWhileAsked ? kEndOfCalculationWhileAsked : nullptr),
             MB_ICONINFORMATION);
  else if (interrupted)
    ShowText("Calculation interrupted.\nThe table was not written.", MB_ICONINFORMATION);
  // Makes the active project's document current again after the build, so later commands act on
  // it.
  if (CChildFrame* child = ActiveChild()) child->Document().MakeCurrent();
}

void CMainFrame::OnBuildDefaultTables(int commandId) {
  // command may be null for an unknown id; the lock message then has an empty item name.
  const DefaultTablesCommand* command = FindDefaultTablesCommand(commandId);
  FolderLocks lock;
  if (!LockTablesFolderOrSay(lock, g_TablesDir,
                             std::string("Tools > Tables > Build Default > ") + (command ? command->menuItem : "")))
    return;
  TablesOutcome outcome;
  bool endedWhileAsked = false;
  {
    CInterrupt window(this);
    // outcome is filled inside the worker and read only after RunOffUserInterfaceThread has
    // returned.
    RunOffUserInterfaceThread(window, [&] {
      outcome = RunBuildDefault(commandId, LargerTablePolicy::kAsk);
      return outcome.ok;
    });
    endedWhileAsked = window.EndedWhileAsked();
  }
  ShowTablesOutcome(outcome, endedWhileAsked);
  if (CChildFrame* child = ActiveChild()) child->Document().MakeCurrent();
}

// After the tool, the active project's document is made current again, as after each Tools command
// here.
void CMainFrame::OnRewriteBinaryInAscii() {
  QtBinaryToTextUi ui(this);
  ::OnRewriteBinaryInAscii(ui);
  if (CChildFrame* child = ActiveChild()) child->Document().MakeCurrent();
}

void CMainFrame::OnToolsBuildParameters() {
  BuildParametersDialog(this).exec();
  if (CChildFrame* child = ActiveChild()) child->Document().MakeCurrent();
}

// Order is method, source, destination, all with the same filter; a cancel at any step stops with
// nothing copied. The wait cursor lasts through the copy.
void CMainFrame::OnCopyParameters() {
  const std::optional<CopyMethod> method = AskCopyMethod();
  if (!method) return;
  FileRequest request;
  request.filter = kHamiltonianParameterFileFilter;
  request.defaultExtension = kParameterFileExtension;
  request.mustExist = true;
  request.title = kCopySourcePrompt;
  const std::string source = ChooseFile(this, request);
  if (source.empty()) return;
  request.title = kCopyDestinationPrompt;
  const std::string destination = ChooseFile(this, request);
  if (destination.empty()) return;
  WaitCursor wait;
  CopyParameters(source, destination, *method);
}

void CMainFrame::OnFreeParameters() {
  // The file is read; the result goes beside it (FreeParameters names it).
  FileRequest request;
  request.mustExist = true;
  request.title = kFreeSourcePrompt;
  request.filter = kHamiltonianParameterFileFilter;
  request.defaultExtension = kParameterFileExtension;
  const std::string path = ChooseFile(this, request);
  if (path.empty()) return;
  WaitCursor wait;
  FreeParameters(path);
}

void CMainFrame::OnToolsCommutators() {
  CommutatorsDialog(this).exec();
  if (CChildFrame* child = ActiveChild()) child->Document().MakeCurrent();
}

void CMainFrame::OnHelpFinder() { ShowHelpPage(this, ""); }

// The range is fixed to page 1 and the view draws once into the page's paint rectangle at the
// printer's resolution. The preview repaints through paintRequested whenever it needs pages; the
// print dialog renders once, only when accepted.
void CMainFrame::Print(bool preview) {
  CChildFrame* child = ActiveChild();
  if (child == nullptr) return;
  if (!printer_) printer_ = std::make_unique<QPrinter>();
  printer_->setFromTo(1, 1);
  auto render = [this, child](QPrinter* printer) {
    // Printed into a file (PDF), not into the preview: a file the user
    // names for output, which the guard checks before it is opened.
    if (printer->outputFormat() == QPrinter::PdfFormat && printer->paintEngine() != nullptr &&
        printer->paintEngine()->type() == QPaintEngine::Pdf) {
      std::string file = printer->outputFileName().toStdString();
      if (!file.empty() && !OutputPathAllowed(this, file)) return;
    }
    QPainter painter(printer);
    child->View().OnDraw(painter, printer->pageLayout().paintRectPixels(printer->resolution()).size(), false);
  };
  const FocusReturn focus;
  if (preview) {
    QPrintPreviewDialog dialog(printer_.get(), this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, render);
    GuardPrintDialogsOf(&dialog);
    dialog.exec();
    return;
  }
  QPrintDialog dialog(printer_.get(), this);
  GuardPrintToFile(&dialog);
  if (dialog.exec() == QDialog::Accepted) render(printer_.get());
}

// Visible progress window: the close is refused; if the user agrees to interrupt,
// closeWhenCommandEnds_ makes OnCommand close once the command returns. Otherwise each project is
// asked to save, and a refusal from any of them cancels the whole close.
void CMainFrame::closeEvent(QCloseEvent* event) {
  // During a calculation: asked as its Interrupt is; the window closes once
  // the command has ended.
  for (CInterrupt* progress : findChildren<CInterrupt*>()) {
    if (!progress->isVisible()) continue;
    event->ignore();
    if (progress->AskToInterruptForClosing()) closeWhenCommandEnds_ = true;
    return;
  }
  for (CChildFrame* child : Children()) {
    if (!child->SaveModified()) {
      event->ignore();
      return;
    }
    child->Document().SetModifiedFlag(false);  // answered: closing must not ask again
  }
  // Geometry is written before the sub-windows close and the window goes away.
  SaveWindowGeometry();
  mdi_->closeAllSubWindows();
  event->accept();
}

// Any drag carrying URLs is accepted here; dropEvent then filters them.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Only local files are opened, each through OpenDocumentFile, so a project already open is just
// activated; other URLs are skipped.
void CMainFrame::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) OpenDocumentFile(url.toLocalFile().toStdString());
  event->acceptProposedAction();
}
