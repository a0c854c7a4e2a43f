/*
 * Edits a vibrational pattern: a point group, a polyad window (minimum and maximum wavenumber,
 * separation criterion) and three '|'-separated lists (fundamental wavenumbers, irreps of the
 * modes, nuclear spin weights). The members start from the group table and pattern when both are
 * loaded and defined, else from the saved model settings. PutFields shows the members in the
 * controls; TakeFields checks the controls and copies them back. OK and View Polyads pass the
 * members to SetUpVibrationalPattern, which fills the shared group table, pattern and weights.
 * WriteToFile and ReadFromFile keep the same fields as one line of a .mod file.
 */
#include "ui/model_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "arith/group_table.h"
#include "calc/matr_elm_builder.h"
#include "operators/set_up_vibrational_pattern.h"
#include "operators/vibrational_pattern.h"
#include "platform/archive.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/help.h"
#include "ui/model_view_dialog.h"
#include "ui/named_controls.h"
#include "ui/pelk_app.h"

namespace {

constexpr const char* kModelFilter = "Model Files (*.mod)|*.mod||";
// The longest text TakeFields accepts for each of the three list fields.
constexpr int kMaxListLength = 255;

// Joins the first `count` values (fewer when the vector is shorter) with '|'; for example {1, 3,
// 5} with count 2 and "%d" gives "1|3", and a count of 0 gives an empty string.
template <typename T>
std::string JoinList(const std::vector<T>& values, size_t count, const char* format) {
  std::string list;
  for (size_t i = 0; i < count && i < values.size(); ++i) {
    if (i > 0) list += '|';
    list += FormatString(format, values[i]);
  }
  return list;
}

}  // namespace

