// The parts both fit dialogs share: named controls, the "Fit parameters"
// group and the layout of settings on the left with the run, "Save Report
// &As" and "Cancel" buttons in a column on the right.
#pragma once

#include <string>
#include <vector>

class QComboBox;
class QDialog;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

QLineEdit* NamedLineEdit(QWidget* parent, const char* name);
QComboBox* NamedComboBox(QWidget* parent, const char* name, const std::vector<std::string>& items);

// "Convergense Criterion" and "Maximum Number of Iterations".
QGroupBox* FitParametersGroup(QWidget* parent, QLineEdit* convergence, QLineEdit* iterations);

// Labels the file buttons, adds "Cancel" and lays the dialog out: `form`,
// `report` and `fitting` down the left, the buttons down the right.
void LayOutFitDialog(QDialog* dialog, QPushButton* run, QPushButton* saveAs, QFormLayout* form, QGroupBox* report,
                     QGroupBox* fitting);
