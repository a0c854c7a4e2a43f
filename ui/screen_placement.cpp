/*
 * Keeps windows' frames inside their screen's available area. KeepFrameWithinScreen shrinks a
 * window, then moves it; ScreenOf picks the screen; KeepWithinScreenWhenShown attaches a filter,
 * owned by the dialog, that reruns the placement on each Show.
 */
#include "ui/screen_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

void KeepFrameWithinScreen(QWidget* window, const QScreen* screen, FramePlacement placement, const QWidget* over) {
  if (screen == nullptr || window->isMaximized() || window->isFullScreen()) return;
  const QRect area = screen->availableGeometry();
  // The window system's frame around the window, as far as it is known yet.
  const QRect frame = window->frameGeometry(), inner = window->geometry();
  // The margins are the frame's thickness on each side, so `room` is the largest inner size that
  // fits.
  const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
  const QSize room = area.marginsRemoved(margins).size();
  if (window->width() > room.width() || window->height() > room.height()) {
    // The minimum is lowered first, as resize does not go below it.
    window->setMinimumSize(window->minimumSize().boundedTo(room));
    window->resize(window->size().boundedTo(room));
  }
  QRect placed(frame.topLeft(), window->size().grownBy(margins));
  if (placement == FramePlacement::kCentred)
    placed.moveCenter(over != nullptr && over->isVisible() ? over->frameGeometry().center() : area.center());
  // The upper bound is kept at least the area's left, so a frame wider than the area goes to its
  // left edge. Example: area 0 to 1199, frame 300 wide at 950: the bound is 900, so it moves to
  // 900.
  placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
  placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
  if (placed.topLeft() != frame.topLeft()) window->move(placed.topLeft());  // the place of the frame
}

QScreen* ScreenOf(const QWidget* window) {
  if (const QWidget* parent = window->parentWidget())
    if (QScreen* screen = parent->window()->screen()) return screen;
  return window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
}

namespace {

class KeptWithinScreen : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only Show events of the dialog it belongs to count; the event is passed on, not consumed.
    if (event->type() == QEvent::Show && watched == parent())
      if (auto* dialog = qobject_cast<QWidget*>(watched); dialog != nullptr && dialog->isWindow())
        KeepFrameWithinScreen(dialog, ScreenOf(dialog), FramePlacement::kWhereItIs);
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void KeepWithinScreenWhenShown(QWidget* dialog) { dialog->installEventFilter(new KeptWithinScreen(dialog)); }
