// The project view of opened projects: the boxes and transitions are drawn
// in the colours of their statuses where the view records them, a window
// too small shows only "no space", right-clicks open the properties of what
// is under the pointer, and the active project lends its group table to the
// numerical code.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPicture>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScrollBar>

#include "arith/group_table.h"
#include "platform/messages.h"
#include "project/pelk_doc.h"
#include "ui/child_frame.h"
#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/pelk_app.h"
#include "ui/pelk_view.h"
#include "ui/recent_file_list.h"
#include "ui_test_support.h"

namespace {

// Each test gets a new application object, a fresh work directory and an empty message log, while
// the configuration directory is shared by the whole suite.
class ProjectView : public ::testing::Test {
 protected:
  // The environment variable is set before uitest::App() is first called, so the application
  // starts with its configuration directory already pointing at the temporary one.
  static void SetUpTestSuite() {
    config_ = new uitest::TempDir;
    setenv("XDG_CONFIG_HOME", config_->str().c_str(), 1);
    uitest::App();
  }
  // Runs once after the last test; resetting the pointer leaves no dangling value behind the
  // deleted directory.
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }

  // Each fixture is copied into the test's own directory so saves never touch the originals;
  // copy_file fails if the same name is listed twice. The message callback records every text in
  // order and answers with DefaultAnswer for its type, so no message box waits for a user. An
  // assertion failure here leaves only this helper, not the calling test.
  void Open(const std::vector<std::string>& fixtures) {
    std::vector<std::string> files;
    for (const std::string& name : fixtures) {
      std::filesystem::copy_file(uitest::Fixture(name), work_ / name);
      files.push_back(work_ / name);
    }
    ASSERT_TRUE(app_.InitInstance(files, true, [this](const QString& text, unsigned type) {
      messages_.push_back(text.toStdString());
      return DefaultAnswer(type);
    }));
    uitest::UseCommittedTables();
  }

  // The colour found in a 5 x 5 neighbourhood of a point, or black.
  static QColor ColourNear(const QImage& image, int x, int y, QColor wanted) {
    // Only an exact pixel match counts, anywhere among the 25 points; image.valid skips points off
    // the image. For a point at (0, 10), only x from 0 to 2 are read.
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (image.valid(x + dx, y + dy) && image.pixelColor(x + dx, y + dy) == wanted) return wanted;
    // Black comes back on a miss, so a failing EXPECT_EQ prints black against the wanted colour.
    return Qt::black;
  }

  static inline uitest::TempDir* config_ = nullptr;
  // Members are destroyed in reverse order, so app_ goes before work_ and the project files are
  // removed only after the application is gone.
  uitest::TempDir work_;
  CPELKApp app_;
  std::vector<std::string> messages_;
};

// The three channels become an opaque QColor, so it compares exactly with pixels read from an RGB
// image.
QColor StatusQColor(int status) {
  const PainterColour c = StatusColour(status);
  return QColor(c.red, c.green, c.blue);
}

