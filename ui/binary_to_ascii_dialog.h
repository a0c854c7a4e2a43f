// Tools > Rewrite binary in ASCII: the file dialogs of the command and the
// window "Binary To ASCII" of a matrix-element file's listing (the J range
// of the blocks; "&Save(OK)" and "Save &As" write the listing and leave the
// window open).
#pragma once

#include "calc/binary_to_text.h"
#include "ui/dialog_f.h"

class QLineEdit;

class BinaryToAsciiDialog : public CDialogF {
  Q_OBJECT

 public:
  BinaryToAsciiDialog(CBinaryToASCII& listing, QWidget* parent);
  // Takes the J range (integers, no range).
  bool TakeFields() override;
  // Takes the J range and writes the listing.
  int WriteToFile(const std::string& path) override;

 private:
  CBinaryToASCII& m_listing;
  QLineEdit* jMin_;
  QLineEdit* jMax_;
};

// The command's user interface in the desktop program.
class QtBinaryToTextUi : public BinaryToTextUi {
 public:
  explicit QtBinaryToTextUi(QWidget* parent) : parent_(parent) {}
  bool ChooseInputFile(std::string& path) override;
  bool ChooseOutputFile(std::string& path) override;
  void RunMatrElmDialog(CBinaryToASCII& dialog) override;

 private:
  QWidget* parent_;
};
