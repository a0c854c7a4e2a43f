/*
 * Runs the dialog that adds an IR transition between two polyads or edits an existing one. In new
 * mode the constructor searches the document's polyad pairs for one that has no transition yet.
 * Build creates and connects the controls: picking a polyad renames the transition, and the name
 * field and file choosers feed ShowFiles. OnOK takes the controls and, in new mode, checks the
 * pair with TransitionRefusal. It then settles the parameter file, derives the .mte, .tir and .prd
 * names and accepts only when FieldsRefusal returns an empty string. m_polyads refers to the
 * document's own list, so the document must outlive the dialog.
 */
#include "ui/new_transition_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "project/item_files.h"
#include "project/pelk_doc.h"
#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"
#include "ui/new_polyad_dialog.h"
#include "ui/parameter_file_names.h"

// The base comes from the same DerivedFileBase as a polyad's. A chosen "dir/T.par" gives
// "dir/T.mte", "dir/T.tir" and "dir/T.prd"; with fileChosen false, parFile becomes name + ".par".
void DeriveTransitionFileNames(TransitionFields& f, bool fileChosen) {
  const std::string base = DerivedFileBase(f.name, f.parFile, fileChosen);
  f.mteFile = base + ".mte";
  f.tirFile = base + ".tir";
  f.prdFile = base + ".prd";
}

CNewTransition::CNewTransition(const CPELKDoc& document, QWidget* parent)
    : QDialog(parent), m_document(document), m_polyads(document.m_polyads) {
  const PolyadList& polyads = m_polyads;
  const TransitionList& transitions = document.m_transitions;
  m_fields.dipoleOrder = 1;
  m_fields.intensityUnits = 1;
  m_fields.useObservedFile = false;
  m_fields.divideBy2 = 1;
  bool found = false;
  // Pairs are tried with the upper index running from the lower one up. With two polyads the order
  // is (0,0), (0,1), (1,1), and the first pair without a transition supplies the name.
  for (size_t l = 0; l < polyads.size() && !found; ++l) {
    for (size_t u = l; u < polyads.size() && !found; ++u) {
      const int lower = polyads[l]->m_nNumber, upper = polyads[u]->m_nNumber;
      bool exists = false;
      // Existing transitions are matched by polyad number (m_nNumber), not by list position.
      for (const auto& t : transitions)
        if (t->m_nLower == lower && t->m_nUpper == upper) exists = true;
      // lower and upper are written for every pair tried, so when every pair already has a
      // transition they hold the numbers of the last pair.
      m_fields.lower = lower;
      m_fields.upper = upper;
      if (!exists) {
        m_fields.name = polyads[l]->m_strName + "_" + polyads[u]->m_strName;
        found = true;
      }
    }
  }
  // When no pair is free, or there are no polyads, the placeholder name stays.
  if (!found) m_fields.name = "Think a little!";
  // parFile starts as the bare name without ".par". m_bFileChosen is false, so ParameterFile
  // proposes a name instead until a file is chosen.
  m_fields.parFile = m_fields.name;
  Build();
}

CNewTransition::CNewTransition(const CPELKDoc& document, CTransition& transition, QWidget* parent)
    : QDialog(parent), m_document(document), m_polyads(document.m_polyads), m_pTransition(&transition) {
  // m_pTransition must stay valid while the dialog lives; ProposedBase and FieldsRefusal read it.
  m_fields = FieldsOf(transition);
  m_bNew = false;
  m_bFileChosen = ParameterFileChosen(transition.m_strName, transition.m_strParFile);
  Build();
}

