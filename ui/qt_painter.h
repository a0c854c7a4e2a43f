// The model drawing on a Qt paint device: the view's mapping of logical
// units (a hundredth of an inch at zoom 1, y growing upwards) to device
// pixels, and the Painter that the polyads and transitions draw through.
#pragma once

#include <QPainter>
#include <QPen>
#include <map>
#include <string>

#include "project/painter.h"

// The anisotropic mapping of the view, in integer arithmetic that truncates
// each quotient: device = (logical - windowOrigin) * viewportExtent /
// windowExtent + viewportOrigin, per axis.
struct ViewMapping {
  int windowOriginX = 0, windowOriginY = 0;
  int windowExtentX = 1, windowExtentY = 1;
  int viewportOriginX = 0, viewportOriginY = 0;
  int viewportExtentX = 1, viewportExtentY = 1;

  // The view's mapping for a document view size (w, h) and a device of
  // `dpiX` x `dpiY` pixels per inch: window extent (w, -h), viewport extent
  // (w dpiX / 100, h dpiY / 100).
  static ViewMapping ForViewSize(int width, int height, int dpiX, int dpiY);

  PainterPoint ToDevice(PainterPoint logical) const;
  PainterPoint ToLogical(PainterPoint device) const;
  // Lengths (no origin), as positive values.
  int WidthToLogical(int pixels) const;
  int HeightToLogical(int pixels) const;
  int WidthToDevice(int logical) const;
};

class QtPainter : public Painter {
 public:
  // Draws on `painter` with `mapping`; the current pen starts as a black pen
  // one pixel wide and the brush is white, as on a fresh device context.
  QtPainter(QPainter& painter, const ViewMapping& mapping);

  Pen CreateSolidPen(PainterColour colour, int width) override;
  Pen SelectPen(Pen pen) override;
  void DeletePen(Pen pen) override;
  void Rectangle(const PainterRect& rect) override;
  void Ellipse(const PainterRect& rect) override;
  void Line(PainterPoint from, PainterPoint to) override;
  bool TextClipped(const PainterRect& clip, const std::string& text) override;
  PainterPoint LogicalToDevice(PainterPoint point) const override;

 private:
  QRect DeviceRect(const PainterRect& logical) const;

  QPainter& painter_;
  ViewMapping mapping_;
  std::map<Pen, QPen> pens_;
  Pen current_ = kStockPen;
  Pen next_ = 1;
  static constexpr Pen kStockPen = -1;
};
