/*
 * Walks a widget's layout tree depth first and collects the widgets whose focus policy includes
 * Tab focus, in the order the layouts place them. It then chains them with QWidget::setTabOrder.
 * CollectLayout and CollectItem call each other: an item's widget is taken before the layout
 * inside it, so a container comes just before its own controls. Form rows are read as label,
 * field, then spanning item; grid items are sorted by cell; box layouts are reversed when they run
 * right to left or bottom to top.
 */
#include "ui/tab_order.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QWidget>
#include <algorithm>
#include <tuple>

namespace {

// Declared ahead because CollectItem and CollectLayout recurse into each other.
void CollectLayout(QLayout* layout, std::vector<QWidget*>& out);

void CollectItem(QLayoutItem* item, std::vector<QWidget*>& out) {
  if (item == nullptr) return;
  if (QWidget* widget = item->widget()) {
    // Qt::StrongFocus and Qt::WheelFocus include the TabFocus bit, but ClickFocus and NoFocus do
    // not, so labels are skipped here while their inner layouts are still walked.
    if (widget->focusPolicy() & Qt::TabFocus) out.push_back(widget);
    if (widget->layout() != nullptr) CollectLayout(widget->layout(), out);
  } else if (QLayout* inner = item->layout()) {
    CollectLayout(inner, out);
  }
}

void CollectLayout(QLayout* layout, std::vector<QWidget*>& out) {
  if (auto* form = qobject_cast<QFormLayout*>(layout)) {
    // A spanning row answers for the field role too: each item once.
    for (int row = 0; row < form->rowCount(); ++row) {
      // itemAt returns null for a role a row does not fill, and CollectItem ignores null.
      QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
      QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
      QLayoutItem* spanning = form->itemAt(row, QFormLayout::SpanningRole);
      CollectItem(label, out);
      if (field != label) CollectItem(field, out);
      if (spanning != label && spanning != field) CollectItem(spanning, out);
    }
    return;
  }
  std::vector<int> order;
  // Insertion order, the order itemAt uses; other layout types keep it unchanged.
  for (int i = 0; i < layout->count(); ++i) order.push_back(i);
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    auto cell = [grid](int index) {
      int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
      grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
      return std::make_tuple(row, column);
    };
    // Tuples compare row first. For example, an item at (1,0) added before one at (0,1) ends up
    // after it. stable_sort keeps insertion order for items that share a top-left cell.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cell(a) < cell(b); });
  } else if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
    // In these directions index 0 is drawn at the right or bottom edge, so reversing gives screen
    // order.
    if (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop)
      std::reverse(order.begin(), order.end());
  }
  for (int index : order) CollectItem(layout->itemAt(index), out);
}

}  // namespace

// `dialog` must not be null; a dialog without a layout yields an empty list.
std::vector<QWidget*> ControlsInLayoutOrder(QWidget* dialog) {
  std::vector<QWidget*> controls;
  if (dialog->layout() != nullptr) CollectLayout(dialog->layout(), controls);
  return controls;
}

void OrderTabsByLayout(QWidget* dialog) {
  const std::vector<QWidget*> controls = ControlsInLayoutOrder(dialog);
  // Links each control to the next; with zero or one control the loop never runs.
  for (size_t i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1], controls[i]);
}
