/*
 * Builds the dialog that asks for the limit for undetermined parameters, an existing parameter
 * file to read and a parameter file to write. Everything sits in a two-column grid. The browse
 * slots store the chosen paths in m_strInputPath and m_strOutputPath and show them in the labels
 * under their buttons. OnOK validates the limit, then reuses those same slots to ask for any path
 * still empty. It accepts only once both paths are set and OutputPathAllowed approves the output
 * one; the caller reads m_dThreshold and the paths after Accepted.
 */
#include "ui/threshold_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"

CThresholdUndetermined::CThresholdUndetermined(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Get Threshold for undetermined parameters");
  threshold_ = new QLineEdit(this);
  threshold_->setObjectName("threshold");
  // The member initializer has already run, so the field always opens showing 5.0.
  PutDouble(threshold_, m_dThreshold);
  auto* input = new QPushButton("Old Parameters file", this);
  input->setObjectName("input");
  auto* output = new QPushButton("New Parameters file", this);
  output->setObjectName("output");
  // A QPushButton in a QDialog is auto-default and becomes the default button when focused.
  // Turning that off keeps Enter from opening a file chooser after a browse button had focus.
  for (QPushButton* b : {input, output}) b->setAutoDefault(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CThresholdUndetermined::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(input, &QPushButton::clicked, this, &CThresholdUndetermined::OnBrowseInput);
  connect(output, &QPushButton::clicked, this, &CThresholdUndetermined::OnBrowseOutput);
  auto* layout = new QGridLayout(this);
  auto* explanation = new QLabel(
      "Limit for undetermined parameters. All parameters with Value<Limit * Error(Fit) will fixed (freedom=5).", this);
  explanation->setWordWrap(true);
  // Rows 0 to 6: spans of two columns hold the text, the limit, the chosen-file labels and the
  // OK/Cancel box. Captions sit in column 0 and browse buttons in column 1.
  layout->addWidget(explanation, 0, 0, 1, 2);
  layout->addWidget(threshold_, 1, 0, 1, 2);
  inputFile_ = NewChosenFileLabel(this, "inputFileName");
  outputFile_ = NewChosenFileLabel(this, "outputFileName");
  layout->addWidget(new QLabel("Old file with parameters:", this), 2, 0);
  layout->addWidget(input, 2, 1);
  layout->addWidget(inputFile_, 3, 0, 1, 2);
  layout->addWidget(new QLabel("New File with fixed undefined parameters", this), 4, 0);
  layout->addWidget(output, 4, 1);
  layout->addWidget(outputFile_, 5, 0, 1, 2);
  layout->addWidget(buttons, 6, 0, 1, 2);
  FinishDialog(this, kHelpFitStatistics);
}

void CThresholdUndetermined::OnBrowseInput() {
  FileRequest request;
  request.title = "Choose one input parameters file";
  request.filter = "VOZ parameters (*.par) |*.par|All Files|*.*||";
  request.defaultExtension = "par";
  // The chooser reopens at the last chosen file, and at nothing on the first call.
  request.initialPath = m_strInputPath;
  request.mustExist = true;
  const std::string path = ChooseFile(this, request);
  // An empty result keeps the previous path; the label is refreshed either way.
  if (!path.empty()) m_strInputPath = path;
  ShowChosenFile(inputFile_, m_strInputPath);
}

void CThresholdUndetermined::OnBrowseOutput() {
  FileRequest request;
  request.save = true;
  request.title = "Choose one output parameters file";
  request.filter = "parameters (*.par) |*.par|All Files|*.*||";
  request.defaultExtension = "par";
  request.initialPath = m_strOutputPath;
  bool refused = false;
  // `refused` is reported by ChooseFile through its out parameter and is checked before the
  // returned path.
  const std::string path = ChooseFile(this, request, &refused);
  if (refused) m_strOutputPath.clear();  // OK asks for a file
  if (!path.empty()) m_strOutputPath = path;
  ShowChosenFile(outputFile_, m_strOutputPath);
}

void CThresholdUndetermined::OnOK() {
  // The limit first: a refused one opens no file chooser.
  if (!TakeDouble(threshold_, m_dThreshold)) return;
  // Each empty path opens its own chooser; if it is still empty after that, the dialog stays open.
  // For example, with the input already chosen, only the save chooser appears.
  if (m_strInputPath.empty()) OnBrowseInput();
  if (m_strInputPath.empty()) return;
  if (m_strOutputPath.empty()) OnBrowseOutput();
  if (m_strOutputPath.empty()) return;
  // The output label is shown again before returning, so it displays m_strOutputPath as it stands
  // after the check.
  if (!OutputPathAllowed(this, m_strOutputPath)) {
    ShowChosenFile(outputFile_, m_strOutputPath);
    return;
  }
  accept();
}
