#include "ui/file_dialogs.h"

#include <QApplication>
#include <QChildEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QStringList>
#include <algorithm>
#include <filesystem>

#include "platform/messages.h"
#include "project/output_guard.h"
#include "project/pelk_doc.h"
#include "ui/child_frame.h"
#include "ui/main_frame.h"

namespace {

// The width of a chosen-file label, in characters of its font.
constexpr int kChosenFileChars = 48;

FileChooser& Replacement() {
  static FileChooser chooser;
  return chooser;
}

// The program's main window; null before it is made.
CMainFrame* MainFrame() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* frame = qobject_cast<CMainFrame*>(top)) return frame;
  return nullptr;
}

// The project window `widget` lies in, else the main window's active one.
CChildFrame* ProjectWindowOf(QWidget* widget) {
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (auto* child = qobject_cast<CChildFrame*>(w)) return child;
    if (auto* frame = qobject_cast<CMainFrame*>(w)) return frame->ActiveChild();
  }
  CMainFrame* frame = MainFrame();
  return frame != nullptr ? frame->ActiveChild() : nullptr;
}

// The folder of the project a dialog of `parent` works for.
std::string ProjectFolder(QWidget* parent) {
  if (CChildFrame* child = ProjectWindowOf(parent)) {
    const CPELKDoc& doc = child->Document();
    if (doc.m_bOpened && !doc.m_strProjectPath.empty())
      return std::filesystem::path(doc.m_strProjectPath).parent_path().string();
  }
  std::error_code error;
  return std::filesystem::current_path(error).string();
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

namespace {

// Shows `explanation` in the dialog, in a row of its own below its fields
// (Qt's own dialog, which lays itself out in a grid: a native one has no
// room for it).
void ExplainIn(QFileDialog& dialog, const std::string& explanation) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (grid == nullptr) return;
  auto* label = new QLabel(QString::fromStdString(explanation), &dialog);
  label->setObjectName(QStringLiteral("explanation"));
  label->setWordWrap(true);
  grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

// The dialog, or the tests' replacement of it; "" when cancelled. Qt's own
// question before replacing a file is never asked: ChooseFile asks it once
// the file has passed the guard.
std::string RunChooser(QWidget* parent, const FileRequest& request) {
  if (Replacement()) return Replacement()(request);
  QFileDialog dialog(parent, QString::fromStdString(request.title), QString::fromStdString(request.folder),
                     QtFilter(request.filter));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save || !request.mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  if (!request.initialPath.empty()) dialog.selectFile(QString::fromStdString(request.initialPath));
  if (!request.explanation.empty()) ExplainIn(dialog, request.explanation);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

// Whether there is a directory entry at `path` (a link that leads nowhere
// too): what writing there replaces.
bool EntryExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::string ChooseFile(QWidget* parent, const FileRequest& asked, bool* refused) {
  if (refused != nullptr) *refused = false;
  FileRequest request = asked;
  if (request.folder.empty()) request.folder = ProjectFolder(parent);
  for (;;) {
    const std::string path = RunChooser(parent, request);
    if (path.empty() || !request.save || !request.overwritePrompt) return path;
    // The guard first: a file that may not be written is never asked
    // about.
    const std::string refusal = request.refusal ? request.refusal(path) : OutputPathRefusal(parent, path);
    if (!refusal.empty()) {
      ShowText(refusal, MB_OK | MB_ICONHAND);
      if (refused != nullptr) *refused = true;
      return {};
    }
    if (!EntryExists(path) || ShowText(FormatString("%s already exists.\nDo you want to replace it?", path.c_str()),
                                       MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES)
      return path;
    request.initialPath = path;  // No: the chooser again, at that file
  }
}

std::vector<const CPELKDoc*> OpenProjects(QWidget* parent) {
  std::vector<const CPELKDoc*> documents;
  if (CChildFrame* child = ProjectWindowOf(parent)) documents.push_back(&child->Document());
  if (CMainFrame* frame = MainFrame())
    for (CChildFrame* child : frame->Children())
      if (std::find(documents.begin(), documents.end(), &child->Document()) == documents.end())
        documents.push_back(&child->Document());
  return documents;
}

std::string OutputPathRefusal(QWidget* parent, const std::string& path) {
  return OutputRefusal(OpenProjects(parent), path);
}

bool OutputPathAllowed(QWidget* parent, std::string& path) {
  const std::string refusal = OutputPathRefusal(parent, path);
  if (refusal.empty()) return true;
  ShowText(refusal, MB_OK | MB_ICONHAND);
  path.clear();
  return false;
}

void GuardPrintToFile(QPrintDialog* dialog) {
  // The dialog checks the file when its OK is pressed (a private slot of
  // Qt's); the guard goes before it. Without those parts, Qt's checks stay
  // and the printing itself is guarded (the render of the main frame).
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
  if (buttons == nullptr || file == nullptr || dialog->metaObject()->indexOfMethod("_q_checkFields()") < 0) return;
  if (!QObject::disconnect(buttons, &QDialogButtonBox::accepted, dialog, nullptr)) return;
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, file] {
    if (file->isEnabled() && !file->text().isEmpty()) {
      std::string path = file->text().toStdString();
      if (!OutputPathAllowed(dialog, path)) return;
    }
    QMetaObject::invokeMethod(dialog, "_q_checkFields");
  });
}

namespace {

// Guards the print dialogs made as children of the object it watches, as
// soon as they are complete.
class PrintDialogGuard : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildPolished)
      if (auto* dialog = qobject_cast<QPrintDialog*>(static_cast<QChildEvent*>(event)->child());
          dialog != nullptr && !dialog->property(kGuarded).toBool()) {
        dialog->setProperty(kGuarded, true);
        GuardPrintToFile(dialog);
      }
    return QObject::eventFilter(watched, event);
  }

 private:
  static constexpr const char* kGuarded = "pelkPrintToFileGuarded";
};

}  // namespace

void GuardPrintDialogsOf(QWidget* parent) { parent->installEventFilter(new PrintDialogGuard(parent)); }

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
