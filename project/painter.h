// What the model drawing of polyads and transitions needs of a device: solid
// pens, rectangles, ellipses, lines, clipped text, and the conversion of
// logical coordinates (y grows upwards) to device coordinates. The view
// implements it; tests record the calls.
#pragma once

#include <cstdint>
#include <string>

struct PainterPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PainterPoint&) const = default;
};

struct PainterRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const PainterRect&) const = default;
};

struct PainterColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const PainterColour&) const = default;
};

class Painter {
 public:
  using Pen = int;  // 0: no pen

  virtual ~Painter() = default;
  // A solid pen of this colour and width; 0 when it cannot be made.
  virtual Pen CreateSolidPen(PainterColour colour, int width) = 0;
  // Makes `pen` current; returns the pen that was current.
  virtual Pen SelectPen(Pen pen) = 0;
  virtual void DeletePen(Pen pen) = 0;
  virtual void Rectangle(const PainterRect& rect) = 0;
  virtual void Ellipse(const PainterRect& rect) = 0;
  virtual void Line(PainterPoint from, PainterPoint to) = 0;
  // Draws `text` clipped to `clip`, its reference point at the clip's left
  // and top; false when the output fails.
  virtual bool TextClipped(const PainterRect& clip, const std::string& text) = 0;
  virtual PainterPoint LogicalToDevice(PainterPoint point) const = 0;
};

// The colour of a calculation status: 0 red, 1 magenta, 2 blue, 3 cyan,
// 4 green, any other value black.
PainterColour StatusColour(int status);

// The pen width of the model drawing, set by the active document (thin or
// thick line); 2 until a document sets it.
extern int g_nCurrentPenWidth;
