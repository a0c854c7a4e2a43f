#include "ui/help.h"

#include <QDesktopServices>
#include <QKeySequence>
#include <QShortcut>
#include <QUrl>
#include <QWidget>
#include <filesystem>

#include "arith/app_globals.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "ui/pelk_app.h"

namespace {

// The file name of a page: "::/html1/x.htm" gives "html1/x.htm"; the empty
// page the help's first page.
std::string PageFile(const std::string& page) {
  std::string name = ToPosixSeparators(page);
  if (name.rfind("::", 0) == 0) name.erase(0, 2);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name.empty() ? std::string("index.htm") : name;
}

}  // namespace

std::string HelpFilePath(const std::string& page) {
  std::string file = kHelpFile;
  PrefixDirectory(file, CPELKApp::GetProgramDirectory());
  return file + page;
}

std::string FindHelpPage(const std::string& page) {
  const std::string name = PageFile(page);
  std::string recorded = "Help/";
  PrefixDirectory(recorded, CPELKApp::GetProgramDirectory());
  const std::string beside = ExecutableDirectory();
  for (const std::string& directory : {recorded, beside.empty() ? std::string() : beside + "/Help/"}) {
    if (directory.empty()) continue;
    std::error_code error;
    if (std::filesystem::is_regular_file(directory + name, error)) return directory + name;
  }
  return {};
}

bool ShowHelpPage(QWidget* /*parent*/, const std::string& page) {
  const std::string file = FindHelpPage(page);
  if (file.empty()) {
    ShowText(FormatString("The help page '%s' is not installed.", HelpFilePath(page).c_str()),
             MB_OK | MB_ICONINFORMATION);
    return false;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file)));
}

void InstallHelpPage(QWidget* dialog, const std::string& page) {
  auto* shortcut = new QShortcut(QKeySequence::HelpContents, dialog);
  QObject::connect(shortcut, &QShortcut::activated, dialog, [dialog, page] { ShowHelpPage(dialog, page); });
}
