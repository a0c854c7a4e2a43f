/*
 * Builds the Binary To ASCII window and the file choosers of the desktop command. The window shows
 * and edits the listing's J range. WriteToFile overrides CDialogF's and takes the range back into
 * the listing before writing. The choosers return false when the user cancels, or, for the output,
 * when OutputPathAllowed refuses the path.
 */
#include "ui/binary_to_ascii_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/data_exchange.h"
#include "ui/dialog_setup.h"
#include "ui/file_dialogs.h"
#include "ui/help.h"

BinaryToAsciiDialog::BinaryToAsciiDialog(CBinaryToASCII& listing, QWidget* parent)
    : CDialogF("Output Files (*.out)||", "out", parent), m_listing(listing) {
  setWindowTitle("Binary To ASCII");
  jMin_ = new QLineEdit(this);
  jMin_->setObjectName("jUpMin");
  jMax_ = new QLineEdit(this);
  jMax_->setObjectName("jUpMax");
  PutInt(jMin_, listing.m_nJUpMin);
  PutInt(jMax_, listing.m_nJUpMax);
  auto* file = new QLabel(QString::fromStdString(listing.FileText()), this);
  file->setObjectName("file");
  QPushButton* saveAs = SaveAsButton();
  saveAs->setText("Save &As");
  QPushButton* save = SaveButton();
  save->setText("&Save(OK)");
  // Save is the default button, so Enter writes. Cancel is kept from becoming the default.
  save->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("JUpMin:", this), 0, 0);
  layout->addWidget(jMin_, 0, 1);
  layout->addWidget(new QLabel("JUpMax:", this), 0, 2);
  layout->addWidget(jMax_, 0, 3);
  layout->addWidget(file, 1, 0, 1, 4);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(saveAs);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  // The buttons form a column to the right of both rows.
  layout->addLayout(buttons, 0, 4, 2, 1);
  FinishDialog(this, kHelpBinaryToAscii);
}

bool BinaryToAsciiDialog::TakeFields() {
  int jMin = 0, jMax = 0;
  // Both values are parsed before either is stored, so a bad field leaves the listing's range as
  // it was.
  if (!TakeInt(jMin_, jMin) || !TakeInt(jMax_, jMax)) return false;
  m_listing.m_nJUpMin = jMin;
  m_listing.m_nJUpMax = jMax;
  return true;
}

int BinaryToAsciiDialog::WriteToFile(const std::string& path) {
  if (!TakeFields()) return 0;
  return m_listing.WriteToFile(path);
}

bool QtBinaryToTextUi::ChooseInputFile(std::string& path) {
  FileRequest request;
  request.filter =
      "Matrix Elements (*.mte) |*.mte| Eigen Vectors (*.egn) |*.egn| Transition IR (*.tir) |*.tir| Tables "
      "(*.tbl)|*.tbl| All Files (*.*) |*.*||";
  request.defaultExtension = "mte";
  request.mustExist = true;
  path = ChooseFile(parent_, request);
  return !path.empty();
}

bool QtBinaryToTextUi::ChooseOutputFile(std::string& path) {
  FileRequest request;
  request.save = true;
  request.filter = "Output Files (*.out)||";
  request.defaultExtension = "out";
  path = ChooseFile(parent_, request);
  return !path.empty() && OutputPathAllowed(parent_, path);
}

// The dialog runs modally on the stack. Any range it took stays in the listing after it closes.
void QtBinaryToTextUi::RunMatrElmDialog(CBinaryToASCII& listing) { BinaryToAsciiDialog(listing, parent_).exec(); }
