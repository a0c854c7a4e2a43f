/*
 * Builds the View Polyads dialog: a read-only fixed-width list of a pattern's states, with the
 * help wiring from FinishDialog. The OK and Cancel buttons map to accept and reject, so the caller
 * learns through the exec result whether the polyad structure was accepted.
 */
#include "ui/model_view_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "operators/vibrational_pattern.h"
#include "ui/dialog_setup.h"
#include "ui/help.h"

CModelView::CModelView(CVibrationalPattern& pattern, bool readOnly, int highlightPolyad, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("View Polyads");
  list_ = new QPlainTextEdit(this);
  list_->setObjectName("stateList");
  list_->setReadOnly(true);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // In read-only mode the buttons keep their OK and Cancel labels, because there is nothing to
  // accept.
  if (!readOnly) {
    buttons->button(QDialogButtonBox::Ok)->setText("Accept");
    buttons->button(QDialogButtonBox::Cancel)->setText("Refuse");
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Polyad, <Vibration Term>, Energy", this));
  layout->addWidget(list_);
  layout->addWidget(buttons);
  resize(480, 360);
  FinishDialog(this, kHelpViewPolyads);

  std::string text;
  // If EnumerateStates fails, the text stays empty and the list is shown blank.
  if (pattern.EnumerateStates()) pattern.FormatStateList(text, highlightPolyad);
  QString shown = QString::fromStdString(text);
  // Carriage returns are dropped so that only '\n' separates the lines in the widget.
  shown.remove('\r');
  list_->setPlainText(shown);
}
