/*
 * Runs the application object. InitInstance sets the numeric locale, settings profile, message
 * sink and recent-file list. It then sets the program paths and the empty group table, creates the
 * main frame, and opens the command-line projects or a new one. A file-scope pointer lets Instance
 * return the live object. The settings getters read the profile, and OnAppAbout builds the About
 * box.
 */
#include "ui/pelk_app.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "fit/numerical_library.h"
#include "operators/build_parameters_settings.h"
#include "operators/commutators_command.h"
#include "platform/cores.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "ui/main_frame.h"
#include "ui/qt_message_sink.h"
#include "ui/recent_file_list.h"
#include "ui/settings_profile.h"

namespace {

// The constructor sets this pointer. The destructor clears it only while it still points at the
// object being destroyed, so a newer instance stays registered.
CPELKApp* g_app = nullptr;

}  // namespace

// The C numeric locale keeps '.' as the decimal separator for C library number formatting and
// parsing.
void KeepNumericLocaleC() { std::setlocale(LC_NUMERIC, "C"); }

CPELKApp::CPELKApp() { g_app = this; }

CPELKApp::~CPELKApp() {
  // The main frame is destroyed before Instance stops returning this object.
  mainFrame_.reset();
  if (g_app == this) g_app = nullptr;
}

CPELKApp* CPELKApp::Instance() { return g_app; }

bool CPELKApp::InitInstance(const std::vector<std::string>& files, bool showMainWindow,
                            std::function<int(const QString&, unsigned)> presenter) {
  // The locale is set first, before any profile or project is read.
  KeepNumericLocaleC();
  const auto profile = std::make_shared<SettingsProfile>();
  SetAppProfile(profile);
  // From here on, ShowText messages go through the given presenter, including the profile refusal
  // that follows.
  SetMessageSink(std::make_shared<QtMessageSink>(std::move(presenter)));
  // A profile refusal is reported, but startup continues.
  if (!profile->Refusal().empty()) ShowText(profile->Refusal(), MB_ICONEXCLAMATION);
  recentFiles_ = std::make_unique<RecentFileList>(AppProfile());

  // The paths and the empty current group table come first, so that the
  // projects of the command line are read with them and keep their own
  // group table current.
  if (InitProgramStartupPaths() && g_ProgramDir.size() > 1)
    AppProfile().WriteString("Pelk5 Path", "Path", g_ProgramDir);
  ResetProcessGroupTable();

  mainFrame_ = std::make_unique<CMainFrame>(*this);
  // Without files a new project is made. Otherwise files open in order, and the first failure
  // returns false before the window is shown.
  if (files.empty()) {
    mainFrame_->OnFileNew();
  } else {
    for (const std::string& file : files)
      if (!mainFrame_->OpenDocumentFile(file)) return false;
  }
  if (showMainWindow) mainFrame_->show();
  // An empty text means the tables folder was found and nothing is shown.
  if (const std::string missing = MissingTablesFolderText(); !missing.empty()) ShowText(missing, MB_ICONEXCLAMATION);
  return true;
}

std::string CPELKApp::GetProgramDirectory() { return AppProfile().GetString("Pelk5 Path", "Path"); }

std::string CPELKApp::GetModelSetting(int index) {
  static const char* const kNames[] = {"Group", "DownUpIntr", "Frequencies", "Representations", "NuclearStatWeight"};
  // Indexes 0 to 4 select the named keys; any other index, such as -1 or 5, reads "Model File".
  return AppProfile().GetString("Model", index >= 0 && index < 5 ? kNames[index] : "Model File");
}

std::string CPELKApp::GetCommutatorSetting(int index) { return ::GetCommutatorSetting(index); }

std::string CPELKApp::GetBuildParametersSetting(int index) { return ::GetBuildParametersSetting(index); }

std::string AboutVersionText() {
  // The bit count is the pointer size times 8, so 8-byte pointers give "64bit".
  return FormatString("Version %s, %2dbit for Linux", kPelkVersion, static_cast<int>(sizeof(void*) * 8));
}

void CPELKApp::OnAppAbout() {
  QDialog about(mainFrame_.get());
  about.setWindowTitle("About PELK");
  auto* icon = new QLabel(&about);
  icon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
  // Falls back to a standard style icon when the application has no window icon.
  if (icon->pixmap().isNull()) icon->setPixmap(about.style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  auto* name = new QLabel(QString("<b>PELK %1</b>").arg(kPelkVersion), &about);
  name->setObjectName("program");
  auto* purpose = new QLabel(
      "Vibration-rotation spectra of high-symmetry molecules (C3v, Td, Oh, D3h, C2v):\n"
      "tensor Hamiltonians and dipole moments, energy levels, line predictions and fits.",
      &about);
  auto* text = new QLabel(QString::fromStdString(AboutVersionText()), &about);
  text->setObjectName("version");
  auto* qt = new QLabel(QString("Qt %1").arg(qVersion()), &about);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
  // The labels, layouts and buttons are children of the dialog on the stack and go with it when
  // OnAppAbout returns.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  auto* lines = new QVBoxLayout;
  for (QLabel* label : {name, purpose, text, qt}) lines->addWidget(label);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(lines, 1);
  auto* layout = new QVBoxLayout(&about);
  layout->addLayout(row);
  layout->addWidget(buttons);
  about.exec();
}
