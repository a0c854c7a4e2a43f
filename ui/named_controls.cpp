/*
 * Creates line edits and combo boxes with a given object name, owned by `parent`, with the combo
 * filled with `items` in order.
 */
#include "ui/named_controls.h"

#include <QComboBox>
#include <QLineEdit>

QLineEdit* NamedLineEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QComboBox* NamedComboBox(QWidget* parent, const char* name, const std::vector<std::string>& items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  for (const std::string& item : items) combo->addItem(QString::fromStdString(item));
  return combo;
}
