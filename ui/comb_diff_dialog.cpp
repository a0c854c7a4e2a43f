/*
 * Implements the Combinational Differences dialog. The controls start from the search held in
 * m_search, and TakeFields copies them back. The J list depends on the chosen polyad and is
 * refilled whenever the user picks another one. OK and Save As rely on each other: OK with no
 * output path calls OnBrowse, and a path chosen in OnBrowse calls OnOK again, which runs the
 * search and closes the dialog.
 */
#include "ui/comb_diff_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"

CombDiffDialog::CombDiffDialog(CPELKDoc& document, const std::string& projectPath, QWidget* parent)
    : QDialog(parent), m_search(&document, projectPath) {
  setWindowTitle("Combinational Differences");
  onlyCheck_ = new QCheckBox("Only check experiment", this);
  onlyCheck_->setObjectName("onlyCheck");
  onlyCheck_->setChecked(m_search.m_bOnlyCheck != 0);
  polyad_ = new QComboBox(this);
  polyad_->setObjectName("polyad");
  for (const std::string& entry : m_search.PolyadEntries()) polyad_->addItem(QString::fromStdString(entry));
  polyad_->setCurrentIndex(m_search.m_nPolyad);
  j_ = new QComboBox(this);
  j_->setObjectName("j");
  FillJList();
  // Set after FillJList, the stored J index replaces the default that FillJList chose.
  j_->setCurrentIndex(m_search.m_nJIndex);
  range_ = new QLineEdit(this);
  range_->setObjectName("searchRange");
  delta_ = new QLineEdit(this);
  delta_->setObjectName("deltaMax");
  PutDouble(range_, m_search.m_dSearchRange);
  PutDouble(delta_, m_search.m_dDeltaMax);
  // `activated` fires only when the user picks an entry, so setting the index in code does not
  // refill the list.
  connect(polyad_, &QComboBox::activated, this, [this] {
    m_search.m_nPolyad = polyad_->currentIndex();
    FillJList();
  });

  auto* form = new QFormLayout;
  form->addRow("Polyad", polyad_);
  form->addRow("J", j_);
  form->addRow("Search Range (cm-1)", range_);
  form->addRow("Delta Max (mk)", delta_);
  form->addRow(onlyCheck_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("OK (Save)");
  QPushButton* saveAs = buttons->addButton("Save As", QDialogButtonBox::ActionRole);
  saveAs->setObjectName("saveAs");
  connect(buttons, &QDialogButtonBox::accepted, this, &CombDiffDialog::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(saveAs, &QPushButton::clicked, this, &CombDiffDialog::OnBrowse);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  FinishDialog(this, kHelpCombinationalDifferences);
}

void CombDiffDialog::FillJList() {
  j_->clear();
  for (const std::string& entry : m_search.JEntries(m_search.m_nPolyad)) j_->addItem(QString::fromStdString(entry));
  // The default J is the second-to-last entry: with 5 entries it is index 3, and with a single
  // entry it is index 0.
  j_->setCurrentIndex(std::max(j_->count() - 2, 0));
}

bool CombDiffDialog::TakeFields() {
  double range = 0, delta = 0;
  // Both numbers must parse before any field is stored, so a bad entry leaves the search
  // unchanged.
  if (!TakeDouble(range_, range) || !TakeDouble(delta_, delta)) return false;
  m_search.m_bOnlyCheck = onlyCheck_->isChecked() ? 1 : 0;
  m_search.m_nPolyad = polyad_->currentIndex();
  m_search.m_nJIndex = j_->currentIndex();
  m_search.m_dSearchRange = range;
  m_search.m_dDeltaMax = delta;
  // The search's own CheckFields has the final say.
  return m_search.CheckFields();
}

void CombDiffDialog::OnOK() {
  if (!TakeFields()) return;
  // After a refused name, OK asks for another.
  if (m_search.m_strOutputPath.empty()) {
    // OnBrowse calls OnOK again once a path is chosen, and the dialog closes from there.
    OnBrowse();
    return;
  }
  // A path refused here keeps the dialog open, with its fields already taken.
  if (!OutputPathAllowed(this, m_search.m_strOutputPath)) return;
  m_search.OnOK();
  accept();
}

void CombDiffDialog::OnBrowse() {
  FileRequest request;
  request.save = true;
  request.filter = "Output Files (*.out)||";
  request.defaultExtension = "out";
  request.initialPath = m_search.m_strOutputPath;
  bool refused = false;
  const std::string path = ChooseFile(this, request, &refused);
  // A refused name clears the stored path, so the next OK opens the chooser again instead of
  // reusing the old file.
  if (refused) m_search.m_strOutputPath.clear();  // OK asks for a file
  // Cancelling the chooser keeps the earlier path.
  if (path.empty()) return;
  m_search.m_strOutputPath = path;
  // The path is now set, so this OnOK goes on to the search instead of calling OnBrowse again.
  OnOK();
}