CModel::CModel(QWidget* parent, GROUP_TABLE& table, CVibrationalPattern& pattern, std::vector<std::int32_t>& weights,
               bool readOnly)
    : CDialogF(kModelFilter, "mod", parent),
      m_groupTable(table),
      m_pattern(pattern),
      m_nuclearWeights(weights),
      m_bReadOnly(readOnly) {
  // Both flags must be exactly 1; any other state falls back to the last saved settings.
  if (table.Loaded == 1 && pattern.m_bDefined == 1) {
    // strnlen bounds the copy by the array size, so a Name that fills its array without a
    // terminator is still read safely.
    m_strGroup = std::string(table.Name, strnlen(table.Name, sizeof table.Name));
    m_dMinWaveNumber = pattern.m_dMinWavenumber;
    m_dMaxWaveNumber = pattern.m_dMaxWavenumber;
    m_dSeparation = pattern.m_dSeparation;
    // Without padding, so that a file written from these lists reads back.
    m_strFrequencies = JoinList(pattern.m_pWavenumbers, static_cast<size_t>(pattern.m_nModes), "%.3f");
    m_strRepresentations = JoinList(pattern.m_pIrreps, static_cast<size_t>(pattern.m_nModes), "%d");
    // One weight per representation of the group; a negative NumberRepr is treated as no weights.
    m_strNuclearWeights = JoinList(weights, static_cast<size_t>(std::max(table.NumberRepr, 0)), "%d");
  } else {
    m_strGroup = CPELKApp::GetModelSetting(0);
    const std::string window = CPELKApp::GetModelSetting(1);
    // The window setting must yield all three numbers. For "0 5000", sscanf returns 2, and all
    // three values are reset to 0 so that no partly read window is kept.
    if (window.empty() ||
        std::sscanf(window.c_str(), "%lf%lf%lf", &m_dMinWaveNumber, &m_dMaxWaveNumber, &m_dSeparation) < 3) {
      m_dMinWaveNumber = m_dMaxWaveNumber = m_dSeparation = 0.0;
    }
    m_strFrequencies = CPELKApp::GetModelSetting(2);
    m_strRepresentations = CPELKApp::GetModelSetting(3);
    m_strNuclearWeights = CPELKApp::GetModelSetting(4);
  }

  setWindowTitle("Setup Vibrational Pattern");
  group_ = new QComboBox(this);
  group_->setObjectName("group");
  for (const char* name : kPatternGroups) group_->addItem(name);
  minimum_ = NamedLineEdit(this, "minWavenumber");
  maximum_ = NamedLineEdit(this, "maxWavenumber");
  separation_ = NamedLineEdit(this, "separation");
  frequencies_ = NamedLineEdit(this, "frequencies");
  representations_ = NamedLineEdit(this, "representations");
  weights_ = NamedLineEdit(this, "nuclearWeights");
  // The minimum cannot be edited. TakeFields still reads it back, so it keeps whatever PutFields
  // wrote.
  minimum_->setEnabled(false);

  auto* structure = new QGroupBox("Polyad Structure (arbitrary units)", this);
  auto* structureForm = new QFormLayout(structure);
  auto* minimumLabel = new QLabel("Minimum WaveNumber", structure);
  minimumLabel->setEnabled(false);
  structureForm->addRow(minimumLabel, minimum_);
  structureForm->addRow("Maximum WaveNumber", maximum_);
  structureForm->addRow("Polyad Separation Criterion", separation_);

  auto* form = new QFormLayout;
  form->addRow("Point Group ", group_);
  form->addRow(new QLabel("List of Typical Fundamental WaveNumbers ( 'e1|e2|...|en')", this));
  form->addRow(frequencies_);
  form->addRow(new QLabel("List of IrRep of Vibrational Modes ('A1|E|...|F2'='1|3|...|5')", this));
  form->addRow(representations_);
  form->addRow(new QLabel("Nuclear Spin Statistical Weights (CH3D, C3v  '4|4|4')", this));
  form->addRow(weights_);

  QPushButton* newButton = NewButton();
  QPushButton* openButton = OpenButton();
  QPushButton* saveButton = SaveButton();
  QPushButton* saveAsButton = SaveAsButton();
  // Enter sets the pattern up, as the default button says; saving the file
  // is asked for by its own buttons.
  auto* ok = new QPushButton("&OK (Set)", this);
  ok->setObjectName("ok");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel");
  cancel->setAutoDefault(false);
  auto* view = new QPushButton("&View  Polyads", this);
  view->setObjectName("viewPolyads");
  view->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &CModel::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(view, &QPushButton::clicked, this, &CModel::OnViewPolyads);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {ok, cancel, view}) buttons->addWidget(b);
  buttons->addStretch();
  for (QPushButton* b : {newButton, openButton, saveButton, saveAsButton}) buttons->addWidget(b);

  auto* left = new QVBoxLayout;
  left->addLayout(form);
  left->addWidget(structure);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);

  // Only Cancel and View Polyads stay usable. Cancel becomes the default, so Enter closes the box
  // instead of setting anything.
  if (m_bReadOnly) {
    for (QWidget* w : std::initializer_list<QWidget*>{frequencies_, representations_, weights_, separation_, maximum_,
                                                      group_, saveAsButton, saveButton, openButton, newButton, ok})
      w->setEnabled(false);
    ok->setDefault(false);
    cancel->setDefault(true);
  }
  FinishDialog(this, kHelpPatternDialog);
  // The controls exist only now, so the members chosen above are shown last.
  PutFields();
}

void CModel::PutFields() {
  SelectByPrefix(group_, m_strGroup);
  // A group outside the list (the diatomic pseudo-group "A1g" of an older
  // project or pattern file) is shown as it stands.
  if (group_->currentIndex() < 0 && !m_strGroup.empty()) {
    group_->addItem(QString::fromStdString(m_strGroup));
    group_->setCurrentIndex(group_->count() - 1);
  }
  PutDouble(minimum_, m_dMinWaveNumber);
  PutDouble(maximum_, m_dMaxWaveNumber);
  PutDouble(separation_, m_dSeparation);
  PutText(frequencies_, m_strFrequencies);
  PutText(representations_, m_strRepresentations);
  PutText(weights_, m_strNuclearWeights);
}

