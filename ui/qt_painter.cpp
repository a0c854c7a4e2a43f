/*
 * Turns the view's logical drawing into Qt painter calls. ViewMapping maps points and lengths
 * between logical units and pixels with 64-bit products and truncating division; QtPainter maps
 * each shape through it and keeps its own table of pens by number, with the black stock pen at -1
 * and created pens numbered from 1.
 */
#include "ui/qt_painter.h"

#include <QFontMetrics>
#include <cstdlib>

ViewMapping ViewMapping::ForViewSize(int width, int height, int dpiX, int dpiY) {
  ViewMapping m;
  m.windowExtentX = width > 0 ? width : 1;
  // The negative y extent makes logical y grow upwards; a size of zero or less counts as 1.
  // Example: 500 x 400 at 96 dpi gives window (500, -400) and viewport (480, 384), so logical x 7
  // maps to 3360 / 500, truncated to 6.
  m.windowExtentY = -(height > 0 ? height : 1);
  m.viewportExtentX = m.windowExtentX * dpiX / 100;
  m.viewportExtentY = -m.windowExtentY * dpiY / 100;
  if (m.viewportExtentX == 0) m.viewportExtentX = 1;
  // Kept at least 1, since ToLogical and the length conversions divide by the viewport extents.
  if (m.viewportExtentY == 0) m.viewportExtentY = 1;
  return m;
}

PainterPoint ViewMapping::ToDevice(PainterPoint p) const {
  return {
      static_cast<int>(static_cast<long long>(p.x - windowOriginX) * viewportExtentX / windowExtentX + viewportOriginX),
      static_cast<int>(static_cast<long long>(p.y - windowOriginY) * viewportExtentY / windowExtentY +
                       viewportOriginY)};
}

PainterPoint ViewMapping::ToLogical(PainterPoint p) const {
  return {
      static_cast<int>(static_cast<long long>(p.x - viewportOriginX) * windowExtentX / viewportExtentX + windowOriginX),
      static_cast<int>(static_cast<long long>(p.y - viewportOriginY) * windowExtentY / viewportExtentY +
                       windowOriginY)};
}

int ViewMapping::WidthToLogical(int pixels) const {
  return static_cast<int>(std::llabs(static_cast<long long>(pixels) * windowExtentX / viewportExtentX));
}

int ViewMapping::HeightToLogical(int pixels) const {
  // The y extents have opposite signs, so the quotient is negative; llabs makes it a length.
  return static_cast<int>(std::llabs(static_cast<long long>(pixels) * windowExtentY / viewportExtentY));
}

int ViewMapping::WidthToDevice(int logical) const {
  return static_cast<int>(std::llabs(static_cast<long long>(logical) * viewportExtentX / windowExtentX));
}

QtPainter::QtPainter(QPainter& painter, const ViewMapping& mapping) : painter_(painter), mapping_(mapping) {
  pens_[kStockPen] = QPen(Qt::black, 1);
  painter_.setPen(pens_[kStockPen]);
  painter_.setBrush(Qt::white);
}

Painter::Pen QtPainter::CreateSolidPen(PainterColour colour, int width) {
  // Example at 480/500: width 1 maps to 0 and is drawn 1 pixel wide, width 3 maps to 2.
  const int pixels = width > 0 ? std::max(1, mapping_.WidthToDevice(width)) : 1;
  QPen pen(QColor(colour.red, colour.green, colour.blue), pixels, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const Pen id = next_++;
  pens_[id] = pen;
  return id;
}

Painter::Pen QtPainter::SelectPen(Pen pen) {
  const Pen previous = current_;
  auto it = pens_.find(pen);
  if (it == pens_.end()) return previous;
  current_ = pen;
  painter_.setPen(it->second);
  return previous;
}

void QtPainter::DeletePen(Pen pen) {
  // The stock pen and the selected pen stay in the table, so the pen the painter uses keeps its
  // entry.
  if (pen != kStockPen && pen != current_) pens_.erase(pen);
}

QRect QtPainter::DeviceRect(const PainterRect& logical) const {
  const PainterPoint a = mapping_.ToDevice({logical.left, logical.top});
  const PainterPoint b = mapping_.ToDevice({logical.right, logical.bottom});
  // The flipped y axis puts the logical top below the bottom on the device, hence normalized.
  return QRect(QPoint(a.x, a.y), QPoint(b.x, b.y)).normalized();
}

void QtPainter::Rectangle(const PainterRect& rect) { painter_.drawRect(DeviceRect(rect)); }

void QtPainter::Ellipse(const PainterRect& rect) { painter_.drawEllipse(DeviceRect(rect)); }

void QtPainter::Line(PainterPoint from, PainterPoint to) {
  const PainterPoint a = mapping_.ToDevice(from);
  const PainterPoint b = mapping_.ToDevice(to);
  painter_.drawLine(a.x, a.y, b.x, b.y);
}

bool QtPainter::TextClipped(const PainterRect& clip, const std::string& text) {
  const PainterPoint origin = mapping_.ToDevice({clip.left, clip.top});
  const QRect area = DeviceRect(clip);
  painter_.save();
  painter_.setClipRect(area, Qt::IntersectClip);
  painter_.setPen(Qt::black);
  // Save and restore keep the clip and black pen out of later drawing; the baseline one ascent
  // below the top makes the text hang from the rectangle's top.
  painter_.drawText(QPoint(origin.x, origin.y + QFontMetrics(painter_.font()).ascent()), QString::fromStdString(text));
  painter_.restore();
  return true;
}

PainterPoint QtPainter::LogicalToDevice(PainterPoint point) const { return mapping_.ToDevice(point); }
