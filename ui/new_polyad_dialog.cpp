/*
 * Runs the dialog that adds a polyad or edits an existing one. The constructors fill m_fields and
 * set the mode, then Build creates the controls from those values and connects them. While the
 * dialog is open, the name field and the file choosers change only m_fields.parFile,
 * m_fields.observedFile and m_bFileChosen, and ShowFiles redisplays them. OnOK copies the controls
 * into m_fields, settles the parameter file and derives the .fun, .mte, .egn and .elv names. It
 * accepts only when FieldsRefusal returns an empty string. OnView opens a CModelView on a copy of
 * the project's vibrational pattern.
 */
#include "ui/new_polyad_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <memory>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/j_max_limit.h"
#include "platform/messages.h"
#include "project/item_files.h"
#include "project/pelk_doc.h"
#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"
#include "ui/model_view_dialog.h"
#include "ui/wait_cursor.h"

namespace {

// Takes J Max: a whole number from 0 to the largest J max the calculation
// carries; otherwise the field is selected after the message that says why.
bool TakeJMax(QLineEdit* edit, int& jMax) {
  int value = 0;
  if (!TakeInt(edit, value)) return false;
  // The range check is separate from TakeInt so that the message names J Max and the rejected
  // value.
  if (!JMaxWithinLimit(value)) {
    ShowText(JMaxOutsideLimitText("J Max", value), MB_OK | MB_ICONEXCLAMATION);
    // Focus and selection go back to the field so it can be corrected at once; jMax is left
    // untouched on every failure.
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  jMax = value;
  return true;
}

}  // namespace

// When fileChosen is false, DerivedFileBase also rewrites f.parFile as name + ".par". For example,
// a chosen "/p/CH4.PAR" gives the base "/p/CH4", so funFile becomes "/p/CH4.fun" and elvFile
// becomes "/p/CH4.elv".
void DerivePolyadFileNames(PolyadFields& f, bool fileChosen) {
  const std::string base = DerivedFileBase(f.name, f.parFile, fileChosen);
  f.funFile = base + ".fun";
  f.mteFile = base + ".mte";
  f.egnFile = base + ".egn";
  f.elvFile = base + ".elv";
}

// New mode: the first polyad is named "Ground" and later ones "Polyad" followed by the count, so a
// count of 2 gives "Polyad2". m_bNew keeps its default true and m_pPolyad stays null.
CNewPolyad::CNewPolyad(CPELKDoc& document, int polyadCount, QWidget* parent) : QDialog(parent), m_document(document) {
  m_fields.name = polyadCount == 0 ? std::string("Ground") : FormatString("Polyad%d", polyadCount);
  m_fields.jMax = 5;
  m_fields.addLower = 1;
  m_fields.order = 4;
  m_fields.useObserved = false;
  Build();
}

// Update mode: the parameter file counts as chosen when it differs, ignoring case, from name +
// ".par". The polyad must outlive the dialog, because ProposedBase, FieldsRefusal and OnView read
// m_pPolyad.
CNewPolyad::CNewPolyad(CPELKDoc& document, CPolyad& polyad, QWidget* parent)
    : QDialog(parent), m_document(document), m_pPolyad(&polyad) {
  m_fields = FieldsOf(polyad);
  m_bNew = false;
  m_bFileChosen = ParameterFileChosen(polyad.m_strName, polyad.m_strParFile);
  Build();
}

void CNewPolyad::Build() {
  // Build reads m_bNew and m_fields, so both constructors set them before calling it.
  setWindowTitle(m_bNew ? "Add New Polyad" : "Update Polyad Properties");
  name_ = new QLineEdit(QString::fromStdString(m_fields.name), this);
  name_->setObjectName("name");
  jMax_ = new QLineEdit(this);
  jMax_->setObjectName("jMax");
  PutInt(jMax_, m_fields.jMax);
  addLower_ = new QCheckBox("Add parameters for Lower polyads", this);
  addLower_->setObjectName("addLower");
  addLower_->setChecked(m_fields.addLower != 0);
  // The box cannot be changed, so OnOK stores back its starting state as 1 or 0; a stored 2, for
  // example, comes back as 1.
  addLower_->setEnabled(false);
  order_ = new QLineEdit(this);
  order_->setObjectName("order");
  PutInt(order_, m_fields.order);
  useObserved_ = new QCheckBox("Use file with observed energy levels (*.elv)", this);
  useObserved_->setObjectName("useObserved");
  useObserved_->setChecked(m_fields.useObserved);
  observedButton_ = new QPushButton(" File (*.elv)", this);
  observedButton_->setObjectName("observedFile");
  auto* changeFiles = new QPushButton("Change File Names", this);
  changeFiles->setObjectName("changeFileNames");
  auto* view = new QPushButton("View", this);
  view->setObjectName("view");
  // Without auto-default these buttons cannot become the default button on focus, so Enter in a
  // field goes to OK rather than to a chooser or View.
  for (QPushButton* b : {observedButton_, changeFiles, view}) b->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow("Polyad Name", name_);
  form->addRow(QString::fromStdString(FormatString("J Max (0 to %d)", kLargestJMax)), jMax_);
  form->addRow("Order of Hamiltonian expansion", order_);
  form->addRow(addLower_);
  auto* observedRow = new QHBoxLayout;
  observedRow->addWidget(useObserved_);
  observedRow->addWidget(observedButton_);
  form->addRow(observedRow);
  observedFile_ = NewChosenFileLabel(this, "observedFileName");
  form->addRow("Observed levels file", observedFile_);
  parFile_ = NewChosenFileLabel(this, "parameterFileName");
  form->addRow("Parameter file", parFile_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->addButton(changeFiles, QDialogButtonBox::ActionRole);
  buttons->addButton(view, QDialogButtonBox::ActionRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNewPolyad::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(changeFiles, &QPushButton::clicked, this, &CNewPolyad::OnChangeFileNames);
  connect(observedButton_, &QPushButton::clicked, this, &CNewPolyad::OnObservedFile);
  connect(view, &QPushButton::clicked, this, &CNewPolyad::OnView);
  connect(useObserved_, &QCheckBox::toggled, this, [this] { UpdateObservedButton(); });
  // Editing the name re-proposes the parameter file shown, unless a file has been chosen.
  connect(name_, &QLineEdit::textChanged, this, [this] { ShowFiles(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // The signals fire only on later changes, so these calls set the starting button state and file
  // labels.
  UpdateObservedButton();
  ShowFiles();
  FinishDialog(this, kHelpNewPolyad);
}

void CNewPolyad::UpdateObservedButton() { observedButton_->setEnabled(useObserved_->isChecked()); }

std::string CNewPolyad::ProposedBase() const {
  // Passes true for a polyad (the transition dialog passes false), the edited polyad or null, and
  // the document's polyads, transitions and project path.
  return ProposedFileBase(true, name_->text().toStdString(), m_pPolyad, m_document.m_polyads, m_document.m_transitions,
                          m_document.m_strProjectPath);
}

std::string CNewPolyad::ParameterFile() const { return m_bFileChosen ? m_fields.parFile : ProposedBase() + ".par"; }

void CNewPolyad::ShowFiles() {
  ShowChosenFile(parFile_, ParameterFile());
  ShowChosenFile(observedFile_, m_fields.observedFile);
}

void CNewPolyad::OnOK() {
  std::string name;
  int jMax = 0, order = 0;
  // The fields are taken in order and the first failure returns before m_fields changes; the order
  // is bounded by 0 and kLargestPolyadOrder.
  if (!TakeText(name_, name) || !TakeJMax(jMax_, jMax) || !TakeInt(order_, order, 0, kLargestPolyadOrder)) return;
  m_fields.name = name;
  m_fields.jMax = jMax;
  m_fields.order = order;
  m_fields.addLower = addLower_->isChecked() ? 1 : 0;
  m_fields.useObserved = useObserved_->isChecked();
  // The name gives the files unless the parameter file is chosen.
  m_fields.parFile = ParameterFile();
  // Passing true makes the base come from the parFile settled just above, even when that file was
  // only proposed. A proposed "/proj/Polyad1.par" gives the base "/proj/Polyad1".
  DerivePolyadFileNames(m_fields, true);
  // On a refusal m_fields already holds the new values while the dialog stays open; the next OK
  // takes the controls again and overwrites them.
  if (const std::string refusal = FieldsRefusal(m_document, m_fields, m_pPolyad); !refusal.empty()) {
    ShowText(refusal, MB_OK | MB_ICONEXCLAMATION);
    name_->setFocus();
    return;
  }
  accept();
}

void CNewPolyad::OnChangeFileNames() {
  // The chooser starts at the proposed name. Choosing a path sets m_bFileChosen, and after that
  // name edits no longer change the parameter file.
  ChooseParameterFile(this, "Hamiltonian Parameter Files (*.par)|*.par||", ProposedBase(), m_fields.parFile,
                      m_bFileChosen);
  ShowFiles();
}

void CNewPolyad::OnObservedFile() {
  // Cancelling the chooser keeps the previous observed file; the labels are refreshed either way.
  ChooseObservedFile(this, "Energy Levels Files (*.elv)|*.elv||", "elv", m_fields.observedFile);
  ShowFiles();
}

void CNewPolyad::OnView() {
  // View does nothing unless the pattern's m_bDefined is exactly 1.
  if (m_document.m_pattern.m_bDefined != 1) return;
  m_document.MakeCurrent();
  GROUP_TABLE& table = m_document.m_groupTable;
  if (table.Loaded != 1) {
    // strnlen bounds the read of the fixed-size Name buffer even when it holds no terminator. A
    // failed load returns without showing the view.
    const std::string name(table.Name, strnlen(table.Name, sizeof table.Name));
    if (!LoadGroupTable(table, g_TablesDir, name)) return;
  }
  // The view works on this local copy, so changes it makes to the pattern do not reach
  // m_document.m_pattern.
  CVibrationalPattern copy = m_document.m_pattern;
  std::unique_ptr<CModelView> view;
  {
    // The wait cursor covers only the construction of the view and ends before the modal exec.
    WaitCursor wait;
    // New mode passes -1, meaning no polyad is marked; update mode passes the edited polyad's
    // number.
    view = std::make_unique<CModelView>(copy, true, m_bNew ? -1 : m_pPolyad->m_nNumber, this);
  }
  view->exec();
}