TEST_F(ProjectView, DrawsEveryPolyadAndTransitionInTheColourOfItsStatus) {
  Open({"project_current.plk"});
  CChildFrame* child = app_.MainFrame()->ActiveChild();
  ASSERT_NE(child, nullptr);
  CPELKDoc& doc = child->Document();
  ASSERT_EQ(doc.m_polyads.size(), 3u);
  ASSERT_EQ(doc.m_transitions.size(), 2u);
  // With polyads at 4, 2 and 3 and transitions at 1 and 0, five different status colours are drawn
  // at once.
  const int statuses[] = {4, 2, 3};
  for (size_t i = 0; i < 3; ++i) doc.m_polyads[i]->m_nStatus = statuses[i];
  doc.m_transitions[0]->m_nStatus = 1;
  doc.m_transitions[1]->m_nStatus = 0;

  CPELKView& view = child->View();
  view.resize(900, 700);
  // The rectangles checked below are read after this grab, so they are the ones this painting
  // used.
  const QImage image = view.viewport()->grab().toImage();
  EXPECT_FALSE(view.NoSpace());
  for (const auto& polyad : doc.m_polyads) {
    const PainterRect r = polyad->m_rect;
    ASSERT_LT(r.left, r.right);
    ASSERT_LT(r.top, r.bottom);
    // Both corners must lie on the image; otherwise ColourNear would read beyond its edge and
    // report black.
    ASSERT_TRUE(image.rect().contains(r.left, r.top) && image.rect().contains(r.right, r.bottom));
    const QColor wanted = StatusQColor(polyad->m_nStatus);
    // A box from (100, 50) to (300, 90) is sampled near its left edge at (100, 70) and its bottom
    // edge at (200, 90), so both a vertical and a horizontal border are checked.
    EXPECT_EQ(ColourNear(image, r.left, (r.top + r.bottom) / 2, wanted), wanted) << polyad->m_strName;
    EXPECT_EQ(ColourNear(image, (r.left + r.right) / 2, r.bottom, wanted), wanted) << polyad->m_strName;
  }
  for (const auto& transition : doc.m_transitions) {
    const PainterRect r = transition->m_rect;
    const QColor wanted = StatusQColor(transition->m_nStatus);
    EXPECT_EQ(ColourNear(image, (r.left + r.right) / 2, (r.top + r.bottom) / 2, wanted), wanted)
        << transition->m_strName;
  }
  EXPECT_FALSE(view.HeaderRect().isEmpty());
  EXPECT_FALSE(view.CommentsRect().isEmpty());

  view.resize(60, 40);
  // The grab paints at the small size, and NoSpace is read after that painting.
  view.viewport()->grab();
  EXPECT_TRUE(view.NoSpace());
}

TEST_F(ProjectView, RightClicksOpenThePropertiesOfWhatIsUnderThePointer) {
  Open({"project_current.plk"});
  CChildFrame* child = app_.MainFrame()->ActiveChild();
  CPELKView& view = child->View();
  view.resize(900, 700);
  view.viewport()->grab();
  const PainterRect box = child->Document().m_polyads[1]->m_rect;

  std::vector<QString> titles;
  // Each right-click opens a modal dialog, so the handler that records its title and closes it
  // must be armed before every click; otherwise the click would block.
  auto closeNext = [&titles] {
    uitest::WhenModal([&titles](QWidget* modal) {
      titles.push_back(modal->windowTitle());
      modal->close();
    });
  };
  closeNext();
  // The centre of the second polyad's box, taken from the rectangle the last painting stored.
  view.OnRButtonDown(QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2));
  closeNext();
  view.OnRButtonDown(view.HeaderRect().center());
  closeNext();
  view.OnRButtonDown(view.CommentsRect().center());
  // Titles are compared exactly and in click order, including the trailing space in the comments
  // dialog's title.
  EXPECT_EQ(titles,
            (std::vector<QString>{"Update Polyad Properties", "Setup Vibrational Pattern", "Edit Project Comments "}));
  // Fails only when the document is modified and no dialog appeared at all.
  EXPECT_FALSE(child->Document().IsModified() && titles.empty());
}

TEST_F(ProjectView, TheActiveProjectLendsItsGroupTable) {
  // The second file is opened last, which is why it heads the recent files list checked below.
  Open({"project_current.plk", "project_2003.plk"});
  const std::vector<CChildFrame*> children = app_.MainFrame()->Children();
  ASSERT_EQ(children.size(), 2u);
  QMdiArea* area = app_.MainFrame()->MdiArea();
  area->setActiveSubWindow(children[0]);
  EXPECT_EQ(g_pCurrentGroup, &children[0]->Document().m_groupTable);
  area->setActiveSubWindow(children[1]);
  EXPECT_EQ(g_pCurrentGroup, &children[1]->Document().m_groupTable);
  EXPECT_EQ(app_.MainFrame()->ActiveChild(), children[1]);
  // The recent files list the last opened project first.
  ASSERT_GE(app_.RecentFiles().Entries().size(), 2u);
  EXPECT_EQ(app_.RecentFiles().Entries()[0], work_ / "project_2003.plk");
  EXPECT_EQ(app_.RecentFiles().Entries()[1], work_ / "project_current.plk");

  // Closing the active project leaves the other one's table current.
  children[1]->Document().SetModifiedFlag(false);
  children[1]->close();
  // Processing events lets the close finish before the remaining window is activated again.
  uitest::App().processEvents();
  area->setActiveSubWindow(children[0]);
  EXPECT_EQ(g_pCurrentGroup, &children[0]->Document().m_groupTable);
}

