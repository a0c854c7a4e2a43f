// Choosing files: the open and save dialogs of the commands and dialogs,
// with their filters written in the class library's form
// ("Model Files (*.mod)|*.mod||"). Tests put a chooser of their own in place
// of the dialogs.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class CPELKDoc;
class QWidget;

struct FileRequest {
  bool save = false;             // a save dialog (else open)
  std::string title;             // empty: the dialog's own
  std::string explanation;       // shown in the dialog, below its fields: what choosing a file does
  std::string filter;            // the class library's form
  std::string defaultExtension;  // without the point; added to a name without one
  std::string initialPath;       // a relative one names a file in `folder`
  // Where the dialog opens; when empty, ChooseFile sets the folder of the
  // project the dialog works for (the working folder for a project not yet
  // saved).
  std::string folder;
  bool mustExist = false;  // open: the file must exist
  // Save: the file chosen is one to write. A file that may not be written
  // is refused before anything is asked; only a file that may be replaced
  // is asked about ("... already exists. Do you want to replace it?", No
  // the default, as in Qt's own question).
  // False for a save dialog that only names a file (nothing refused or
  // asked).
  bool overwritePrompt = true;
  // What refuses a file to write, in place of the guard of the open
  // projects (OutputPathRefusal): the refusal, or "" when it may be
  // written.
  std::function<std::string(const std::string& path)> refusal;
};

// The chosen path as chosen, or "" when the user cancels. The project is
// that of the project window `parent` lies in, else the active one. A file
// to write is refused (with the refusal shown, and "" returned) or, when it
// exists, asked about; No to "replace?" opens the chooser again. `refused`,
// when given, tells a refusal from a cancel: a dialog then forgets the file
// it had, so that its OK asks for another instead of writing that one.
std::string ChooseFile(QWidget* parent, const FileRequest& request, bool* refused = nullptr);

// Replaces the dialogs (an empty function restores them; it gets the
// request with its folder set); returns the previous replacement.
using FileChooser = std::function<std::string(const FileRequest&)>;
FileChooser SetFileChooser(FileChooser chooser);

// The Qt form of a filter: "Model Files (*.mod)|*.mod||" gives
// "Model Files (*.mod)"; "A (*.a)|*.a|All Files|*.*||" gives two lines.
QString QtFilter(const std::string& filter);

// The projects open in the main window, the one of `parent`'s window
// first.
std::vector<const CPELKDoc*> OpenProjects(QWidget* parent);

// The refusal of the file at `path`, named for a command to write: a file
// of a project open in the main window (the one of `parent`'s window first)
// or a table, or a path through a link that another user made in a shared
// folder (project/output_guard.h); empty when it may be written.
std::string OutputPathRefusal(QWidget* parent, const std::string& path);

// Whether the file at `path`, named for a command to write, may be
// written (OutputPathRefusal). Otherwise false after showing the refusal,
// with `path` emptied, so that the next OK asks for another name instead
// of refusing this one again.
bool OutputPathAllowed(QWidget* parent, std::string& path);

class QPrintDialog;

// Print to File: the file named in the print dialog passes the guard
// (OutputPathRefusal) before the dialog's own checks and its question
// "... already exists. Do you want to overwrite it?"; a refused file is
// said, and the dialog stays open with what was typed.
void GuardPrintToFile(QPrintDialog* dialog);
// The same for the print dialog that `parent` opens (the Print button of
// the print preview).
void GuardPrintDialogsOf(QWidget* parent);

class QLabel;

// A label that shows the file chosen with a button of a dialog: the path,
// shortened in the middle when long and whole in its tooltip, or "(none)".
QLabel* NewChosenFileLabel(QWidget* parent, const char* objectName);
void ShowChosenFile(QLabel* label, const std::string& path);
