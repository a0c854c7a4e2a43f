/*
 * Implements the Commutator calculation dialog over the command held in m_command. Each of the
 * three buttons calls one of the command's browse methods with a file chooser, and the labels are
 * refreshed from the command's file names after each browse and after OK. OK hands the command
 * choosers for the operands and the output, together with a path check, and the dialog closes only
 * when the command reports that it wrote the file.
 */
#include "ui/commutators_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"
#include "ui/wait_cursor.h"

CommutatorsDialog::CommutatorsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(kCommutatorDialogTitle);
  auto* layout = new QGridLayout(this);
  using Browse = void (CCommutators::*)(const CCommutators::PathChooser&);
  // Entry i is the command member that button i calls.
  const Browse browse[3] = {&CCommutators::OnBrowseOperator1, &CCommutators::OnBrowseOperator2,
                            &CCommutators::OnBrowseOperator3};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QPushButton(kCommutatorOperandButtons[i], this);
    button->setObjectName(QString("operand%1").arg(i + 1));
    // Without auto-default, Enter does not press a browse button in place of OK.
    button->setAutoDefault(false);
    names_[static_cast<size_t>(i)] = new QLabel(this);
    names_[static_cast<size_t>(i)]->setObjectName(QString("operandPath%1").arg(i + 1));
    layout->addWidget(button, i, 0);
    layout->addWidget(names_[static_cast<size_t>(i)], i, 1);
    // The member pointer is copied into the lambda, because the loop variable is gone by the time
    // the button is clicked.
    const Browse handler = browse[i];
    connect(button, &QPushButton::clicked, this, [this, handler] {
      (m_command.*handler)([this](const std::string& current) { return ChooseOperand(current); });
      ShowFileNames();
    });
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CommutatorsDialog::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons, 3, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  resize(560, 160);
  FinishDialog(this, kHelpCommutators);
  // The labels show the command's current names as soon as the dialog opens.
  ShowFileNames();
}

void CommutatorsDialog::ShowFileNames() {
  const std::array<std::string, 3> names = m_command.ShowFileNames();
  for (size_t i = 0; i < names.size(); ++i) names_[i]->setText(QString::fromStdString(names[i]));
}

std::string CommutatorsDialog::ChooseOperand(const std::string& current) {
  FileRequest request;
  request.filter = kCommutatorOperandFilter;
  request.defaultExtension = kCommutatorOperandExtension;
  request.initialPath = current;
  // Operands must be existing files, whereas the output is chosen as a file to save.
  request.mustExist = true;
  return ChooseFile(this, request);
}

std::string CommutatorsDialog::ChooseOutput(const std::string& current) {
  FileRequest request;
  request.save = true;
  request.filter = kCommutatorOutputFilter;
  request.defaultExtension = kCommutatorOutputExtension;
  request.initialPath = current;
  bool refused = false;
  std::string path = ChooseFile(this, request, &refused);
  if (refused) m_command.m_strOutput.clear();  // not the file chosen before: OK asks again
  return path;
}

void CommutatorsDialog::OnOK() {
  bool written = false;
  {
    const auto operand = [this](const std::string& current) { return ChooseOperand(current); };
    const auto output = [this](const std::string& current) { return ChooseOutput(current); };
    const auto allowed = [this](std::string& path) { return OutputPathAllowed(this, path); };
    // The command may call any of the three lambdas; the braces limit them to this call.
    written = m_command.OnOK(operand, output, allowed);
  }
  // The labels are refreshed even when nothing was written, since the command may have changed its
  // file names during the call.
  ShowFileNames();
  if (written) accept();
}