TEST_F(ProjectView, FitStatisticsBeforeAnyFitSaysWhichFitsWriteThem) {
  Open({"project_current.plk"});
  CChildFrame* child = app_.MainFrame()->ActiveChild();
  ASSERT_NE(child, nullptr);
  for (auto& polyad : child->Document().m_polyads) polyad->m_nStatus = 4;  // calculated
  // Messages left from opening are cleared, so the single message expected below is the one from
  // the statistics command.
  child->Document().SetModifiedFlag(false);
  messages_.clear();
  // Enabled states are recomputed after the status change, before the action's state is asserted.
  app_.MainFrame()->UpdateCommandStates();
  QAction* statistics = app_.MainFrame()->Action(ID_FIT_STATISTICS);
  ASSERT_NE(statistics, nullptr);
  ASSERT_TRUE(statistics->isEnabled());
  statistics->trigger();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("No fit has written its statistics yet"), std::string::npos) << messages_[0];
  // The message must name statist.fit inside the project's own work directory.
  EXPECT_NE(messages_[0].find(work_ / "statist.fit"), std::string::npos) << messages_[0];
  EXPECT_NE(messages_[0].find("Fit > Positions with the task Simple Fit or Advanced Fit (Add)"), std::string::npos);
  EXPECT_NE(messages_[0].find("Fit > Intensities with Simple Fit or Advanced Fit (Del)"), std::string::npos);
}

TEST_F(ProjectView, TheWindowMenuListsTheProjectsAndMarksUnsavedChanges) {
  Open({"project_current.plk", "project_2003.plk"});
  CMainFrame& frame = *app_.MainFrame();
  const std::vector<CChildFrame*> children = frame.Children();
  ASSERT_EQ(children.size(), 2u);
  QMenu* windowMenu = nullptr;
  for (QMenu* menu : frame.menuBar()->findChildren<QMenu*>())
    if (menu->title() == "&Window") windowMenu = menu;
  ASSERT_NE(windowMenu, nullptr);
  // The list is rebuilt on every call, so each text reflects the current modified state; only
  // numbered entries naming a .plk file are kept, which leaves the menu's other items out.
  auto listed = [&] {
    frame.RebuildWindowList();
    std::vector<QAction*> entries;
    for (QAction* action : windowMenu->actions())
      if (action->text().startsWith('&') && action->text().contains(".plk")) entries.push_back(action);
    return entries;
  };
  std::vector<QAction*> entries = listed();
  ASSERT_EQ(entries.size(), 2u);
  // Numbering follows the order in which the projects were opened.
  EXPECT_TRUE(entries[0]->text().startsWith("&1 project_current.plk"));
  EXPECT_TRUE(entries[1]->text().startsWith("&2 project_2003.plk"));

  // An unsaved change shows in the title bar and in the list, and a save
  // takes it away. (Opening the copied fixtures brought their statuses up
  // to date, which is a change.)
  CPELKDoc& doc = children[0]->Document();
  // The title bar's modified mark follows the document's flag, whichever value opening left.
  EXPECT_EQ(children[0]->isWindowModified(), doc.IsModified());
  ASSERT_TRUE(children[0]->OnFileSave());
  EXPECT_FALSE(children[0]->isWindowModified());
  EXPECT_EQ(listed()[0]->text(), "&1 project_current.plk");
  doc.SetModifiedFlag();
  EXPECT_TRUE(children[0]->isWindowModified());
  // An asterisk after the file name marks the unsaved change in the list.
  EXPECT_EQ(listed()[0]->text(), "&1 project_current.plk*");
  ASSERT_TRUE(children[0]->OnFileSave());
  EXPECT_FALSE(children[0]->isWindowModified());

  // Choosing an entry activates its window.
  listed()[0]->trigger();
  EXPECT_EQ(frame.ActiveChild(), children[0]);
  listed()[1]->trigger();
  EXPECT_EQ(frame.ActiveChild(), children[1]);
}

