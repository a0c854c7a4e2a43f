/*
 * Integer arithmetic for the project view's diagram and scroll bars. DrawingRight, HeaderLeft and
 * DiagramExtent derive diagram coordinates from w, h, p and n, each building on the one before.
 * ApplyScroll moves a ScrollBarState for one scroll action, keeping the pixel offset within
 * 0..hidden and the bar position within minimum..maximum.
 */
#include "ui/view_layout.h"

#include <algorithm>

int DrawingRight(int w, int h, int p, int n) {
  if (n <= 0) return 0;
  // n*n - n(n+1)/2 equals n(n-1)/2. With w=100, h=20, p=2, n=3: 9-6+2 = 5, then 100 + 6*2*5 + 30 +
  // 2 = 192.
  return w + 6 * p * (n * n - n * (n + 1) / 2 + 2) + (3 * h) / 2 + p;
}

int HeaderLeft(int w, int h, int p, int n) {
  // With the same numbers, max(2*106, 192+20) = 212.
  return std::max(2 * (w + 3 * p), n > 0 ? DrawingRight(w, h, p, n) + h : 0);
}

PainterRect DiagramExtent(int w, int h, int p, int n) {
  return PainterRect{1, -1, HeaderLeft(w, h, p, n) + w + 4 * h, (-6 * h) / 10 - 3 * h * n - p / 2};
}

bool ApplyScroll(ScrollCode code, int thumb, int hidden, ScrollBarState& s) {
  const bool back = code == ScrollCode::kLineBack || code == ScrollCode::kPageBack || code == ScrollCode::kToStart;
  const bool forward =
      code == ScrollCode::kLineForward || code == ScrollCode::kPageForward || code == ScrollCode::kToEnd;
  // Nothing moves when the bar is already at the end it is moving toward, or when nothing is
  // hidden.
  if ((back && s.position == s.minimum) || (forward && s.position == s.maximum) || hidden <= 0) return false;
  const double extent = hidden;
  const int span = s.maximum - s.minimum;
  int offset = s.offset;
  int position = s.position;
  switch (code) {
    case ScrollCode::kLineBack:
    case ScrollCode::kLineForward:
    case ScrollCode::kPageBack:
    case ScrollCode::kPageForward: {
      const bool line = code == ScrollCode::kLineBack || code == ScrollCode::kLineForward;
      // A line step is hidden/100 and a page step hidden/10, but never less than 1. With
      // hidden=500, a page is 50. From offset 480 that passes 500, so the bar snaps to maximum
      // with offset 500. Otherwise, with minimum 0 and maximum 100, offset 250 maps to position
      // 50.
      const int step = static_cast<int>(std::max(extent / (line ? 100.0 : 10.0), 1.0));
      offset = back ? offset - step : offset + step;
      if (back && offset < 0) {
        position = s.minimum;
        offset = 0;
      } else if (forward && offset > hidden) {
        position = s.maximum;
        offset = hidden;
      } else {
        position = s.minimum + static_cast<int>(offset / extent * span);
      }
      break;
    }
    case ScrollCode::kThumbPosition:
      // The thumb position is mapped back to pixels; a zero span gives offset 0.
      offset = span > 0 ? static_cast<int>(extent / span * (thumb - s.minimum)) : 0;
      position = thumb;
      break;
    case ScrollCode::kToStart:
      position = s.minimum;
      offset = 0;
      break;
    case ScrollCode::kToEnd:
      position = s.maximum;
      offset = hidden;
      break;
    case ScrollCode::kOther:
      // kOther leaves the state untouched.
      return false;
  }
  s.offset = offset;
  s.position = position;
  return true;
}
