// "View Polyads": the vibrational states of a pattern with their polyads
// and energies. As the last step of setting up a pattern it asks the user to
// accept or refuse the polyad structure.
#pragma once

#include <QDialog>

class CVibrationalPattern;
class QPlainTextEdit;

class CModelView : public QDialog {
  Q_OBJECT

 public:
  // Enumerates the pattern's states and lists them, marking the states of
  // `highlightPolyad` (-1: none). Not read-only: the buttons read "Accept"
  // and "Refuse".
  CModelView(CVibrationalPattern& pattern, bool readOnly, int highlightPolyad, QWidget* parent);

 private:
  QPlainTextEdit* list_;
};
