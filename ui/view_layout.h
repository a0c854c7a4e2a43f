// The geometry of the project view that does not depend on a window: the
// extent of the diagram and the scrolling steps, in logical units.
#pragma once

#include "project/painter.h"

// The rightmost x that the polyads' lead lines and the transitions at
// their ends reach, with the pen's width: the first polyad's line is the
// longest, and an ellipse 1.5 h wide may sit at its end.
int DrawingRight(int labelWidth, int labelHeight, int penWidth, int polyads);

// Where the header ("Group:...") and the comments begin: 2 (w + 3p), to the
// right of the boxes, or a label height right of DrawingRight when the
// lines reach that far (thick pens, many polyads), so that no line runs
// through them.
int HeaderLeft(int labelWidth, int labelHeight, int penWidth, int polyads);

// The diagram of `polyads` polyads with labels of `labelWidth` x
// `labelHeight` and pens `penWidth` wide: left 1, top -1, right
// HeaderLeft + w + 4h (3 (w + 2p) + 4h when the header keeps its place),
// bottom (-6h)/10 - 3hn - p/2 (divisions truncate).
PainterRect DiagramExtent(int labelWidth, int labelHeight, int penWidth, int polyads);

// What a scroll bar asks for.
enum class ScrollCode { kLineBack, kLineForward, kPageBack, kPageForward, kToStart, kToEnd, kThumbPosition, kOther };

// One scroll bar: its range, its position and the offset of the view.
struct ScrollBarState {
  int minimum = 0;
  int maximum = 1000;
  int position = 0;
  int offset = 0;  // logical units
};

// Applies a scroll request to `state` for a diagram whose part beyond the
// window is `hidden` logical units long; `thumb` is the released thumb's
// position for kThumbPosition. A line is a hundredth of the hidden extent
// (at least one unit), a page a tenth. False (nothing changes) for a step
// past either end, for thumb tracking and other codes, and when nothing is
// hidden.
bool ApplyScroll(ScrollCode code, int thumb, int hidden, ScrollBarState& state);
