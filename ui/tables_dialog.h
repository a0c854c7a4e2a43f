// "Build a table": the point group and the parameters of one Build
// Particular command of the Tools menu (6G, 9G listing, Y, X or K).
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

class CTablesDialog : public QDialog {
  Q_OBJECT

 public:
  // `kind`: 1 6G, 2 9G, 3 Y, 4 X, 5 K (TableKind). The group is preselected
  // by `group` (any case).
  CTablesDialog(int kind, const std::string& group, QWidget* parent = nullptr);

  std::string m_strGroup;
  std::string m_strParams;
  int m_nKind;

 private:
  void OnOK();

  QComboBox* group_;
  QLineEdit* params_;
  QLabel* prompt_;
};

// The groups the dialog offers, in its sorted order.
inline constexpr const char* kTablesDialogGroups[] = {"A1g", "C2v", "C3v", "D3h", "Oh", "Td"};