void CNewTransition::Build() {
  setWindowTitle(m_bNew ? "Add New Transition" : "Update Transition Properties");
  name_ = new QLineEdit(QString::fromStdString(m_fields.name), this);
  name_->setObjectName("name");
  order_ = new QLineEdit(this);
  order_->setObjectName("order");
  PutInt(order_, m_fields.dipoleOrder);
  units_ = new QComboBox(this);
  units_->setObjectName("units");
  units_->addItems({"cm-1/(mol cm-2) (~1E-19)", "cm-2/atm (~ 1)"});
  // The stored index selects between the two items in the order added: 0 is the mol cm-2 unit, 1
  // is cm-2/atm.
  units_->setCurrentIndex(m_fields.intensityUnits);
  useObserved_ = new QCheckBox("Use file including assignments, positions/intensities", this);
  useObserved_->setObjectName("useObserved");
  useObserved_->setChecked(m_fields.useObservedFile);
  lower_ = new QComboBox(this);
  lower_->setObjectName("lower");
  upper_ = new QComboBox(this);
  upper_->setObjectName("upper");
  for (const auto& polyad : m_polyads) {
    const QString item = QString::fromStdString(PolyadListEntry(*polyad));
    lower_->addItem(item);
    upper_->addItem(item);
  }
  // A stored value at or past the end of the list gives -1, which means no selection.
  upper_->setCurrentIndex(m_fields.upper < upper_->count() ? m_fields.upper : -1);
  lower_->setCurrentIndex(m_fields.lower < lower_->count() ? m_fields.lower : -1);
  // The pair can be changed only in new mode.
  lower_->setEnabled(m_bNew);
  upper_->setEnabled(m_bNew);
  divideBy2_ = new QCheckBox("Divide by 2 observed intensity for unresolved degenerate  A1+A2", this);
  divideBy2_->setObjectName("divideBy2");
  divideBy2_->setChecked(m_fields.divideBy2 != 0);
  // The box cannot be changed, so OnOK stores back its starting state as 1 or 0.
  divideBy2_->setEnabled(false);
  observedButton_ = new QPushButton("File (*.exp)", this);
  observedButton_->setObjectName("observedFile");
  auto* changeFiles = new QPushButton("Change File Names", this);
  changeFiles->setObjectName("changeFileNames");
  // Without auto-default these buttons cannot become the default button on focus, so Enter in a
  // field goes to OK.
  for (QPushButton* b : {observedButton_, changeFiles}) b->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow("Transition Name", name_);
  form->addRow("Lower Polyad", lower_);
  form->addRow("Upper Polyad", upper_);
  form->addRow("Order of Dipole Moment expansion", order_);
  form->addRow("Intensity Units", units_);
  // The observed-data group is added to the outer layout below the form, not into the form itself.
  auto* observed = new QGroupBox("File(s) of observed data for the fit of positions or intensities", this);
  auto* observedLayout = new QVBoxLayout(observed);
  auto* observedRow = new QHBoxLayout;
  observedRow->addWidget(useObserved_);
  observedRow->addWidget(observedButton_);
  observedLayout->addLayout(observedRow);
  expFile_ = NewChosenFileLabel(this, "observedFileName");
  observedLayout->addWidget(expFile_);
  observedLayout->addWidget(divideBy2_);
  parFile_ = NewChosenFileLabel(this, "parameterFileName");
  form->addRow("Parameter file", parFile_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->addButton(changeFiles, QDialogButtonBox::ActionRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNewTransition::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(changeFiles, &QPushButton::clicked, this, &CNewTransition::OnChangeFileNames);
  connect(observedButton_, &QPushButton::clicked, this, &CNewTransition::OnObservedFile);
  // Ticking the box enables the file button directly; the setEnabled call after the layout sets
  // the button's starting state.
  connect(useObserved_, &QCheckBox::toggled, observedButton_, &QWidget::setEnabled);
  connect(name_, &QLineEdit::textChanged, this, [this] { ShowFiles(); });
  // activated fires only on user picks, not on the setCurrentIndex calls above, so the name set by
  // the constructor survives construction.
  connect(lower_, &QComboBox::activated, this, [this] { OnPolyadSelection(); });
  connect(upper_, &QComboBox::activated, this, [this] { OnPolyadSelection(); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(observed);
  layout->addWidget(buttons);
  observedButton_->setEnabled(useObserved_->isChecked());
  ShowFiles();
  FinishDialog(this, kHelpNewTransition);
}

std::string CNewTransition::ProposedBase() const {
  // Passes false for a transition, the edited transition or null, and the document's lists and
  // project path.
  return ProposedFileBase(false, name_->text().toStdString(), m_pTransition, m_document.m_polyads,
                          m_document.m_transitions, m_document.m_strProjectPath);
}

std::string CNewTransition::ParameterFile() const { return m_bFileChosen ? m_fields.parFile : ProposedBase() + ".par"; }

void CNewTransition::ShowFiles() {
  ShowChosenFile(parFile_, ParameterFile());
  ShowChosenFile(expFile_, m_fields.expFile);
}

void CNewTransition::OnPolyadSelection() {
  const int lower = lower_->currentIndex(), upper = upper_->currentIndex();
  // The selection is ignored until both combos hold a valid position. For example, positions 0 and
  // 2 with three polyads give "<name of 0>_<name of 2>".
  if (lower < 0 || upper < 0 || lower >= static_cast<int>(m_polyads.size()) ||
      upper >= static_cast<int>(m_polyads.size()))
    return;
  // Setting the text fires textChanged, which re-proposes the parameter file unless one was
  // chosen.
  name_->setText(QString::fromStdString(m_polyads[static_cast<size_t>(lower)]->m_strName + "_" +
                                        m_polyads[static_cast<size_t>(upper)]->m_strName));
}

void CNewTransition::OnOK() {
  std::string name;
  int order = 0;
  // The name and the order are taken in turn, and the first failure returns before m_fields
  // changes; the order is bounded by 0 and kLargestDipoleOrder.
  if (!TakeText(name_, name, 255) || !TakeInt(order_, order, 0, kLargestDipoleOrder)) return;
  m_fields.name = name;
  m_fields.dipoleOrder = order;
  m_fields.intensityUnits = units_->currentIndex();
  m_fields.useObservedFile = useObserved_->isChecked();
  // lower and upper become combo positions, -1 when nothing is selected.
  m_fields.lower = lower_->currentIndex();
  m_fields.upper = upper_->currentIndex();
  m_fields.divideBy2 = divideBy2_->isChecked() ? 1 : 0;
  // A refusal keeps the dialog open with what the user typed.
  if (m_bNew) {
    // Only new mode checks the pair, because update mode cannot change it. Focus is left where it
    // was.
    if (const std::string refusal =
            TransitionRefusal(m_polyads, m_document.m_transitions, m_fields.lower, m_fields.upper);
        !refusal.empty()) {
      ShowText(refusal, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  // The name gives the files unless the parameter file is chosen.
  m_fields.parFile = ParameterFile();
  // Passing true takes the base from the parFile settled just above, even a proposed one:
  // "dir/A_B.par" gives "dir/A_B".
  DeriveTransitionFileNames(m_fields, true);
  // Unlike the pair check, a refusal here puts the focus back on the name.
  if (const std::string refusal = FieldsRefusal(m_document, m_fields, m_pTransition); !refusal.empty()) {
    ShowText(refusal, MB_OK | MB_ICONEXCLAMATION);
    name_->setFocus();
    return;
  }
  accept();
}

void CNewTransition::OnChangeFileNames() {
  // A chosen file sets m_bFileChosen, and after that name or polyad changes no longer alter the
  // parameter file.
  ChooseParameterFile(this, "Dipole Moment Parameters Files (*.par)|*.par||", ProposedBase(), m_fields.parFile,
                      m_bFileChosen);
  ShowFiles();
}

void CNewTransition::OnObservedFile() {
  // Cancelling keeps the previous experiment file; the labels are refreshed either way.
  ChooseObservedFile(this, "Experiment Files (*.exp)|*.exp||", "exp", m_fields.expFile);
  ShowFiles();
}
