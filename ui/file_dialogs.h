// Choosing files: the open and save dialogs of the commands and dialogs,
// with their filters written in the class library's form
// ("Model Files (*.mod)|*.mod||"). Tests put a chooser of their own in place
// of the dialogs.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

struct FileRequest {
  bool save = false;             // a save dialog (else open)
  std::string title;             // empty: the dialog's own
  std::string filter;            // the class library's form
  std::string defaultExtension;  // without the point; added to a name without one
  std::string initialPath;       // a relative one names a file in `folder`
  // Where the dialog opens; when empty, ChooseFile sets the folder of the
  // project the dialog works for (the working folder for a project not yet
  // saved).
  std::string folder;
  bool mustExist = false;       // open: the file must exist
  bool overwritePrompt = true;  // save: ask before replacing a file
};

// The chosen path as chosen, or "" when the user cancels. The project is
// that of the project window `parent` lies in, else the active one.
std::string ChooseFile(QWidget* parent, const FileRequest& request);

// Replaces the dialogs (an empty function restores them; it gets the
// request with its folder set); returns the previous replacement.
using FileChooser = std::function<std::string(const FileRequest&)>;
FileChooser SetFileChooser(FileChooser chooser);

// The Qt form of a filter: "Model Files (*.mod)|*.mod||" gives
// "Model Files (*.mod)"; "A (*.a)|*.a|All Files|*.*||" gives two lines.
QString QtFilter(const std::string& filter);

// Whether the file at `path`, named for a command to write, may be
// written: it is no file of a project open in the main window (the one of
// `parent`'s window first) nor a table (project/output_guard.h). Otherwise
// false after showing the refusal, with `path` emptied, so that the next
// OK asks for another name instead of refusing this one again.
bool OutputPathAllowed(QWidget* parent, std::string& path);

class QLabel;

// A label that shows the file chosen with a button of a dialog: the path,
// shortened in the middle when long and whole in its tooltip, or "(none)".
QLabel* NewChosenFileLabel(QWidget* parent, const char* objectName);
void ShowChosenFile(QLabel* label, const std::string& path);
