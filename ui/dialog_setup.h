// The last step of building every dialog: Tab follows the layout, F1 opens
// the dialog's help page and Shift+F1 its context help, the dialog is wide
// enough for its whole title in the window frame, no list is wider than
// 40 characters (a longer entry, such as a long name a damaged project
// holds, shows cut), and the dialog's whole frame lies within the screen
// whenever it is shown.
#pragma once

class QWidget;

void FinishDialog(QWidget* dialog, const char* helpPage);

// The width a dialog needs for its title in the window frame.
int TitleWidthNeeded(const QWidget* dialog);