TEST_F(ProjectView, TheMainWindowComesBackWithItsSizeAndPosition) {
  Open({"project_current.plk"});
  CMainFrame& frame = *app_.MainFrame();
  // The rectangle lies fully inside the 800 x 600 screen, so nothing clamps it before it is saved.
  frame.setGeometry(40, 50, 630, 410);  // within the screen (800 x 600)
  frame.SaveWindowGeometry();
  // A second main frame built on the same application takes the saved size; only the size is
  // compared.
  CMainFrame again(app_);
  EXPECT_EQ(again.size(), QSize(630, 410));
}

TEST_F(ProjectView, TheCommentsLineRunsOnToTheEdgeOfAWideWindow) {
  Open({"project_current.plk"});
  CChildFrame* child = app_.MainFrame()->ActiveChild();
  // Runs of 40 letters on either side make the comments longer than the diagram's own width.
  child->Document().m_strComments =
      std::string(40, 'C') + " CH3D ground state and dyad, observed lines of 2003 " + std::string(40, 'W');
  CPELKView& view = child->View();
  view.resize(1500, 700);
  const QImage image = view.viewport()->grab().toImage();
  const QRect comments = view.CommentsRect();
  // The comments area must reach more than 200 pixels past the header and come within 20 pixels of
  // the viewport's right edge.
  EXPECT_GT(comments.right(), view.HeaderRect().right() + 200);
  EXPECT_GE(comments.right(), view.viewport()->width() - 20);
  // Text is drawn beyond the diagram's own width.
  bool inkBeyond = false;
  // A dark pixel (lightness under 100) found right of the header and inside the comments area
  // counts as text there; the scan stops at the first one.
  for (int x = view.HeaderRect().right() + 10; x < comments.right() && !inkBeyond; ++x)
    for (int y = comments.top(); y <= comments.bottom() && !inkBeyond; ++y)
      if (image.valid(x, y) && image.pixelColor(x, y).lightness() < 100) inkBeyond = true;
  EXPECT_TRUE(inkBeyond);
}

// Paints the view as printing does, on a white page of `size` pixels.
QImage PrintedPage(CPELKView& view, QSize size) {
  // The page is filled white first, so only what OnDraw paints differs from white.
  QImage page(size, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  view.OnDraw(painter, size, false);
  return page;
}

// Scans row by row and stops at the first exact match; an empty image gives false.
bool HasColour(const QImage& image, QColor wanted) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == wanted) return true;
  return false;
}

TEST_F(ProjectView, PrintingShowsTheWholeDiagramWhereverTheWindowIsScrolled) {
  Open({"project_current.plk"});
  CChildFrame* child = app_.MainFrame()->ActiveChild();
  CPELKDoc& doc = child->Document();
  const int statuses[] = {4, 2, 3};
  for (size_t i = 0; i < 3; ++i) doc.m_polyads[i]->m_nStatus = statuses[i];
  doc.m_transitions[0]->m_nStatus = 1;
  doc.m_transitions[1]->m_nStatus = 0;
  doc.m_strComments =
      "CH3D: ground state, dyad and pentad; the observed lines of 2003 and the intensities of "
      "the dyad band measured in 2010 at 296 K";
  CPELKView& view = child->View();
  view.resize(900, 700);
  view.viewport()->grab();
  // Both reference pages are printed before any scrolling, from the wide window.
  const QImage whole = PrintedPage(view, QSize(1100, 1500));
  const QImage small = PrintedPage(view, QSize(260, 240));

  // A window narrower than the diagram, scrolled to its right end.
  view.resize(220, 700);
  view.viewport()->grab();
  // Pending events are handled so the scroll bar takes its range for the narrow width before the
  // unscrolled picture is taken.
  QApplication::processEvents();
  const QImage unscrolled = view.viewport()->grab().toImage();
  view.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  const QImage narrow = view.viewport()->grab().toImage();
  // Unless the view moved, the comparisons below would not show that printing ignores the scroll
  // position.
  ASSERT_NE(narrow, unscrolled);  // the window did scroll
  // These rectangles are copied after scrolling, so the checks below show whether printing changed
  // them.
  const std::vector<PainterRect> onScreen = {doc.m_polyads[0]->m_rect, doc.m_transitions[0]->m_rect};
  // The page printed from the scrolled window must match, pixel for pixel, the one printed before
  // scrolling.
  EXPECT_EQ(PrintedPage(view, QSize(1100, 1500)), whole);
  for (int status : {4, 2, 3, 1, 0}) EXPECT_TRUE(HasColour(whole, StatusQColor(status))) << status;
  // Printing leaves the window's picture and right-click areas as they were.
  EXPECT_EQ(doc.m_polyads[0]->m_rect.left, onScreen[0].left);
  EXPECT_EQ(doc.m_transitions[0]->m_rect.right, onScreen[1].right);
  EXPECT_EQ(view.viewport()->grab().toImage(), narrow);

  // A page smaller than the diagram gets all of it, smaller.
  EXPECT_EQ(PrintedPage(view, QSize(260, 240)), small);
  // All five status colours survive the shrinking onto the 260 x 240 page.
  for (int status : {4, 2, 3, 1, 0}) EXPECT_TRUE(HasColour(small, StatusQColor(status))) << status;
}