// Reads every control into locals and commits them to the members only after all checks pass; one
// invalid field leaves every member unchanged. The three numbers must lie between 0 and 1e9.
bool CModel::TakeFields() {
  std::string groupName;
  double minimum = m_dMinWaveNumber, maximum = m_dMaxWaveNumber, separation = m_dSeparation;
  std::string representations, frequencies, weights;
  if (!TakeGroup(group_, groupName)) return false;
  // Longer group names are cut to their first four characters.
  if (groupName.size() > 4) groupName.resize(4);
  if (!TakeText(representations_, representations, kMaxListLength) ||
      !TakeText(frequencies_, frequencies, kMaxListLength) || !TakeDouble(minimum_, minimum, 0.0, 1e9) ||
      !TakeDouble(maximum_, maximum, 0.0, 1e9) || !TakeDouble(separation_, separation, 0.0, 1e9) ||
      !TakeText(weights_, weights, kMaxListLength))
    return false;
  m_strGroup = groupName;
  m_dMinWaveNumber = minimum;
  m_dMaxWaveNumber = maximum;
  m_dSeparation = separation;
  m_strRepresentations = representations;
  m_strFrequencies = frequencies;
  m_strNuclearWeights = weights;
  return true;
}

// The && stops at invalid fields, so the table and pattern are untouched then; success needs a
// result of exactly 1.
bool CModel::SetUpPattern() {
  return TakeFields() && SetUpVibrationalPattern(m_groupTable, m_pattern, m_nuclearWeights, m_dMinWaveNumber,
                                                 m_dMaxWaveNumber, m_dSeparation, m_strGroup, m_strFrequencies,
                                                 m_strRepresentations, m_strNuclearWeights) == 1;
}

void CModel::OnOK() {
  if (!SetUpPattern()) return;
  // A group whose matrix elements cannot be built is said now, not at the
  // first Build.
  CheckRotationalMatrixElements(m_groupTable);
  CModelView view(m_pattern, false, -1, this);
  // Rejecting the polyad view undoes the setup: the pattern is marked undefined and a loaded table
  // is freed. The dialog stays open.
  if (view.exec() != QDialog::Accepted) {
    m_pattern.m_bDefined = 0;
    if (m_groupTable.Loaded == 1) FreeGroupTable(m_groupTable);
    return;
  }
  accept();
}

void CModel::OnViewPolyads() {
  if (m_bReadOnly) {
    // A read-only dialog shows a copy, so the project's pattern stays as it is.
    CVibrationalPattern copy = m_pattern;
    CModelView(copy, true, -1, this).exec();
    return;
  }
  // Viewing also sets the pattern up from the fields; with an invalid field nothing is shown.
  if (!SetUpPattern()) return;
  CModelView(m_pattern, true, -1, this).exec();
}

// Returns 1 when the fields are valid and the file is written, and 0 otherwise, with a message
// when writing fails.
int CModel::WriteToFile(const std::string& path) {
  if (!TakeFields()) return 0;
  const std::string line =
      FormatString("%s %lf %lf %lf %s %s %s", m_strGroup.c_str(), m_dMinWaveNumber, m_dMaxWaveNumber, m_dSeparation,
                   m_strFrequencies.c_str(), m_strRepresentations.c_str(), m_strNuclearWeights.c_str());
  if (!WriteFileAtomically(path, line)) {
    ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
    return 0;
  }
  // The profile remembers the path only after a successful write.
  AppProfile().WriteString("Model", "Model File", path);
  return 1;
}

int CModel::ReadFromFile(const std::string& path) {
  ModelFileLine fields;
  // A file that cannot be read leaves the members and the controls as they were.
  if (!ReadPatternFile(path, fields)) return 0;
  m_strGroup = fields.group;
  m_dMinWaveNumber = fields.minWavenumber;
  m_dMaxWaveNumber = fields.maxWavenumber;
  m_dSeparation = fields.separation;
  m_strFrequencies = fields.wavenumbers;
  m_strRepresentations = fields.irreps;
  m_strNuclearWeights = fields.weights;
  PutFields();
  AppProfile().WriteString("Model", "Model File", path);
  return 1;
}

// Clears the members and the path and shows the empty fields; this always succeeds.
int CModel::NewFile(std::string& path) {
  m_strGroup.clear();
  m_strFrequencies.clear();
  m_strRepresentations.clear();
  m_strNuclearWeights.clear();
  m_dMinWaveNumber = m_dMaxWaveNumber = m_dSeparation = 0.0;
  path.clear();
  PutFields();
  return 1;
}
