// A solid pen made for one drawing: selected on demand, and on destruction
// the pen that was current before is selected again and the pen deleted.
#pragma once

#include "project/painter.h"

class PenSelection {
 public:
  PenSelection(Painter& painter, PainterColour colour, int width)
      : painter_(painter), pen_(painter.CreateSolidPen(colour, width)) {}
  ~PenSelection() {
    if (selected_) painter_.SelectPen(previous_);
    if (pen_ != 0) painter_.DeletePen(pen_);
  }
  PenSelection(const PenSelection&) = delete;
  PenSelection& operator=(const PenSelection&) = delete;

  bool Created() const { return pen_ != 0; }
  // Makes the pen current; the first selection remembers the pen it replaces.
  void Select() {
    const Painter::Pen before = painter_.SelectPen(pen_);
    if (!selected_) previous_ = before;
    selected_ = true;
  }
  // Selects the pen that was current before the first selection.
  void Restore() {
    if (selected_) painter_.SelectPen(previous_);
    selected_ = false;
  }

 private:
  Painter& painter_;
  Painter::Pen pen_ = 0;
  Painter::Pen previous_ = 0;
  bool selected_ = false;
};
