#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>

namespace {

// The width of a chosen-file label, in characters of its font.
constexpr int kChosenFileChars = 48;

FileChooser& Replacement() {
  static FileChooser chooser;
  return chooser;
}

}  // namespace

FileChooser SetFileChooser(FileChooser chooser) {
  std::swap(Replacement(), chooser);
  return chooser;
}

QString QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList lines;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patterns = parts[i + 1].trimmed();
    if (description.isEmpty()) break;
    if (patterns.isEmpty() || description.contains('(')) {
      lines << description;
    } else {
      lines << description + " (" + QString(patterns).replace(';', ' ') + ")";
    }
  }
  return lines.join(";;");
}

std::string ChooseFile(QWidget* parent, const FileRequest& request) {
  if (Replacement()) return Replacement()(request);
  QFileDialog dialog(parent, QString::fromStdString(request.title), QString(), QtFilter(request.filter));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save || !request.mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  if (!request.initialPath.empty()) dialog.selectFile(QString::fromStdString(request.initialPath));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

QLabel* NewChosenFileLabel(QWidget* parent, const char* objectName) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  label->setMinimumWidth(label->fontMetrics().averageCharWidth() * kChosenFileChars);
  ShowChosenFile(label, std::string());
  return label;
}

void ShowChosenFile(QLabel* label, const std::string& path) {
  const QString whole = QString::fromStdString(path);
  const int width = label->fontMetrics().averageCharWidth() * kChosenFileChars;
  label->setText(whole.isEmpty() ? QString("(none)") : label->fontMetrics().elidedText(whole, Qt::ElideMiddle, width));
  label->setToolTip(whole);
}
