#include "ui/interrupt_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/messages.h"

CInterrupt::CInterrupt() : QDialog(nullptr) {
  setWindowTitle("Interrupt");
  setWindowModality(Qt::ApplicationModal);
  auto* button = new QPushButton("&Interrupt", this);
  button->setObjectName("interrupt");
  file_ = new QPlainTextEdit(this);
  file_->setObjectName("file");
  file_->setReadOnly(true);
  file_->setMaximumHeight(48);
  progress_ = new QLabel(this);
  progress_->setObjectName("progress");
  connect(button, &QPushButton::clicked, this, &CInterrupt::OnCancel);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Write in file:", this), 0, 0);
  layout->addWidget(file_, 0, 1);
  layout->addWidget(button, 0, 2);
  layout->addWidget(new QLabel("J:", this), 1, 0);
  layout->addWidget(progress_, 1, 1);
  show();
}

int CInterrupt::CheckInterrupt() {
  if (!isVisible()) return 0;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return m_bInterrupt;
}

void CInterrupt::ShowFile(const std::string& text) { file_->setPlainText(QString::fromStdString(text)); }

void CInterrupt::ShowProgress(const std::string& text) { progress_->setText(QString::fromStdString(text)); }

void CInterrupt::OnCancel() {
  if (ShowMessage(this, MB_YESNOCANCEL | MB_ICONEXCLAMATION, IDS_INTERRUPT_CALCULATION) == IDYES) m_bInterrupt = 1;
}

void CInterrupt::closeEvent(QCloseEvent* event) {
  event->ignore();
  OnCancel();
}
