#include "ui/help.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <filesystem>

#include "arith/app_globals.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace {

constexpr const char* kBrowserName = "helpBrowser";
constexpr const char* kHelpTitle = "PELK Help";
// Room kept for the window frame (title bar and borders), which the window
// system adds around the window's own area.
constexpr int kFrameAllowance = 48;

// The help window: the page, with Back, Forward and Contents.
class HelpBrowser : public QWidget {
 public:
  explicit HelpBrowser(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(kBrowserName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kHelpTitle);
    text_ = new QTextBrowser(this);
    text_->setObjectName("helpText");
    text_->setOpenExternalLinks(true);
    auto* bar = new QToolBar(this);
    QStyle* s = style();
    QAction* back = bar->addAction(s->standardIcon(QStyle::SP_ArrowBack), "&Back", text_, &QTextBrowser::backward);
    QAction* forward =
        bar->addAction(s->standardIcon(QStyle::SP_ArrowForward), "&Forward", text_, &QTextBrowser::forward);
    bar->addAction(s->standardIcon(QStyle::SP_DirHomeIcon), "&Contents", this, [this] {
      const std::string contents = FindHelpPage("");
      if (!contents.empty()) Show(contents);
    });
    back->setShortcut(QKeySequence::Back);
    forward->setShortcut(QKeySequence::Forward);
    connect(text_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(text_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(text_, &QTextBrowser::sourceChanged, this, &HelpBrowser::ShowTitle);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(text_);
    resize(640, 560);
  }

  void Show(const std::string& file) {
    text_->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    ShowTitle();
    if (!placed_) PlaceOnScreen();
    show();
    raise();
    activateWindow();
  }

  // Makes the window a child of `owner`'s window, where it takes input while
  // that window is modal; it keeps its place (its frame's), its page and its
  // history.
  void Attach(QWidget* owner) {
    if (parentWidget() == owner) return;
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
    const QPoint corner = pos();
    const QSize extent = size();
    const bool shown = isVisible();
    setParent(owner, windowFlags());
    if (placed_) {
      resize(extent);
      move(corner);
    }
    if (owner != nullptr) owner->installEventFilter(this);
    if (shown) show();
  }

 protected:
  // When its window closes, the help window goes on beside the window below
  // (a dialog's parent), or closes with a window that has none.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Hide && !event->spontaneous()) {
      QWidget* below = parentWidget()->parentWidget();
      if (below != nullptr)
        Attach(below->window());
      else
        close();
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  // The first place of the window, frame and title bar included: over the
  // window it goes with (or in the screen's middle), within the screen's
  // available area, made smaller when the screen is.
  void PlaceOnScreen() {
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    resize(size().boundedTo(area.size() - QSize(kFrameAllowance, kFrameAllowance)));
    const QSize framed = size() + QSize(kFrameAllowance, kFrameAllowance);
    QRect frame(QPoint(), framed);
    frame.moveCenter(owner != nullptr ? owner->frameGeometry().center() : area.center());
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - framed.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - framed.height()));
    move(x, y);  // the frame's corner
    placed_ = true;
  }

  // "<page title> - PELK Help", or "PELK Help" for the contents.
  void ShowTitle() {
    const QString page = text_->documentTitle().trimmed();
    setWindowTitle(page.isEmpty() || page == kHelpTitle ? QString(kHelpTitle) : page + " - " + kHelpTitle);
  }

  QTextBrowser* text_;
  bool placed_ = false;
};

// The program's one help window, while it is open.
QPointer<HelpBrowser>& TheHelpBrowser() {
  static QPointer<HelpBrowser> browser;
  return browser;
}

}  // namespace

std::string HelpFolder() {
  const std::string beside = ExecutableDirectory();
  return (beside.empty() ? std::string(".") : beside) + "/Help/";
}

std::string HelpPageFile(const std::string& folder, const std::string& page) {
  std::string name = ToPosixSeparators(page);
  if (name.rfind("::", 0) == 0) name.erase(0, 2);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  return folder + (name.empty() ? std::string("index.htm") : name);
}

std::string FindHelpPage(const std::string& page) {
  const std::string file = HelpPageFile(HelpFolder(), page);
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) ? file : std::string();
}

QWidget* OpenHelpBrowser(QWidget* parent, const std::string& file) {
  QWidget* owner = parent != nullptr ? parent->window() : QApplication::activeWindow();
  QPointer<HelpBrowser>& browser = TheHelpBrowser();
  if (browser.isNull()) browser = new HelpBrowser(nullptr);
  if (owner != browser) browser->Attach(owner);
  browser->Show(file);
  return browser;
}

bool ShowHelpPage(QWidget* parent, const std::string& page) {
  const std::string file = FindHelpPage(page);
  if (file.empty()) {
    ShowText(
        FormatString("The help page is not installed: '%s' was not found.", HelpPageFile(HelpFolder(), page).c_str()),
        MB_OK | MB_ICONINFORMATION);
    return false;
  }
  OpenHelpBrowser(parent, file);
  return true;
}

void InstallHelpPage(QWidget* dialog, const std::string& page) {
  dialog->setProperty(kHelpPageProperty, QString::fromStdString(page));
  for (const QKeySequence& keys : {QKeySequence(QKeySequence::HelpContents), QKeySequence(Qt::SHIFT | Qt::Key_F1)}) {
    auto* shortcut = new QShortcut(keys, dialog);
    QObject::connect(shortcut, &QShortcut::activated, dialog, [dialog, page] { ShowHelpPage(dialog, page); });
  }
}
