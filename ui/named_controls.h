// Dialog controls created with the object names that tests and the help
// pages find them by.
#pragma once

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;

QLineEdit* NamedLineEdit(QWidget* parent, const char* name);
QComboBox* NamedComboBox(QWidget* parent, const char* name, const std::vector<std::string>& items = {});
