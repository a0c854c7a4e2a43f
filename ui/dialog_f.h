// The base of the dialogs bound to one file: its New, Open, Save and Save As
// buttons call three operations that a derived dialog implements (new,
// read, write) on the dialog's file path.
#pragma once

#include <QDialog>
#include <string>

class QPushButton;

class CDialogF : public QDialog {
  Q_OBJECT

 public:
  // `filter` in the class library's form ("Model Files (*.mod)|*.mod||"),
  // `defaultExtension` without the point.
  CDialogF(const char* filter, const char* defaultExtension, QWidget* parent);

  // Writes the dialog's file at `path`; 1 when written. The base writes
  // nothing and returns 0.
  virtual int WriteToFile(const std::string& path);
  // Reads the dialog's file from `path`; 1 when read.
  virtual int ReadFromFile(const std::string& path);
  // Resets the dialog to an empty file; may empty the path.
  virtual int NewFile(std::string& path);
  // Takes the controls into the dialog's values; false (the dialog stays
  // open with what was typed) after a validation message. Save and Save As
  // run it before any file chooser opens. The base has no fields: true.
  virtual bool TakeFields();

  void OnFileNew();
  // Chooses an existing file; the chosen path (as chosen) becomes the
  // dialog's path and is read.
  void OnFileOpen();
  // Writes to the dialog's path, or asks for one first when it is empty;
  // nothing when the fields are refused. A path that is a file of an open
  // project or a table is refused (OutputPathAllowed) and forgotten, so
  // that the next Save asks for another.
  void OnFileSave();
  void OnFileSaveAs();

  const std::string& Path() const { return m_strPath; }

 protected:
  // The four file buttons ("&New", "&Open", "&Save", "Save&As"), connected.
  QPushButton* NewButton();
  QPushButton* OpenButton();
  QPushButton* SaveButton();
  QPushButton* SaveAsButton();

  const char* m_pszFilter;
  const char* m_pszDefExt;
  std::string m_strPath;
};
