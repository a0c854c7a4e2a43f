/*
 * Makes the Copy and Print toolbar icons. Each asks the desktop theme for its standard icon name
 * and otherwise uses a 32 by 32 pixmap. Drawn prepares that pixmap transparent and antialiased
 * with a dark 1.5 px pen, then lets a lambda draw on it.
 */
#include "ui/toolbar_icons.h"

#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kSize = 32;

void DrawSheet(QPainter& painter, const QRectF& sheet) {
  painter.setBrush(Qt::white);
  painter.drawRect(sheet);
  // Rules every 4 px, inset 3 px at the sides. For QRectF(3,3,17,21) the bottom is 24, giving
  // lines at y = 7, 11, 15 and 19.
  for (qreal y = sheet.top() + 4; y < sheet.bottom() - 2; y += 4)
    painter.drawLine(QPointF(sheet.left() + 3, y), QPointF(sheet.right() - 3, y));
}

// Takes a plain function pointer; only captureless lambdas convert to it.
QIcon Drawn(void (*draw)(QPainter&)) {
  QPixmap picture(kSize, kSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 40, 40), 1.5));
  draw(painter);
  return QIcon(picture);
}

}  // namespace

QIcon CopyCommandIcon() {
  return QIcon::fromTheme("edit-copy", Drawn([](QPainter& painter) {
                            DrawSheet(painter, QRectF(3, 3, 17, 21));
                            // Drawn second, so it covers the lower right of the first sheet.
                            DrawSheet(painter, QRectF(12, 9, 17, 21));
                          }));
}

QIcon PrintCommandIcon() {
  return QIcon::fromTheme("document-print", Drawn([](QPainter& painter) {
                            DrawSheet(painter, QRectF(9, 2, 14, 14));
                            painter.setBrush(QColor(150, 150, 160));
                            painter.drawRoundedRect(QRectF(3, 13, 26, 11), 2, 2);
                            painter.setBrush(Qt::white);
                            painter.drawRect(QRectF(8, 20, 16, 9));
                          }));
}
