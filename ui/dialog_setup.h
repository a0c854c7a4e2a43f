// The last step of building every dialog: Tab follows the layout, F1 opens
// the dialog's help page and Shift+F1 its context help.
#pragma once

class QWidget;

void FinishDialog(QWidget* dialog, const char* helpPage);
