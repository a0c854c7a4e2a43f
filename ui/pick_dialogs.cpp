/*
 * Builds the polyad and transition pickers. Both lists share BuildPicker, which preselects the
 * last entry. The chosen index is written to m_nSelected only on OK.
 */
#include "ui/pick_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "ui/dialog_setup.h"
#include "ui/help.h"

namespace {

QComboBox* BuildPicker(QDialog* dialog, const char* label, const QStringList& items, bool enabled, int& selected,
                       const char* helpPage) {
  auto* list = new QComboBox(dialog);
  list->setObjectName("list");
  list->addItems(items);
  // With an empty list this is index -1, and OK then stores -1.
  list->setCurrentIndex(items.size() - 1);
  list->setEnabled(enabled);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  // selected refers to the dialog's own m_nSelected, which lives as long as the dialog does.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, list, &selected] {
    selected = list->currentIndex();
    dialog->accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  auto* form = new QFormLayout;
  form->addRow(label, list);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);
  FinishDialog(dialog, helpPage);
  return list;
}

}  // namespace

CDeletePolyad::CDeletePolyad(const PolyadList& polyads, bool deleteMode, bool enableList, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(deleteMode ? "Delete Polyad" : "Update Polyad");
  QStringList items;
  for (const auto& polyad : polyads) items << QString::fromStdString(PolyadListEntry(*polyad));
  // The list's enabled state comes from enableList, not from deleteMode.
  list_ = BuildPicker(this, "Polyad", items, enableList, m_nSelected, kHelpDeletePolyad);
}

CDeleteTransition::CDeleteTransition(const TransitionList& transitions, bool deleteMode, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(deleteMode ? "Delete Transition" : "Update Transition");
  QStringList items;
  for (const auto& t : transitions) items << QString::fromStdString(TransitionListEntry(*t));
  // The transition list is always enabled, whatever the mode.
  list_ = BuildPicker(this, "Transition", items, true, m_nSelected, kHelpDeleteTransition);
}
