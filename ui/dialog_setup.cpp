#include "ui/dialog_setup.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

#include "ui/help.h"
#include "ui/screen_placement.h"
#include "ui/tab_order.h"

namespace {

// The frame draws the title in its own (often bold) font beside its icon
// and buttons.
constexpr int kTitleFontAllowancePercent = 125;
constexpr int kFrameDecorationWidth = 160;
// The most characters a list is wide.
constexpr int kListWidthChars = 40;

}  // namespace

int TitleWidthNeeded(const QWidget* dialog) {
  const int title = dialog->fontMetrics().horizontalAdvance(dialog->windowTitle());
  return title * kTitleFontAllowancePercent / 100 + kFrameDecorationWidth;
}

void FinishDialog(QWidget* dialog, const char* helpPage) {
  for (QComboBox* list : dialog->findChildren<QComboBox*>())
    if (list->sizeHint().width() > list->fontMetrics().horizontalAdvance(QLatin1Char('X')) * kListWidthChars) {
      list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      list->setMinimumContentsLength(kListWidthChars);
    }
  OrderTabsByLayout(dialog);
  InstallHelpPage(dialog, helpPage);
  const int needed = TitleWidthNeeded(dialog);
  if (needed > std::max(dialog->minimumSizeHint().width(), dialog->minimumWidth())) dialog->setMinimumWidth(needed);
  KeepWithinScreenWhenShown(dialog);
}
