/*
 * Implements the window of one open project. The frame owns its CPELKDoc, creates the CPELKView
 * over it and acts as the document's DocumentUi, so the document's calls for redraws, cursors,
 * dialogs, fonts, recent files and the clipboard land here. Each call that may come from a worker
 * thread is checked against the application thread: redraws, the modified marker and recent-file
 * updates are queued to the user-interface thread, the pattern dialog runs there while the worker
 * blocks, and wait cursors are skipped. Closing goes through SaveModified first, and the
 * destructor deletes the view before releasing the document.
 */
#include "ui/child_frame.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMimeData>
#include <QThread>
#include <cstring>
#include <filesystem>

#include "platform/messages.h"
#include "platform/paths.h"
#include "project/model_damage.h"
#include "project/pelk_doc.h"
#include "project/save_as_target.h"
#include "ui/file_dialogs.h"
#include "ui/main_frame.h"
#include "ui/model_dialog.h"
#include "ui/pelk_app.h"
#include "ui/pelk_view.h"
#include "ui/pen_widths_dialog.h"
#include "ui/recent_file_list.h"

CChildFrame::CChildFrame(CMainFrame& frame, std::string untitled)
    : QMdiSubWindow(nullptr), frame_(frame), untitled_(std::move(untitled)), document_(std::make_unique<CPELKDoc>()) {
  // Qt deletes the window once a close is accepted, and that runs the destructor below.
  setAttribute(Qt::WA_DeleteOnClose);
  // From here on the document reaches its user interface through this frame; the destructor clears
  // the link again before the document goes.
  document_->SetUi(this);
  view_ = new CPELKView(*document_, this);
  setWidget(view_);
  // The view is set up only after it has become the window's widget.
  view_->OnCreate();
  resize(640, 480);
  // The title reads the document, so it is set last; a new document gives the untitled name.
  UpdateTitle();
}

CChildFrame::~CChildFrame() {
  // The view goes before the document it draws.
  QWidget* view = widget();
  // Detaching the view first means the subwindow no longer refers to it when it is deleted.
  setWidget(nullptr);
  delete view;
  while (waitCursors_ > 0) EndWaitCursor();
  // The document's link to this frame is cleared before the document itself is destroyed.
  document_->SetUi(nullptr);
  document_.reset();
}

namespace {

// The project file of a window, or "" before it has one.
std::string ProjectFileOf(const CPELKDoc& doc) {
  // Both the opened flag and a non-empty path are needed; in every other case the empty string
  // stands for "no file".
  return doc.m_bOpened && !doc.m_strProjectPath.empty() ? doc.m_strProjectPath : std::string();
}

// The file name with its extension, without the folder.
std::string FileNameOf(const std::string& path) {
  const SplitPathParts parts = SplitPath(path);
  return parts.name + parts.extension;
}

}  // namespace

std::string CChildFrame::DistinctName() const {
  const std::string path = ProjectFileOf(*document_);
  // Without a project file the name given at construction is used, and no other window is
  // compared.
  if (path.empty()) return untitled_;
  const std::string name = FileNameOf(path);
  for (CChildFrame* other : frame_.Children()) {
    // An empty path makes the loop skip this window itself and any window without a project file.
    const std::string otherPath = other == this ? std::string() : ProjectFileOf(other->Document());
    // A different path with the same file name adds the folder: for example, /a/x.plk beside
    // /b/x.plk is titled "x.plk (/a)". The same path open in two windows does not add it.
    if (!otherPath.empty() && otherPath != path && FileNameOf(otherPath) == name)
      return name + " (" + std::filesystem::path(path).parent_path().string() + ")";
  }
  return name;
}

void CChildFrame::UpdateTitle() {
  // "[*]" is where Qt shows the modified marker; setWindowModified decides whether it appears.
  setWindowTitle(QString::fromStdString(DistinctName()) + "[*]");
  setWindowModified(document_->IsModified());
}

