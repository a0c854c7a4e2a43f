// The parts both fit dialogs share: the "Fit parameters" group and the
// layout of settings on the left with the run, "Save Report &As" and
// "Cancel" buttons in a column on the right.
#pragma once

class QDialog;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

// "Convergence Criterion" and "Maximum Number of Iterations".
QGroupBox* FitParametersGroup(QWidget* parent, QLineEdit* convergence, QLineEdit* iterations);

// Labels the file buttons, adds "Cancel" and lays the dialog out: `form`,
// `report` and `fitting` down the left, the buttons down the right.
void LayOutFitDialog(QDialog* dialog, QPushButton* run, QPushButton* saveAs, QFormLayout* form, QGroupBox* report,
                     QGroupBox* fitting);
