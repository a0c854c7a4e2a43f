/*
 * Builds the parts the two fit dialogs share. FitParametersGroup wraps the two fit-control fields
 * in a titled form. LayOutFitDialog takes that group, the dialog's settings form and its report
 * group, and stacks them in a left column that gets all spare width; the three buttons go in a
 * right column.
 */
#include "ui/fit_dialog_layout.h"

#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QGroupBox* FitParametersGroup(QWidget* parent, QLineEdit* convergence, QLineEdit* iterations) {
  auto* fitting = new QGroupBox("Fit parameters", parent);
  auto* form = new QFormLayout(fitting);
  form->addRow("Convergence Criterion", convergence);
  form->addRow("Maximum Number of Iterations", iterations);
  return fitting;
}

void LayOutFitDialog(QDialog* dialog, QPushButton* run, QPushButton* saveAs, QFormLayout* form, QGroupBox* report,
                     QGroupBox* fitting) {
  saveAs->setText("Save Report &As");
  run->setText("OK(fit, save report)");
  // The run button is what Enter presses. Cancel is kept from becoming the default when it takes
  // focus, so Enter still runs the fit.
  run->setDefault(true);
  auto* cancel = new QPushButton("Cancel", dialog);
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(run);
  buttons->addWidget(saveAs);
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* left = new QVBoxLayout;
  left->addLayout(form);
  left->addWidget(report);
  left->addWidget(fitting);
  auto* layout = new QHBoxLayout(dialog);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);
}