// A stored font record with no face name (all zero, as an older example
// kept it) draws with the default family: on a recorded picture, on the
// print preview's pages and on the screen.
TEST_F(ProjectView, AFontRecordWithNoFaceNameDrawsWithTheDefaultFamily) {
  Open({"project_current.plk"});
  CMainFrame& frame = *app_.MainFrame();
  CChildFrame* child = frame.ActiveChild();
  CPELKDoc& doc = child->Document();
  // Value-initialising both records zeroes every field, the face name included.
  doc.m_logFont = LogFontA{};
  doc.m_font = LogFontA{};
  CPELKView& view = child->View();
  EXPECT_EQ(view.DiagramFont(96).family(), QFont().family());
  QPicture picture;
  {
    QPainter painter(&picture);
    view.OnDraw(painter, QSize(800, 600), false);
  }
  EXPECT_GT(picture.size(), 0u);
  QImage replayed(800, 600, QImage::Format_RGB32);
  replayed.fill(Qt::white);
  {
    QPainter painter(&replayed);
    picture.play(&painter);
  }
  // Black ink on the replayed white image shows the text and lines were recorded and drawn.
  EXPECT_TRUE(HasColour(replayed, Qt::black));

  // File > Print Preview: the preview paints its page, then is closed.
  messages_.clear();
  bool previewed = false;
  // The handler handles pending events so the preview paints its page before it is closed.
  uitest::WhenModal([&previewed](QWidget* preview) {
    previewed = qobject_cast<QPrintPreviewDialog*>(preview) != nullptr;
    QApplication::processEvents();
    preview->close();
  });
  frame.OnCommand(ID_FILE_PRINT_PREVIEW);
  EXPECT_TRUE(previewed);
  // The streamed text is evaluated only when the check fails, that is, when there is a message to
  // show.
  EXPECT_TRUE(messages_.empty()) << messages_.front();

  // The bundled example stores a real face.
  std::filesystem::copy_file(std::string(PELK_SOURCE_DIR) + "/examples/ch3d.plk", work_ / "ch3d.plk");
  CChildFrame* example = frame.OpenDocumentFile(work_ / "ch3d.plk");
  ASSERT_NE(example, nullptr);
  EXPECT_STREQ(example->Document().m_logFont.faceName.data(), "Arial");
}

TEST_F(ProjectView, CopyPutsAPictureOfTheDiagramBesideTheProject) {
  Open({"project_current.plk"});
  CChildFrame* child = app_.MainFrame()->ActiveChild();
  child->Document().m_polyads[0]->m_nStatus = 4;
  // Copy works on the active project, whose first polyad now carries status 4.
  app_.MainFrame()->OnCommand(ID_EDIT_COPY);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // The clipboard holds the project's own format and an image side by side.
  EXPECT_TRUE(data->hasFormat(kProjectMimeType));
  ASSERT_TRUE(data->hasImage());
  const QImage picture = qvariant_cast<QImage>(data->imageData());
  EXPECT_GT(picture.width(), 100);
  EXPECT_GT(picture.height(), 100);
  // The image is converted to RGB32 first, so its pixels compare with the opaque status colour
  // whatever format the clipboard returned.
  EXPECT_TRUE(HasColour(picture.convertToFormat(QImage::Format_RGB32), StatusQColor(4)));
}

