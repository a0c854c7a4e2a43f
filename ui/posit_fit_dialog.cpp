/*
 * A dialog that edits a position fit's settings and writes them as an output file. The CPositFit
 * member owns the values. OnInitDialog loads them, PutFields copies them into the controls, and
 * TakeFields copies them back when the file is written. The save path starts from the fit's path
 * name and is cleared after a refused report.
 */
#include "ui/posit_fit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>

#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/fit_dialog_layout.h"
#include "ui/fit_manager_view.h"
#include "ui/help.h"
#include "ui/named_controls.h"

PositFitDialog::PositFitDialog(CPELKDoc& document, QWidget* parent)
    : CDialogF("Output Files (*.out)||", "out", parent), m_fit(&document, DesktopFitHost(this)) {
  setWindowTitle("Position Fit");
  task_ = NamedComboBox(this, "task", CPositFit::TaskItems());
  polyad_ = NamedComboBox(this, "polyad", m_fit.PolyadItems());
  dataType_ = NamedComboBox(this, "dataType", CPositFit::DataTypeItems());
  jMax_ = NamedLineEdit(this, "jMax");
  obsCalc_ = NamedLineEdit(this, "obsCalc");
  labels_ = NamedLineEdit(this, "labels");
  tolerance_ = NamedLineEdit(this, "tolerance");
  convergence_ = NamedLineEdit(this, "convergence");
  iterations_ = NamedLineEdit(this, "iterations");
  details_ = new QCheckBox("Details", this);
  details_->setObjectName("details");
  jumps_ = new QCheckBox("Assignment Jumps", this);
  jumps_->setObjectName("jumps");

  auto* form = new QFormLayout;
  form->addRow("Task", task_);
  form->addRow("Polyads Involved", polyad_);
  form->addRow("Data Type ", dataType_);
  form->addRow("J Max", jMax_);
  form->addRow("Additional selection key", labels_);
  form->addRow("EigenValue Separation Tolerance (cm-1)", tolerance_);
  auto* report = new QGroupBox("Report options", this);
  auto* reportForm = new QFormLayout(report);
  reportForm->addRow(details_);
  reportForm->addRow(jumps_);
  reportForm->addRow("Obs-Calc Filter (cm-1)", obsCalc_);
  QGroupBox* fitting = FitParametersGroup(this, convergence_, iterations_);
  QPushButton* saveAs = SaveAsButton();
  QPushButton* run = SaveButton();
  LayOutFitDialog(this, run, saveAs, form, report, fitting);
  FinishDialog(this, kHelpPositionFit);

  // Must run before the path is read and the fields are filled, because it sets up the values both
  // of them use.
  m_fit.OnInitDialog();
  m_strPath = m_fit.m_strPathName;
  PutFields();
}

void PositFitDialog::PutFields() {
  // The combo indices are taken straight from the fit's numbers, so each list's order must match
  // the meaning of its number.
  task_->setCurrentIndex(m_fit.m_nTask);
  polyad_->setCurrentIndex(m_fit.m_nPolyad);
  dataType_->setCurrentIndex(m_fit.m_nDataType);
  PutInt(jMax_, m_fit.m_nJMax);
  PutDouble(obsCalc_, m_fit.m_dObsCalcFilter);
  PutText(labels_, m_fit.m_strAdditionalLabels);
  PutDouble(tolerance_, m_fit.m_dSeparationTolerance);
  PutDouble(convergence_, m_fit.m_dConvergence);
  PutInt(iterations_, m_fit.m_nMaxIterations);
  details_->setChecked(m_fit.m_bDetails != 0);
  jumps_->setChecked(m_fit.m_bAssignmentJumps != 0);
}

bool PositFitDialog::TakeFields() {
  int jMax = 0, iterations = 0;
  double obsCalc = 0, tolerance = 0, convergence = 0;
  std::string labels;
  // Every text field is parsed before anything is stored. The first bad field returns false and
  // leaves the fit unchanged.
  if (!TakeInt(jMax_, jMax) || !TakeDouble(obsCalc_, obsCalc) || !TakeSelectionKey(labels_, labels) ||
      !TakeDouble(tolerance_, tolerance) || !TakeDouble(convergence_, convergence) || !TakeInt(iterations_, iterations))
    return false;
  m_fit.m_nTask = task_->currentIndex();
  m_fit.m_nPolyad = polyad_->currentIndex();
  m_fit.m_nDataType = dataType_->currentIndex();
  m_fit.m_nJMax = jMax;
  m_fit.m_dObsCalcFilter = obsCalc;
  m_fit.m_strAdditionalLabels = labels;
  m_fit.m_dSeparationTolerance = tolerance;
  m_fit.m_dConvergence = convergence;
  m_fit.m_nMaxIterations = iterations;
  // The check boxes are stored as 1 or 0.
  m_fit.m_bDetails = details_->isChecked() ? 1 : 0;
  m_fit.m_bAssignmentJumps = jumps_->isChecked() ? 1 : 0;
  return true;
}

int PositFitDialog::WriteToFile(const std::string& path) {
  // Returns 0, with nothing written, when any field fails to parse.
  if (!TakeFields()) return 0;
  const int written = m_fit.WriteToFile(path);
  // A refused report is not offered again: OK asks for another.
  if (m_fit.m_bReportRefused) m_strPath.clear();
  return written;
}
