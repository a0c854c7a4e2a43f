// The last step of building every dialog: Tab follows the layout, F1 opens
// the dialog's help page and Shift+F1 its context help, and the dialog is
// wide enough for its whole title in the window frame.
#pragma once

class QWidget;

void FinishDialog(QWidget* dialog, const char* helpPage);

// The width a dialog needs for its title in the window frame.
int TitleWidthNeeded(const QWidget* dialog);
