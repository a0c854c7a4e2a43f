// The program's message box: a QMessageBox (its buttons, answers and
// text() as usual) whose text can always be read whole. The text is shown
// in a read-only text view that is as wide as its longest line, up to nine
// tenths of the screen, and wraps the lines that are longer (at word
// boundaries, or within a word longer than the view); a line that holds a
// command ("pelk --...") is never broken, and when it is wider than the
// screen the view scrolls sideways. A text taller than the screen scrolls.
// The box lies wholly within the available area of its screen, centred
// over its parent where there is room: it is placed again whenever it takes
// a new size (when shown, when its details are shown or hidden, when its
// font or style changes). The box can be resized; the text can be selected
// with the mouse or the keyboard, and Ctrl+C copies the selection, or the
// whole text when nothing is selected.
#pragma once

#include <QMessageBox>
#include <QString>

#include "ui/screen_placement.h"

class QFontMetrics;
class QGridLayout;
class QLabel;
class QTextEdit;

// The width in `metrics` of the widest line of `text` that holds a command
// line (from "pelk --" on); 0 when none does.
int CommandLineWidth(const QString& text, const QFontMetrics& metrics);

class MessageBox : public QMessageBox {
  Q_OBJECT

 public:
  MessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* parent);

  // The view that shows the text (object name "messageText").
  QTextEdit* TextView() const { return text_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // What this box takes from QMessageBox's insides, which Qt does not
  // promise (QtInsides).
  struct Insides {
    QGridLayout* grid = nullptr;  // the box's layout
    QLabel* label = nullptr;      // the label that shows text()
    QWidget* details = nullptr;   // the pane of the details, once shown
  };
  Insides QtInsides() const;

  // Puts the text view where QMessageBox's layout has the box's own label,
  // which keeps the text for text(); again after QMessageBox lays the box
  // out anew.
  void TakeTheLabelsPlace();

  using Placement = FramePlacement;
  // The one way the box takes its size and place: FitToText, then
  // KeepOnScreen.
  void Fit(Placement placement);
  // Sizes the text view and the box to the text and the screen.
  void FitToText();
  // Moves the box within the available area of its screen, centred over its
  // parent (over the screen without one) or as near to where it is as that
  // area allows; a box larger than the area is made smaller
  // (KeepFrameWithinScreen). Needed: QMessageBox places the box for the
  // size it gave it, before FitToText, and Qt's placing counts only one
  // side of the frame (a box 2 px past the edge of a 1200-px screen).
  void KeepOnScreen(Placement placement);

  QTextEdit* text_;
  QWidget* details_ = nullptr;  // the box's details, once it has them
};
