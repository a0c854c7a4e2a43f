/*
 * Shows and edits the parameter-file builder m_builder. The constructor copies the builder's
 * fields into the widgets. OK takes them back through TakeFields and hands the builder two
 * choosers, one for the model file and one for the output file. The dialog closes only when the
 * builder reports the file written. Browsing for a model also goes through the builder, and after
 * either call the read-only model box is refreshed from the builder.
 */
#include "ui/build_parameters_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"

BuildParametersDialog::BuildParametersDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Build a parameter file");
  model_ = new QPlainTextEdit(QString::fromStdString(m_builder.m_strModelFile), this);
  model_->setObjectName("modelFile");
  model_->setReadOnly(true);
  model_->setMaximumHeight(48);
  auto* browse = new QPushButton("&Open Vibrational Pattern", this);
  browse->setObjectName("openPattern");
  browse->setAutoDefault(false);
  type_ = new QComboBox(this);
  type_->setObjectName("type");
  // Items come from FindParameterFileKind until it returns null, so the combo index equals the
  // kind index stored in m_nType.
  for (int i = 0; const ParameterFileKind* kind = FindParameterFileKind(i); ++i) type_->addItem(kind->listText);
  type_->setCurrentIndex(m_builder.m_nType);
  development_ = new QLineEdit(QString::fromStdString(m_builder.m_strDevelopment), this);
  development_->setObjectName("development");
  useDefault_ = new QCheckBox("Use default initial values", this);
  useDefault_->setObjectName("useDefault");
  useDefault_->setChecked(m_builder.m_bUseDefault != 0);
  freedom_ = new QLineEdit(this);
  freedom_->setObjectName("freedom");
  value_ = new QLineEdit(this);
  value_->setObjectName("value");
  PutInt(freedom_, m_builder.m_nFreedom);
  PutDouble(value_, m_builder.m_dValue);

  auto* defaults = new QGroupBox(this);
  auto* defaultsForm = new QFormLayout(defaults);
  defaultsForm->addRow(useDefault_);
  defaultsForm->addRow("Freedom:", freedom_);
  defaultsForm->addRow("Value:", value_);
  auto* form = new QFormLayout;
  form->addRow("Type", type_);
  form->addRow("Model", development_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("&SaveAs (OK)");
  // OK goes to OnOK instead of accept, so a failed take or an unwritten file keeps the dialog
  // open.
  connect(buttons, &QDialogButtonBox::accepted, this, &BuildParametersDialog::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, &BuildParametersDialog::OnBrowseModel);
  connect(useDefault_, &QCheckBox::toggled, this, &BuildParametersDialog::OnUseDefault);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(model_);
  layout->addWidget(browse);
  layout->addLayout(form);
  layout->addWidget(defaults);
  layout->addWidget(buttons);
  // The checkbox was set before its toggled signal was connected, so this call brings the two
  // fields' enabled state in line with it.
  OnUseDefault();
  FinishDialog(this, kHelpBuildParameters);
}

void BuildParametersDialog::OnUseDefault() {
  freedom_->setEnabled(useDefault_->isChecked());
  value_->setEnabled(useDefault_->isChecked());
}

bool BuildParametersDialog::TakeFields() {
  int freedom = 0;
  double value = 0.0;
  std::string development;
  // Freedom must lie in 0..kMaxBuilderFreedom. Freedom and value are parsed even while their
  // fields are disabled, and nothing is stored unless all three parse.
  if (!TakeInt(freedom_, freedom, 0, kMaxBuilderFreedom) || !TakeText(development_, development) ||
      !TakeDouble(value_, value))
    return false;
  m_builder.m_nFreedom = freedom;
  m_builder.m_nType = type_->currentIndex();
  m_builder.m_bUseDefault = useDefault_->isChecked() ? 1 : 0;
  m_builder.m_strDevelopment = development;
  m_builder.m_dValue = value;
  return true;
}

std::string BuildParametersDialog::ChooseModel() {
  FileRequest request;
  request.filter = kModelFileFilter;
  request.defaultExtension = kModelFileExtension;
  // The chooser starts at the current model file and accepts only an existing file.
  request.initialPath = m_builder.m_strModelFile;
  request.mustExist = true;
  return ChooseFile(this, request);
}

std::string BuildParametersDialog::ChooseOutput() {
  FileRequest request;
  request.save = true;
  request.filter = kBuiltParameterFileFilter;
  request.defaultExtension = kBuiltParameterFileExtension;
  std::string path = ChooseFile(this, request);
  // A refused file stops the build; OK asks again.
  return path.empty() || OutputPathAllowed(this, path) ? path : std::string();
}

void BuildParametersDialog::OnBrowseModel() {
  m_builder.OnBrowseModel([this] { return ChooseModel(); });
  // The builder decides whether the chosen path replaces m_strModelFile, and the box shows
  // whatever it holds afterwards.
  model_->setPlainText(QString::fromStdString(m_builder.m_strModelFile));
}

void BuildParametersDialog::OnOK() {
  if (!TakeFields()) return;
  const bool written = m_builder.OnOK([this] { return ChooseModel(); }, [this] { return ChooseOutput(); });
  // The box is refreshed even when nothing was written, since the builder may have asked for a
  // model through ChooseModel.
  model_->setPlainText(QString::fromStdString(m_builder.m_strModelFile));
  if (written) accept();
}
