/*
 * A dialog that edits the diagram's thin and thick pen widths. The constructor fills both fields
 * from the widths it is given. OK validates the fields and copies them into the public members.
 * Default resets both.
 */
#include "ui/pen_widths_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/help.h"

CPenWidthsDlg::CPenWidthsDlg(int thin, int thick, QWidget* parent)
    : QDialog(parent), m_nThinWidth(thin), m_nThickWidth(thick) {
  setWindowTitle("Pen Widths");
  thin_ = new QLineEdit(this);
  thin_->setObjectName("thin");
  thick_ = new QLineEdit(this);
  thick_->setObjectName("thick");
  PutInt(thin_, thin);
  PutInt(thick_, thick);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* defaults = buttons->addButton("Default", QDialogButtonBox::ResetRole);
  defaults->setObjectName("default");
  connect(buttons, &QDialogButtonBox::accepted, this, &CPenWidthsDlg::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(defaults, &QPushButton::clicked, this, &CPenWidthsDlg::OnDefault);
  auto* form = new QFormLayout;
  form->addRow("Thin Pen Width:", thin_);
  form->addRow("Thick Pen Width:", thick_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  FinishDialog(this, kHelpPenWidths);
}

void CPenWidthsDlg::OnOK() {
  int thin = 0, thick = 0;
  // If either field is outside 1 to 20, the method returns with the members untouched and the
  // dialog open. Thin may be larger than thick.
  if (!TakeInt(thin_, thin, 1, 20) || !TakeInt(thick_, thick, 1, 20)) return;
  m_nThinWidth = thin;
  m_nThickWidth = thick;
  accept();
}

void CPenWidthsDlg::OnDefault() {
  // The members change at once, before OK, as well as the fields.
  m_nThinWidth = 2;
  m_nThickWidth = 5;
  PutInt(thin_, 2);
  PutInt(thick_, 5);
}
