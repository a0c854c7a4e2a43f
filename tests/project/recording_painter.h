// A painter that records the model drawing (pens, shapes and texts) for
// tests; device coordinates flip y and shift by (1000, 1000).
#pragma once

#include <string>
#include <vector>

#include "project/painter.h"

class RecordingPainter : public Painter {
 public:
  struct PenRecord {
    PainterColour colour;
    int width;
  };
  struct Shape {
    char kind;  // 'R' rectangle, 'E' ellipse, 'L' line, 'T' text
    PainterRect rect;
    int pen;
    std::string text;
  };

  Pen CreateSolidPen(PainterColour colour, int width) override {
    if (refusePens) return 0;
    pens.push_back({colour, width});
    return static_cast<Pen>(pens.size());
  }
  Pen SelectPen(Pen pen) override {
    const Pen previous = current;
    current = pen;
    return previous;
  }
  void DeletePen(Pen pen) override { deleted.push_back(pen); }
  void Rectangle(const PainterRect& rect) override { shapes.push_back({'R', rect, current, ""}); }
  void Ellipse(const PainterRect& rect) override { shapes.push_back({'E', rect, current, ""}); }
  void Line(PainterPoint from, PainterPoint to) override {
    shapes.push_back({'L', {from.x, from.y, to.x, to.y}, current, ""});
  }
  bool TextClipped(const PainterRect& clip, const std::string& text) override {
    shapes.push_back({'T', clip, current, text});
    return true;
  }
  PainterPoint LogicalToDevice(PainterPoint point) const override { return {point.x + 1000, 1000 - point.y}; }

  const PenRecord& PenOf(const Shape& shape) const { return pens[static_cast<size_t>(shape.pen - 1)]; }

  bool refusePens = false;
  Pen current = 100;  // the view's own pen
  std::vector<PenRecord> pens;
  std::vector<Pen> deleted;
  std::vector<Shape> shapes;
};
