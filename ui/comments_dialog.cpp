/*
 * Edits the project comments, held by reference. The text is shown with LF line breaks and written
 * back with CR LF only on Save, so Cancel leaves the string untouched.
 */
#include "ui/comments_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/dialog_setup.h"
#include "ui/help.h"

CComments::CComments(std::string& comments, QWidget* parent) : QDialog(parent), m_comments(comments) {
  setWindowTitle("Edit Project Comments ");
  // CR LF becomes LF for the editor; OnOK does the reverse.
  edit_ = new QPlainTextEdit(QString::fromStdString(comments).replace("\r\n", "\n"), this);
  edit_->setObjectName("comments");
  // Enter starts a new line; Tab leaves the text for the buttons, and
  // Ctrl+Enter or Ctrl+S saves.
  edit_->setTabChangesFocus(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  QPushButton* save = buttons->button(QDialogButtonBox::Save);
  save->setText("&Save");
  save->setToolTip("Save the comments (Ctrl+Enter)");
  connect(buttons, &QDialogButtonBox::accepted, this, &CComments::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Ctrl+Return, Ctrl with keypad Enter and the platform's Save shortcut all call OnOK, as the
  // Save button does.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
                                   QKeySequence(QKeySequence::Save)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &CComments::OnOK);
  auto* hint = new QLabel("Ctrl+Enter saves the comments.", this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edit_);
  layout->addWidget(hint);
  layout->addWidget(buttons);
  resize(520, 300);
  FinishDialog(this, kHelpComments);
}

void CComments::OnOK() {
  // The edit shows line breaks as '\n'; the comments keep CR LF between lines.
  QString text = edit_->toPlainText();
  // Each LF becomes CR LF: for example, "a\nb" is stored as "a\r\nb".
  text.replace("\n", "\r\n");
  m_comments = text.toStdString();
  accept();
}