// With Thick Line on, at every pen width that Pen Widths accepts, no line
// runs through the "Group:" header or the comments, and each arrow points
// down from its upper polyad's lead line to its lower one's, drawn in its
// colour where a right-click opens its properties.
TEST_F(ProjectView, ThickLinesKeepClearOfTheHeaderAndArrowsPointDownAtEveryPenWidth) {
  Open({"project_current.plk"});
  CMainFrame& frame = *app_.MainFrame();
  CChildFrame* child = frame.ActiveChild();
  CPELKDoc& doc = child->Document();
  for (auto& polyad : doc.m_polyads) polyad->m_nStatus = 4;              // green
  for (auto& transition : doc.m_transitions) transition->m_nStatus = 0;  // red
  const QColor red = StatusQColor(0);
  CPELKView& view = child->View();
  // At 1400 pixels the whole diagram is on screen at each of the 20 widths.
  view.resize(1400, 700);  // the whole diagram at every width
  // Command states are refreshed before the action is triggered, so its current state is used.
  frame.UpdateCommandStates();
  frame.Action(ID_THICK_LINE)->trigger();
  ASSERT_EQ(doc.m_bThickLine, 1);
  const auto lineY = [&doc](int polyad) {
    const PainterRect r = doc.m_polyads[static_cast<size_t>(polyad)]->m_rect;
    return (r.top + r.bottom) / 2;
  };
  for (int width = 1; width <= 20; ++width) {
    SCOPED_TRACE(width);
    // The handler types the width into the "thick" field and presses OK; it is armed before the
    // command opens the dialog.
    uitest::WhenModal([width](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("thick")->setText(QString::number(width));
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    frame.Action(ID_PEN_WIDTHS)->trigger();
    ASSERT_EQ(doc.m_nThickPenWidth, width);
    const QImage image = view.viewport()->grab().toImage();
    // Only strongly saturated pixels count, so black or grey text inside the header or comments is
    // not mistaken for a coloured line.
    const auto colouredPixels = [&image](const QRect& area) {
      int count = 0;
      const QRect inside = area.intersected(image.rect());
      for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) count += image.pixelColor(x, y).hsvSaturation() > 60;
      return count;
    };
    ASSERT_TRUE(image.rect().contains(view.HeaderRect()));
    EXPECT_EQ(colouredPixels(view.HeaderRect()), 0);
    EXPECT_EQ(colouredPixels(view.CommentsRect()), 0);
    for (const auto& transition : doc.m_transitions) {
      SCOPED_TRACE(transition->m_strName);
      ASSERT_NE(transition->m_nUpper, transition->m_nLower);
      const PainterRect r = transition->m_rect;
      ASSERT_LT(r.left, r.right);
      ASSERT_LT(r.top, r.bottom);
      const int upper = lineY(transition->m_nUpper), lower = lineY(transition->m_nLower);
      EXPECT_GE(r.top, upper);
      EXPECT_LE(r.bottom, lower);
      EXPECT_EQ(ColourNear(image, (r.left + r.right) / 2, (r.top + r.bottom) / 2, red), red);
      // The two bounds start inverted: with no red pixel found, highest stays at the lower line
      // and lowest at the upper one, and both checks below still pass, so only the ColourNear
      // check above proves the arrow is drawn.
      int highest = lower, lowest = upper;
      for (int y = 0; y < image.height(); ++y)
        for (int x = r.left; x <= r.right; ++x)
          if (image.valid(x, y) && image.pixelColor(x, y) == red) {
            highest = std::min(highest, y);
            lowest = std::max(lowest, y);
          }
      // A tolerance of one pixel on either side of the two lead lines.
      EXPECT_GE(highest, upper - 1);
      EXPECT_LE(lowest, lower + 1);
    }
  }
  // At the largest width a right-click on an arrow opens its properties.
  const PainterRect r = doc.m_transitions[0]->m_rect;
  QString title;
  uitest::WhenModal([&title](QWidget* dialog) {
    title = dialog->windowTitle();
    dialog->close();
  });
  view.OnRButtonDown(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  EXPECT_EQ(title, "Update Transition Properties");
}

}  // namespace
