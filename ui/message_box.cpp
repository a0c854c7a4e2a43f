#include "ui/message_box.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The share of the screen a box may take before its text wraps or scrolls.
constexpr int kScreenWidthTenths = 9;
constexpr int kScreenHeightTenths = 8;

bool IsCommandLine(const QString& line) { return line.contains(QStringLiteral("pelk --")); }

// The message as plain text whose command lines are never broken: they
// scroll sideways when the view is narrower.
void PutMessage(QTextDocument& document, const QString& message) {
  document.setPlainText(message);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (!IsCommandLine(block.text())) continue;
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setNonBreakableLines(true);
    cursor.setBlockFormat(format);
  }
}

}  // namespace

int CommandLineWidth(const QString& text, const QFontMetrics& metrics) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    if (IsCommandLine(line)) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

MessageBox::MessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent) {
  text_ = new QTextEdit(this);
  text_->setObjectName(QStringLiteral("messageText"));
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setFocusPolicy(Qt::ClickFocus);  // the buttons keep Tab, Return and Escape
  text_->setFrameShape(QFrame::NoFrame);
  text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette palette = text_->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  text_->setPalette(palette);
  TakeTheLabelsPlace();
  text_->installEventFilter(this);
  setSizeGripEnabled(true);
}

MessageBox::Insides MessageBox::QtInsides() const {
  // QMessageBox lays itself out in a QGridLayout, shows its text in a QLabel
  // named "qt_msgbox_label", and its details, once it has them, in a
  // QTextEdit on a pane of their own (a child widget of the box): the one
  // text view besides this box's own. A Qt that builds the box otherwise
  // loses only the label's place (the text view goes into the last column)
  // and the fitting again after the details are shown or hidden.
  Insides insides;
  insides.grid = qobject_cast<QGridLayout*>(layout());
  insides.label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  for (QTextEdit* view : findChildren<QTextEdit*>())
    if (view != text_ && view->parentWidget() != this) {
      insides.details = view->parentWidget();
      break;
    }
  return insides;
}

void MessageBox::TakeTheLabelsPlace() {
  const Insides insides = QtInsides();
  QGridLayout* grid = insides.grid;
  if (grid == nullptr || grid->indexOf(text_) >= 0) return;
  const int index = insides.label != nullptr ? grid->indexOf(insides.label) : -1;
  if (index >= 0) {
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(insides.label);
    insides.label->hide();
    grid->addWidget(text_, row, column, rows, columns);
  } else {
    grid->addWidget(text_, 0, grid->columnCount() - 1);
  }
}

bool MessageBox::eventFilter(QObject* watched, QEvent* event) {
  // Details shown or hidden: QMessageBox has given the box a size of its
  // own by then; it is fitted to its text and the screen again.
  if (watched == details_ && details_ != nullptr && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (isVisible()) Fit(Placement::kWhereItIs);
        },
        Qt::QueuedConnection);
  // Ctrl+C in the text view with nothing selected copies the whole text.
  if (watched == text_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && !text_->textCursor().hasSelection()) {
    QApplication::clipboard()->setText(text());
    return true;
  }
  return QMessageBox::eventFilter(watched, event);
}

bool MessageBox::event(QEvent* event) {
  // QMessageBox gives itself a fixed size again at every layout request;
  // this box keeps the size FitToText gave it, and the user's.
  if (event->type() == QEvent::LayoutRequest) return QDialog::event(event);
  return QMessageBox::event(event);
}

void MessageBox::showEvent(QShowEvent* event) {
  // QMessageBox lays the box out anew when it is given details.
  TakeTheLabelsPlace();
  // QMessageBox places the box for the size it gives it; it is placed
  // again for its own size.
  QMessageBox::showEvent(event);
  // Its details, once it has them: QMessageBox gives the box another size
  // when they are shown or hidden.
  if (details_ == nullptr) {
    details_ = QtInsides().details;
    if (details_ != nullptr) details_->installEventFilter(this);
  }
  Fit(Placement::kCentred);
}

void MessageBox::changeEvent(QEvent* event) {
  QMessageBox::changeEvent(event);
  if (isVisible() && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
    Fit(Placement::kWhereItIs);
}

void MessageBox::Fit(Placement placement) {
  FitToText();
  KeepOnScreen(placement);
}

void MessageBox::KeepOnScreen(Placement placement) {
  KeepFrameWithinScreen(this, ScreenOf(this), placement,
                        parentWidget() != nullptr ? parentWidget()->window() : nullptr);
}

void MessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    const QTextCursor cursor = text_->textCursor();
    QApplication::clipboard()->setText(
        cursor.hasSelection() ? cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')) : text());
    event->accept();
    return;
  }
  QMessageBox::keyPressEvent(event);
}

void MessageBox::FitToText() {
  const QScreen* target = ScreenOf(this);
  const QRect screen = target != nullptr ? target->availableGeometry() : QRect(0, 0, 1024, 768);
  const QString message = text();
  // The view gets its text at its final size: laid out at another size
  // first, it would keep scroll bars it does not need.
  text_->clear();
  const QFontMetrics metrics(text_->font());
  int widest = 0;
  for (const QString& line : message.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  const int command = CommandLineWidth(message, metrics);
  // The document's margins, the frame and the cursor beside the text.
  const int margins = 2 * static_cast<int>(std::ceil(text_->document()->documentMargin())) + 2 * text_->frameWidth() +
                      metrics.averageCharWidth();

  // The box's room beside and below the text view, as QMessageBox laid it
  // out.
  layout()->activate();
  const int besideText = std::max(0, width() - text_->width());
  const int belowText = std::max(0, height() - text_->height());
  const int widthAvailable =
      std::max(metrics.averageCharWidth() * 30, screen.width() * kScreenWidthTenths / 10 - besideText);
  const int heightAvailable =
      std::max(metrics.lineSpacing() * 3, screen.height() * kScreenHeightTenths / 10 - belowText);

  // As wide as the longest line, else wrapped; as wide as a command line
  // when the screen has room for it, else that line scrolls sideways.
  const int textWidth = std::min(std::max(widest, command) + margins, widthAvailable);
  const bool sideways = command + margins > textWidth;

  // Its height for that width (with the scroll bars a sideways line
  // brings, and a pixel of rounding each way).
  std::unique_ptr<QTextDocument> measure(text_->document()->clone());
  PutMessage(*measure, message);
  const int scrollBar = text_->verticalScrollBar()->sizeHint().width();
  measure->setTextWidth(textWidth - 2 * text_->frameWidth() - (sideways ? scrollBar : 0));
  int textHeight = static_cast<int>(std::ceil(measure->size().height())) + 2 * text_->frameWidth() + 2;
  if (sideways) textHeight += text_->horizontalScrollBar()->sizeHint().height();
  textHeight = std::min(textHeight, heightAvailable);

  // The box around the text view at that size; then the view may grow and
  // shrink with the box (never narrower than a command line that fits).
  text_->setFixedSize(textWidth, textHeight);
  layout()->activate();
  const QSize fitted = layout()->totalMinimumSize();
  const int narrowest = sideways || command == 0 ? metrics.averageCharWidth() * 20 : command + margins;
  text_->setMinimumSize(std::min(narrowest, textWidth), std::min(textHeight, metrics.lineSpacing() * 2));
  text_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  layout()->activate();
  setMinimumSize(layout()->totalMinimumSize());
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(fitted.expandedTo(minimumSize()));
  PutMessage(*text_->document(), message);
}
