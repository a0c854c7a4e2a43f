/*
 * CDialogF gives a file-bound dialog its New, Open, Save and Save As buttons, all working on one
 * shared path, m_strPath. Open sets the path and then reads the file. Save writes to the path, or
 * goes to Save As when the path is empty. Save As chooses a new path. Before any write,
 * OutputPathAllowed may refuse the path and clear it. Derived dialogs override the four virtual
 * operations; the base ones do nothing.
 */
#include "ui/dialog_f.h"

#include <QPushButton>

#include "ui/file_dialogs.h"

// Only the pointers are kept, so both strings must outlive the dialog.
CDialogF::CDialogF(const char* filter, const char* defaultExtension, QWidget* parent)
    : QDialog(parent), m_pszFilter(filter), m_pszDefExt(defaultExtension) {}

// The base does nothing and reports "not written", "not read" and "nothing new".
int CDialogF::WriteToFile(const std::string& /*path*/) { return 0; }
int CDialogF::ReadFromFile(const std::string& /*path*/) { return 0; }
int CDialogF::NewFile(std::string& /*path*/) { return 0; }
bool CDialogF::TakeFields() { return true; }

// The path is passed by reference, so an override can empty it.
void CDialogF::OnFileNew() { NewFile(m_strPath); }

void CDialogF::OnFileOpen() {
  FileRequest request;
  request.filter = m_pszFilter;
  request.defaultExtension = m_pszDefExt;
  request.initialPath = m_strPath;
  request.mustExist = true;
  const std::string path = ChooseFile(this, request);
  // A cancelled chooser keeps the previous path.
  if (path.empty()) return;
  m_strPath = path;
  ReadFromFile(m_strPath);
}

void CDialogF::OnFileSave() {
  // The fields are validated first, so a refused field never leads on to a file chooser.
  if (!TakeFields()) return;
  if (m_strPath.empty()) {
    OnFileSaveAs();
    return;
  }
  // OutputPathAllowed clears m_strPath when it refuses, so the next Save goes to Save As.
  if (OutputPathAllowed(this, m_strPath)) WriteToFile(m_strPath);
}

void CDialogF::OnFileSaveAs() {
  if (!TakeFields()) return;
  FileRequest request;
  request.save = true;
  request.filter = m_pszFilter;
  request.defaultExtension = m_pszDefExt;
  request.initialPath = m_strPath;
  // ChooseFile sets this when its guard refused the chosen file, after it has shown the refusal.
  bool refused = false;
  const std::string path = ChooseFile(this, request, &refused);
  if (refused) m_strPath.clear();  // the next Save asks for a file
  if (path.empty()) return;
  m_strPath = path;
  // The chosen path is checked once more before writing, and is cleared when refused.
  if (OutputPathAllowed(this, m_strPath)) WriteToFile(m_strPath);
}

namespace {

// The button is a child of the dialog and is deleted with it. autoDefault is off, so pressing
// Enter in the dialog does not press it.
QPushButton* MakeButton(CDialogF* dialog, const char* text, void (CDialogF::*handler)(), const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(text), dialog);
  button->setObjectName(name);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, dialog, handler);
  return button;
}

}  // namespace

// Each call makes and connects a new button, so a dialog calls each one once for its layout. The
// object names give the buttons fixed names to be found by.
QPushButton* CDialogF::NewButton() { return MakeButton(this, "&New", &CDialogF::OnFileNew, "fileNew"); }
QPushButton* CDialogF::OpenButton() { return MakeButton(this, "&Open", &CDialogF::OnFileOpen, "fileOpen"); }
QPushButton* CDialogF::SaveButton() { return MakeButton(this, "&Save", &CDialogF::OnFileSave, "fileSave"); }
QPushButton* CDialogF::SaveAsButton() { return MakeButton(this, "Save&As", &CDialogF::OnFileSaveAs, "fileSaveAs"); }
