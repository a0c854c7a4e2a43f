// Toolbar pictures for the commands the widget style has none for: the
// desktop theme's icon when there is one, else a small drawing.
#pragma once

#include <QIcon>

// Edit > Copy: two overlapping sheets.
QIcon CopyCommandIcon();
// File > Print: a printer with a sheet.
QIcon PrintCommandIcon();
