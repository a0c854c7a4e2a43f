// The window of one open project: it owns the project document and its
// view, and is the document's user interface (views, wait cursor, Save As,
// Pen Widths, font, recent files, clipboard).
#pragma once

#include <QMdiSubWindow>
#include <memory>
#include <string>

#include "project/document_ui.h"

class CMainFrame;
class CPELKDoc;
class CPELKView;

class CChildFrame : public QMdiSubWindow, public DocumentUi {
  Q_OBJECT

 public:
  // A window with an empty document and its view (the view has made the
  // document's font). `untitled` names a project that has no file yet.
  CChildFrame(CMainFrame& frame, std::string untitled);
  ~CChildFrame() override;

  CPELKDoc& Document() { return *document_; }
  CPELKView& View() { return *view_; }

  // The window's title: DistinctName, with a "*" while the project has
  // unsaved changes.
  void UpdateTitle();
  // The project file's name, or the untitled name; followed by the
  // project's folder in parentheses when another open project has a file
  // of the same name.
  std::string DistinctName() const;
  // Asks whether to save a modified project ("Save changes to %s?"); false
  // when the user cancels or the save fails, so that the window stays open.
  bool SaveModified();
  bool OnFileSave();
  bool OnFileSaveAs();

  // DocumentUi.
  void UpdateAllViews() override;
  void InvalidateViews() override;
  // The title's unsaved-changes marker follows the flag.
  void ModifiedChanged(bool modified) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  bool EditVibrationalPattern() override;
  bool ChooseSavePath(std::string& path) override;
  bool EditPenWidths(int& thin, int& thick) override;
  std::optional<LogFontA> CreateViewFont(const LogFontA& description) override;
  LogFontA SystemFont() override;
  void AddToRecentFileList(const std::string& path) override;
  bool KeepsProjectOpen() const override { return true; }
  bool SetClipboardObject(const EmbeddedObjectData& object) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CMainFrame& frame_;
  std::string untitled_;
  std::unique_ptr<CPELKDoc> document_;
  CPELKView* view_;
  int waitCursors_ = 0;
};

// The clipboard format of a copied project.
inline constexpr const char* kProjectMimeType = "application/x-pelk-project";
