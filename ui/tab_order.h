// Keyboard order of a dialog: Tab visits the controls in the order the
// layouts place them (rows of a form from label to field, grids row by
// row, boxes in their direction, group boxes and button boxes as a whole),
// whatever order the controls were created in.
#pragma once

#include <vector>

class QLayout;
class QWidget;

// The controls that take focus by Tab, in the order of `dialog`'s layouts.
std::vector<QWidget*> ControlsInLayoutOrder(QWidget* dialog);

// Sets the Tab chain of `dialog` to ControlsInLayoutOrder.
void OrderTabsByLayout(QWidget* dialog);
