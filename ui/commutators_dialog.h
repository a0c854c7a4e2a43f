// "Commutator calculation" (Tools > Commutators): the three parameter files
// whose operators are commuted and expanded, beside their buttons, and the
// output file asked for on OK. The calculation is the command's own
// (operators/commutators_command.h).
#pragma once

#include <QDialog>
#include <array>

#include "operators/commutators_command.h"

class QLabel;

class CommutatorsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CommutatorsDialog(QWidget* parent = nullptr);

  void OnOK();
  CCommutators m_command;

 private:
  void ShowFileNames();
  std::string ChooseOperand(const std::string& current);
  std::string ChooseOutput(const std::string& current);

  std::array<QLabel*, 3> names_{};
};
