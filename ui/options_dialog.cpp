/*
 * Edits a project's calculation options. The constructor puts the given values into combo boxes,
 * line edits and a checkbox, grouped into prediction, intensity and expert panels. OK calls
 * TakeFields, which reads every control into a copy of m_values. The copy replaces m_values only
 * after every check has passed. A failed check therefore leaves m_values unchanged and the dialog
 * open.
 */
#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

#include "platform/cores.h"
#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/help.h"
#include "ui/named_controls.h"

COptions::COptions(const OptionValues& values, QWidget* parent) : QDialog(parent), m_values(values) {
  setWindowTitle("Options");
  // Builds a combo owned by the dialog, with its object name, its items in order and the stored
  // index selected.
  auto combo = [this](const char* name, const QStringList& items, int index) {
    auto* c = new QComboBox(this);
    c->setObjectName(name);
    c->addItems(items);
    c->setCurrentIndex(index);
    return c;
  };
  // A stored value is simply a position in its item list, so the item order fixes what each number
  // means: format 1 is HITRAN, diagProgram 2 is "WITHOUT (ON DISK)".
  units_ = combo("units", {"cm-1/(mol cm-2) (~1E-19)", "cm-2/atm (~ 1)"}, values.intensityUnits);
  format_ = combo("format", {"PELK", "HITRAN", "GEISA"}, values.format);
  diagProgram_ = combo("diagProgram", {"ZELTO", "MKL", "WITHOUT (ON DISK)", "OLDx32"}, values.diagProgram);
  temperature_ = NamedLineEdit(this, "temperature");
  partitionFunction_ = NamedLineEdit(this, "partitionFunction");
  minIntensity_ = NamedLineEdit(this, "minIntensity");
  principalComponents_ = NamedLineEdit(this, "principalComponents");
  kernels_ = NamedLineEdit(this, "kernels");
  jMinFunction_ = NamedLineEdit(this, "jMinFunction");
  maxRotDegree_ = NamedLineEdit(this, "maxRotDegree");
  fieldLength_ = NamedLineEdit(this, "fieldLength");
  useBeta_ = new QCheckBox("Use beta coefficient (Default Yes)", this);
  useBeta_->setObjectName("useBeta");
  // Any nonzero useBeta ticks the box; TakeFields stores it back as 1 or 0.
  useBeta_->setChecked(values.useBeta != 0);
  PutDouble(temperature_, values.temperature);
  PutDouble(partitionFunction_, values.partitionFunction);
  PutDouble(minIntensity_, values.minIntensity);
  PutInt(principalComponents_, values.principalComponents);
  PutInt(kernels_, values.ompKernels);
  PutInt(jMinFunction_, values.jMinFunction);
  PutInt(maxRotDegree_, values.maxRotDegree);
  PutInt(fieldLength_, values.operatorFieldLength);

  auto* prediction = new QGroupBox("Prediction Options", this);
  auto* predictionForm = new QFormLayout(prediction);
  predictionForm->addRow("Intensity Units", units_);
  predictionForm->addRow("Minimum Intensity", minIntensity_);
  predictionForm->addRow("Format", format_);
  auto* intensity = new QGroupBox("Parameters for Intensity Calculations", this);
  auto* intensityForm = new QFormLayout(intensity);
  intensityForm->addRow("Temperature (K)", temperature_);
  intensityForm->addRow("Partition Function", partitionFunction_);
  auto* expert = new QGroupBox("Expert user", this);
  auto* expertForm = new QFormLayout(expert);
  expertForm->addRow("# Principal EigVec Components (3)", principalComponents_);
  expertForm->addRow("# of kernel(OMP) (Default: every core)", kernels_);
  expertForm->addRow("J MIN FUNCTION(Default 0)", jMinFunction_);
  expertForm->addRow("Max Rotational Hamiltonian degree(Default -1)", maxRotDegree_);
  expertForm->addRow("Length of field #operators(Default 6)", fieldLength_);
  expertForm->addRow("Diagonalisation Program", diagProgram_);
  expertForm->addRow(useBeta_);

  auto* left = new QVBoxLayout;
  left->addWidget(prediction);
  left->addWidget(intensity);
  // The stretch keeps the two left groups at the top when the expert column is taller.
  left->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addWidget(expert);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &COptions::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);
  FinishDialog(this, kHelpOptions);
}

bool COptions::TakeFields() {
  // Starting from m_values keeps any option that has no control here.
  OptionValues v = m_values;
  v.intensityUnits = units_->currentIndex();
  v.format = format_->currentIndex();
  v.diagProgram = diagProgram_->currentIndex();
  // In the checks below, the first failing field stops TakeFields. The kernel count's upper bound
  // comes from DefaultCalculationThreads(), and maxRotDegree's lower bound of -1 admits the
  // default its label names.
  v.useBeta = useBeta_->isChecked() ? 1 : 0;
  // The intensities divide by the partition function and the temperature:
  // both must be above 0.
  if (!TakeDoubleAbove(temperature_, v.temperature, 0.0, 1e12) ||
      !TakeDoubleAbove(partitionFunction_, v.partitionFunction, 0.0, 1e12) ||
      !TakeDouble(minIntensity_, v.minIntensity, 0.0, 1e12) ||
      !TakeInt(principalComponents_, v.principalComponents, 0, std::numeric_limits<int>::max()) ||
      !TakeInt(kernels_, v.ompKernels, 1, DefaultCalculationThreads()) ||
      !TakeInt(jMinFunction_, v.jMinFunction, 0, 255) || !TakeInt(maxRotDegree_, v.maxRotDegree, -1, 255) ||
      !TakeInt(fieldLength_, v.operatorFieldLength, 4, 9))
    return false;
  // m_values is assigned only here, after every field has passed.
  m_values = v;
  return true;
}

void COptions::OnOK() {
  // Accepting only when TakeFields succeeds keeps the dialog open after a validation message.
  if (TakeFields()) accept();
}
