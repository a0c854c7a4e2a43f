#include "ui/dialog_setup.h"

#include "ui/help.h"
#include "ui/tab_order.h"

void FinishDialog(QWidget* dialog, const char* helpPage) {
  OrderTabsByLayout(dialog);
  InstallHelpPage(dialog, helpPage);
}
