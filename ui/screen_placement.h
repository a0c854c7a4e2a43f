// Windows whose whole frame lies within the available area of their screen
// (the screen less its panels): message boxes, the main window as it
// reopens, and the dialogs.
#pragma once

class QScreen;
class QWidget;

enum class FramePlacement {
  kCentred,   // centred over the window it belongs to (or the screen)
  kWhereItIs  // moved only as far as it takes
};

// Brings the whole frame of the window `window` (the window system's frame,
// as far as it is known yet) within the available area of `screen`: a
// window larger than that area is made smaller first (its minimum size
// too), then moved, centred over `over` (over the area when `over` is null
// or hidden) or as little as it takes. A maximized or full-screen window is
// left to the window system.
//
// Qt's own placing does not do it: a dialog is kept within the screen for
// one side of its frame only (a box 2 px past the right edge of a 1200-px
// screen), and a geometry restored from another screen is taken as it was
// saved.
void KeepFrameWithinScreen(QWidget* window, const QScreen* screen, FramePlacement placement,
                           const QWidget* over = nullptr);

// The screen a window is shown on: its parent's window's, else its own,
// else the primary screen.
QScreen* ScreenOf(const QWidget* window);

// Keeps the dialog `dialog` within its screen (ScreenOf) each time it is
// shown, where Qt placed it.
void KeepWithinScreenWhenShown(QWidget* dialog);
