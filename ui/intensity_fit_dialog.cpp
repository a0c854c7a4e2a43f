/*
 * Builds the Intensity Fit form over the CIntensityFit held in m_fit. After m_fit.OnInitDialog has
 * run, the constructor loads the fit's stored values into the controls. Before a report is
 * written, TakeFields copies the controls back into the fit. WriteToFile refuses to write when any
 * text field fails to parse, and otherwise hands the path to the fit's own writer.
 */
#include "ui/intensity_fit_dialog.h"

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

IntensityFitDialog::IntensityFitDialog(CPELKDoc& document, QWidget* parent)
    : CDialogF("Output Files (*.out)||", "out", parent), m_fit(&document, DesktopFitHost(this)) {
  setWindowTitle("Intensity Fit");
  task_ = NamedComboBox(this, "task", CIntensityFit::TaskItems());
  transition_ = NamedComboBox(this, "transition", m_fit.TransitionItems());
  jMax_ = NamedLineEdit(this, "jMax");
  obsCalc_ = NamedLineEdit(this, "obsCalc");
  labels_ = NamedLineEdit(this, "labels");
  convergence_ = NamedLineEdit(this, "convergence");
  iterations_ = NamedLineEdit(this, "iterations");
  details_ = new QCheckBox("Details", this);
  details_->setObjectName("details");
  fitLower_ = new QCheckBox("Fit all lower transitions with same PolyadUpper-PolyadLower", this);
  fitLower_->setObjectName("fitLower");

  auto* form = new QFormLayout;
  form->addRow("Task", task_);
  form->addRow("Polyads Involved", transition_);
  form->addRow("J Max", jMax_);
  form->addRow("Additional selection key", labels_);
  form->addRow(fitLower_);
  auto* report = new QGroupBox("Report Options", this);
  auto* reportForm = new QFormLayout(report);
  reportForm->addRow(details_);
  reportForm->addRow("Obs-Calc Filter (%)", obsCalc_);
  QGroupBox* fitting = FitParametersGroup(this, convergence_, iterations_);
  QPushButton* saveAs = SaveAsButton();
  QPushButton* run = SaveButton();
  LayOutFitDialog(this, run, saveAs, form, report, fitting);
  FinishDialog(this, kHelpIntensityFit);

  // OnInitDialog must run before the controls are filled, because every value put below is read
  // from the members it sets. The two combo indices are applied to the item lists given to
  // NamedComboBox above.
  m_fit.OnInitDialog();
  m_strPath = m_fit.m_strPathName;
  task_->setCurrentIndex(m_fit.m_nTask);
  transition_->setCurrentIndex(m_fit.m_nTransition);
  PutInt(jMax_, m_fit.m_nJMax);
  PutDouble(obsCalc_, m_fit.m_dObsCalcFilter);
  PutText(labels_, m_fit.m_strAdditionalLabels);
  PutDouble(convergence_, m_fit.m_dConvergence);
  PutInt(iterations_, m_fit.m_nMaxIterations);
  details_->setChecked(m_fit.m_bDetails != 0);
  fitLower_->setChecked(m_fit.m_bFitLowerTransitions != 0);
}

// Parses all five text fields into locals first, so a field that fails leaves m_fit unchanged.
// Only when every parse succeeds are the combo indices, the numbers and the checkboxes copied in;
// the checkboxes are stored as 1 or 0.
bool IntensityFitDialog::TakeFields() {
  int jMax = 0, iterations = 0;
  double obsCalc = 0, convergence = 0;
  std::string labels;
  if (!TakeInt(jMax_, jMax) || !TakeDouble(obsCalc_, obsCalc) || !TakeSelectionKey(labels_, labels) ||
      !TakeDouble(convergence_, convergence) || !TakeInt(iterations_, iterations))
    return false;
  m_fit.m_nTask = task_->currentIndex();
  m_fit.m_nTransition = transition_->currentIndex();
  m_fit.m_nJMax = jMax;
  m_fit.m_dObsCalcFilter = obsCalc;
  m_fit.m_strAdditionalLabels = labels;
  m_fit.m_dConvergence = convergence;
  m_fit.m_nMaxIterations = iterations;
  m_fit.m_bDetails = details_->isChecked() ? 1 : 0;
  m_fit.m_bFitLowerTransitions = fitLower_->isChecked() ? 1 : 0;
  return true;
}

// Returns 0 without calling the fit's writer when a field does not parse. Otherwise it returns
// whatever m_fit.WriteToFile returns.
int IntensityFitDialog::WriteToFile(const std::string& path) {
  if (!TakeFields()) return 0;
  const int written = m_fit.WriteToFile(path);
  // A refused report is not offered again: OK asks for another.
  if (m_fit.m_bReportRefused) m_strPath.clear();
  return written;
}
