/*
 * Builds the dialog where one Build Particular table command takes its point group and parameters.
 * It holds a combo of the kTablesDialogGroups names, a free-text parameter line, and a prompt
 * whose text, like the window title, depends on `kind`. OnOK copies the choices into the public
 * members m_strGroup and m_strParams. It accepts only when CheckParticularTableFields approves
 * them for m_nKind; otherwise the dialog stays open with the typed values kept.
 */
#include "ui/tables_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "operators/table_commands.h"
#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/help.h"

namespace {

// Lower bound in pixels for the dialog width; the constructor widens the dialog further for long
// titles.
constexpr int kMinimumWidth = 380;

}  // namespace

CTablesDialog::CTablesDialog(int kind, const std::string& group, QWidget* parent)
    : QDialog(parent), m_strGroup(group), m_nKind(kind) {
  group_ = new QComboBox(this);
  group_->setObjectName("group");
  for (const char* name : kTablesDialogGroups) group_->addItem(name);
  SelectByPrefix(group_, m_strGroup);
  params_ = new QLineEdit(this);
  params_->setObjectName("parameters");
  prompt_ = new QLabel("Parameters", this);
  prompt_->setObjectName("prompt");
  // 6G and 9G take no parameters, so their line is disabled. Any kind not listed, including K and
  // out-of-range values, gets the K title and prompt.
  switch (kind) {
    case kTable6G:
      setWindowTitle("Calculate 6G symbol");
      params_->setEnabled(false);
      break;
    case kTable9G:
      setWindowTitle("Calculate 9G symbol");
      params_->setEnabled(false);
      break;
    case kTableY:
      setWindowTitle("Calculate Y symbol");
      prompt_->setText("PowerLeft PowerRight Repr1|Repr2... \n example: 7 7 1|3");
      break;
    case kTableX:
      setWindowTitle("Calculate X symbol");
      prompt_->setText("PowerLeft PowerRight kMax Repr1|Repr2... \n example: 3 3 3 1|3");
      break;
    default:
      setWindowTitle("Calculate K symbol");
      prompt_->setText("JHam|JCommut|JMatr|JDipol|JRaman \n example: 4|4|20|21|0");
      break;
  }
  auto* form = new QFormLayout;
  form->addRow("Point Group", group_);
  // addRow with a single widget makes the prompt and the parameter line each span a whole form
  // row.
  form->addRow(prompt_);
  form->addRow(params_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CTablesDialog::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Wide enough for the title in the frame beside its buttons.
  setMinimumWidth(std::max(kMinimumWidth, fontMetrics().horizontalAdvance(windowTitle()) * 2 + 120));
  FinishDialog(this, kHelpTables);
}

// Fields the build could not read keep the dialog open, as typed.
void CTablesDialog::OnOK() {
  // An index of -1 means nothing is selected, which gives an empty group.
  m_strGroup = group_->currentIndex() >= 0 ? group_->currentText().toStdString() : std::string();
  m_strParams = params_->text().toStdString();
  if (!CheckParticularTableFields(m_nKind, m_strGroup, m_strParams)) {
    (params_->isEnabled() ? static_cast<QWidget*>(params_) : group_)->setFocus();
    return;
  }
  accept();
}
