#include "ui/comments_dialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CComments::CComments(std::string& comments, QWidget* parent) : QDialog(parent), m_comments(comments) {
  setWindowTitle("Edit Project Comments ");
  edit_ = new QPlainTextEdit(QString::fromStdString(comments).replace("\r\n", "\n"), this);
  edit_->setObjectName("comments");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Save)->setText("Save");
  connect(buttons, &QDialogButtonBox::accepted, this, &CComments::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
  resize(520, 300);
}

void CComments::OnOK() {
  // The edit shows line breaks as '\n'; the comments keep CR LF between lines.
  QString text = edit_->toPlainText();
  text.replace("\n", "\r\n");
  m_comments = text.toStdString();
  accept();
}