bool CChildFrame::SaveModified() {
  if (!document_->IsModified()) return true;
  const std::string name = DistinctName();
  // Yes saves, and a failed save keeps the window open. No discards the changes. Cancel, or
  // closing the box, returns false.
  switch (ShowText(FormatString("Save changes to %s?", name.c_str()), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDYES:
      return OnFileSave();
    case IDNO:
      return true;
    default:
      return false;
  }
}

namespace {

// A damaged project is saved at the desktop as it is, so that it can be
// repaired later; the user is told first which items are damaged.
void TellDamagedBeforeSaving(const CPELKDoc& document) {
  // The message only informs the user; the save goes ahead after it.
  if (const std::string damaged = DamagedItemsText(document.m_polyads, document.m_transitions); !damaged.empty())
    ShowText(damaged + "The project is saved with them as they are.", MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

bool CChildFrame::OnFileSave() {
  TellDamagedBeforeSaving(*document_);
  // SaveProject returns nonzero on success. The title is refreshed either way, so the marker
  // follows the flag.
  const bool saved = document_->SaveProject() != 0;
  UpdateTitle();
  return saved;
}

bool CChildFrame::OnFileSaveAs() {
  TellDamagedBeforeSaving(*document_);
  // Save As may give the project a new file, so the title, and DistinctName with it, is rebuilt.
  const bool saved = document_->SaveProjectAs() != 0;
  UpdateTitle();
  return saved;
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  // A refused or failed save keeps the window open by ignoring the event; only an accepted close
  // tells the document.
  if (!SaveModified()) {
    event->ignore();
    return;
  }
  document_->OnCloseDocument();
  QMdiSubWindow::closeEvent(event);
}

namespace {

// True only on the thread that owns the application object, the only thread where widgets are
// touched.
bool OnUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

}  // namespace

// The fits' workers reach the document too: their requests to redraw are
// handed to the user-interface thread, and they get no wait cursor.
void CChildFrame::UpdateAllViews() { InvalidateViews(); }

void CChildFrame::InvalidateViews() {
  QWidget* viewport = view_->viewport();
  if (OnUiThread()) {
    viewport->update();
  } else {
    // On a worker thread the update is queued to the viewport's thread instead of being called
    // directly.
    QMetaObject::invokeMethod(
        viewport, [viewport] { viewport->update(); }, Qt::QueuedConnection);
  }
}

void CChildFrame::ModifiedChanged(bool modified) {
  if (OnUiThread()) {
    setWindowModified(modified);
  } else {
    // The queued call reads the flag again when it runs, not the value passed in, so an older
    // value cannot overwrite a later change.
    QMetaObject::invokeMethod(
        this, [this] { setWindowModified(document_->IsModified()); }, Qt::QueuedConnection);
  }
}

void CChildFrame::BeginWaitCursor() {
  // A worker thread gets neither a cursor nor a count, so its matching EndWaitCursor returns early
  // too.
  if (!OnUiThread()) return;
  ++waitCursors_;
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void CChildFrame::EndWaitCursor() {
  // An end without a matching begin is ignored, which keeps waitCursors_ from going below zero and
  // the override stack balanced.
  if (waitCursors_ == 0 || !OnUiThread()) return;
  --waitCursors_;
  QApplication::restoreOverrideCursor();
}

bool CChildFrame::EditVibrationalPattern() {
  if (!OnUiThread()) {
    // A calculation step on a worker thread asks: the dialog runs on the
    // user-interface thread while the worker waits.
    bool accepted = false;
    // The blocking connection waits until the lambda has finished, so `accepted` is still alive
    // when it is written. The lambda calls this method again on the user-interface thread.
    QMetaObject::invokeMethod(
        this, [this, &accepted] { accepted = EditVibrationalPattern(); }, Qt::BlockingQueuedConnection);
    return accepted;
  }
  // The dialog edits the document's group table, pattern and nuclear weights; only an accepted
  // dialog marks the project modified.
  CModel dialog(view_, document_->m_groupTable, document_->m_pattern, document_->m_nNuclearWeights);
  if (dialog.exec() != QDialog::Accepted) return false;
  document_->SetModifiedFlag();
  return true;
}

bool CChildFrame::ChooseSavePath(std::string& path) {
  FileRequest request;
  request.save = true;
  request.filter = "PELK Files (*.plk)|*.plk||";
  request.defaultExtension = "plk";
  // With no path yet, the window title without its marker is offered, that is, the untitled name
  // or DistinctName.
  request.initialPath = path.empty() ? windowTitle().remove("[*]").toStdString() : path;
  // Every project open in the main window counts, before any question.
  request.refusal = [this](const std::string& chosen) { return SaveAsRefusal(*document_, OpenProjects(this), chosen); };
  const std::string chosen = ChooseFile(this, request);
  // An empty choice means the chooser was cancelled or the name refused; `path` is then left
  // unchanged.
  if (chosen.empty()) return false;
  path = chosen;
  return true;
}

bool CChildFrame::EditPenWidths(int& thin, int& thick) {
  // The caller's widths change only when the dialog is accepted.
  CPenWidthsDlg dialog(thin, thick, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  thin = dialog.m_nThinWidth;
  thick = dialog.m_nThickWidth;
  return true;
}

// The description is returned unchanged, so every description gives a font.
std::optional<LogFontA> CChildFrame::CreateViewFont(const LogFontA& description) { return description; }

LogFontA CChildFrame::SystemFont() {
  LogFontA font;
  font.height = 12;
  font.weight = 400;
  font.pitchAndFamily = 34;
  // At most one character fewer than the buffer holds is copied.
  std::strncpy(font.faceName.data(), "Arial", font.faceName.size() - 1);
  return font;
}

void CChildFrame::AddToRecentFileList(const std::string& path) {
  if (!OnUiThread()) {
    // A calculation step on a worker thread saved the project.
    QMetaObject::invokeMethod(
        this, [this, path] { AddToRecentFileList(path); }, Qt::QueuedConnection);
    return;
  }
  // The recent list is updated only when an application instance exists; the main frame's menu and
  // this title are rebuilt in either case.
  if (CPELKApp* app = CPELKApp::Instance()) app->RecentFiles().Add(path);
  frame_.RebuildRecentFiles();
  UpdateTitle();
}

bool CChildFrame::SetClipboardObject(const EmbeddedObjectData& object) {
  auto* data = new QMimeData;
  // The project's native bytes are stored under kProjectMimeType.
  data->setData(kProjectMimeType, QByteArray(reinterpret_cast<const char*>(object.nativeData.data()),
                                             static_cast<qsizetype>(object.nativeData.size())));
  // A link source, when there is one, is also offered as plain text.
  if (!object.linkSource.empty()) data->setText(QString::fromStdString(object.linkSource));
  // A picture of the diagram, for word processors and drawing programs.
  data->setImageData(view_->DiagramImage());
  // The clipboard takes ownership of the QMimeData, so it is not deleted here; the method returns
  // true in every case.
  QApplication::clipboard()->setMimeData(data);
  return true;
}
