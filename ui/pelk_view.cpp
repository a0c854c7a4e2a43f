/*
 * Draws the project diagram and handles the view's scrolling and right-clicks. Each paint goes
 * through OnDraw. CalcLayout sizes the label box from the widest polyad label and derives the
 * diagram's extent. Polyads, transitions, the group header and the comments are then drawn through
 * a QtPainter, and the rectangles where they landed are kept so that OnRButtonDown can test clicks
 * against them. Pages and pictures also go through OnDraw, but they save and restore the screen
 * layout and the item rectangles. The scroll offsets in horizontal_ and vertical_ change only
 * through OnScrollAction and OnThumbReleased. The bars' visibility is worked out again on the
 * first paint after scrollBarsSet_ is cleared.
 */
#include "ui/pelk_view.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <cstring>

#include "platform/messages.h"
#include "project/model_damage.h"
#include "project/pelk_doc.h"

namespace {

// The polyad label format. The widest label produced with it, across all polyads, sets the width
// of every box.
constexpr const char* kPolyadLabelFormat = "%1d %8s J=%2d Order=%1d";
// Gives the box a minimum width, even with no polyads or only short names.
constexpr const char* kPolyadLabelSample = "1 Ground00 J=20 Order=5";
// Both bars keep this fixed range whatever the size of the diagram.
constexpr int kScrollRange = 1000;

// The pen width of this document while it draws, whichever document is
// active; the active document's width is put back afterwards.
class DocumentPenWidth {
 public:
  // Saves the global width before overwriting it, so that the destructor restores it on every exit
  // from the drawing scope. The thick width is used when m_bThickLine is set.
  explicit DocumentPenWidth(const CPELKDoc& document) : saved_(g_nCurrentPenWidth) {
    g_nCurrentPenWidth = document.m_bThickLine ? document.m_nThickPenWidth : document.m_nThinPenWidth;
  }
  ~DocumentPenWidth() { g_nCurrentPenWidth = saved_; }
  DocumentPenWidth(const DocumentPenWidth&) = delete;
  DocumentPenWidth& operator=(const DocumentPenWidth&) = delete;

 private:
  int saved_;
};

// Reads the stored corners as pixels. normalized() lets contains() work whichever way round the
// corners were stored.
QRect DeviceRect(const PainterRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)).normalized(); }

// Draws `text` with its top-left corner at a logical point, clipped to a
// logical rectangle (top above bottom); returns the clip in pixels. A
// wrapped text is broken into lines at word boundaries within the rectangle.
QRect DrawTextAt(QPainter& painter, const ViewMapping& mapping, PainterPoint at, const PainterRect& clip,
                 const QString& text, bool wrapped = false) {
  // Logical y runs upward while pixel y runs downward, so the converted corners are normalized
  // into a proper rectangle.
  const PainterPoint a = mapping.ToDevice({clip.left, clip.top});
  const PainterPoint b = mapping.ToDevice({clip.right, clip.bottom});
  const QRect area = QRect(QPoint(a.x, a.y), QPoint(b.x, b.y)).normalized();
  const PainterPoint origin = mapping.ToDevice(at);
  painter.save();
  painter.setClipRect(area, Qt::IntersectClip);
  painter.setPen(Qt::black);
  if (wrapped) {
    // A wrapped text gets a box from the origin to the clip's bottom-right corner, so word wrap
    // breaks lines at the clip's right edge.
    painter.drawText(QRect(QPoint(origin.x, origin.y), area.bottomRight()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  } else {
    // drawText at a point takes the baseline, so adding one ascent puts the text's top at the
    // requested point.
    painter.drawText(QPoint(origin.x, origin.y + painter.fontMetrics().ascent()), text);
  }
  // Restoring drops this text's clip and pen, so later drawing is not clipped to this rectangle.
  painter.restore();
  return area;
}

// Name is a fixed four-character field that may lack a terminator. strnlen stops the read at 4.
std::string GroupName(const GROUP_TABLE& table) { return std::string(table.Name, strnlen(table.Name, 4)); }

}  // namespace

CPELKView::CPELKView(CPELKDoc& document, QWidget* parent) : QAbstractScrollArea(parent), document_(document) {
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // Both bars are configured here but start hidden. UpdateScrollBars shows them once the diagram
  // outgrows the window.
  SetupScrollBar(Qt::Horizontal);
  SetupScrollBar(Qt::Vertical);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CPELKView::SetupScrollBar(Qt::Orientation orientation) {
  QScrollBar* bar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
  bar->setRange(0, kScrollRange);
  // With tracking off, dragging the thumb does not move the diagram. OnThumbReleased applies the
  // thumb's position once, on release.
  bar->setTracking(false);
  connect(bar, &QAbstractSlider::actionTriggered, this,
          [this, orientation](int action) { OnScrollAction(orientation, action); });
  connect(bar, &QAbstractSlider::sliderReleased, this, [this, orientation] { OnThumbReleased(orientation); });
}

void CPELKView::OnCreate() {
  // Fills a Windows-style font record: height 12, weight 400, ANSI character set and a Swiss
  // variable-pitch family, copied with room left for the terminator.
  LogFontA font;
  font.height = 12;
  font.weight = 400;
  font.charSet = 0;          // ANSI
  font.pitchAndFamily = 34;  // variable pitch, Swiss
  std::strncpy(font.faceName.data(), "Arial", font.faceName.size() - 1);
  document_.m_logFont = font;
  document_.m_font = document_.Ui().CreateViewFont(font);
  // If the UI cannot create a font from the record, the document falls back to the system font.
  if (!document_.m_font) document_.m_font = document_.Ui().SystemFont();
}

void CPELKView::OnInitialUpdate() {
  sizeBox_ = QSize(0, 0);
  rectDiagram_ = PainterRect{};
  horizontal_.offset = vertical_.offset = 0;
  horizontal_.position = vertical_.position = 0;
  // Clearing this makes the next paint decide again whether each scroll bar is needed.
  scrollBarsSet_ = false;
}

QFont CPELKView::DiagramFont(int dpiY) const {
  // A created font's own record takes precedence over the stored logical record.
  const LogFontA& description = document_.m_font ? *document_.m_font : document_.m_logFont;
  // A record with no face name draws with the default family (a font with
  // an empty family cannot be recorded into a picture or a preview).
  QFont font;
  const size_t faceLength = strnlen(description.faceName.data(), description.faceName.size());
  if (faceLength > 0) font.setFamily(QString::fromLatin1(description.faceName.data(), static_cast<int>(faceLength)));
  // A zero height falls back to 12, and a negative height counts by its magnitude.
  const int height = description.height != 0 ? std::abs(description.height) : 12;
  // The height scales by dpiY/100 with integer division. For example, 12 at 96 dpi gives 1152/100
  // = 11 pixels, and the result is never below 1.
  font.setPixelSize(std::max(1, height * dpiY / 100));
  // A weight outside 100 to 900 leaves Qt's default weight in place.
  if (description.weight >= 100 && description.weight <= 900)
    font.setWeight(static_cast<QFont::Weight>(description.weight));
  font.setItalic(description.italic != 0);
  font.setUnderline(description.underline != 0);
  font.setStrikeOut(description.strikeOut != 0);
  return font;
}

void CPELKView::CalcLayout(const QFont& font, const ViewMapping& mapping) {
  const QFontMetrics metrics(font);
  // The width starts at the sample label's width, so each polyad's label can only widen the box.
  int width = mapping.WidthToLogical(metrics.horizontalAdvance(kPolyadLabelSample));
  const int height = mapping.HeightToLogical(metrics.height());
  for (const auto& polyad : document_.m_polyads) {
    const std::string label = FormatString(kPolyadLabelFormat, polyad->m_nNumber, polyad->m_strName.c_str(),
                                           polyad->m_nJMax, polyad->m_nOrder);
    width = std::max(width, mapping.WidthToLogical(metrics.horizontalAdvance(QString::fromStdString(label))));
  }
  sizeBox_ = QSize(width, height);
  // DiagramExtent reads the global pen width. For that reason the caller must already have set the
  // pen width, as OnDraw does with DocumentPenWidth.
  rectDiagram_ = DiagramExtent(width, height, g_nCurrentPenWidth, static_cast<int>(document_.m_polyads.size()));
}

void CPELKView::OnDraw(QPainter& painter, QSize clientPixels, bool screen) {
  // This must come first, because CalcLayout and every Draw call read g_nCurrentPenWidth.
  const DocumentPenWidth penWidth(document_);
  // A page or a picture leaves the window's layout as the screen has it.
  const ScreenLayout savedLayout{sizeBox_, rectDiagram_, sizeClientLogical_, noSpace_};
  const int dpiX = painter.device()->logicalDpiX();
  const int dpiY = painter.device()->logicalDpiY();
  ViewMapping mapping;
  QFont font;
  // On a page the whole diagram is drawn from its origin, made smaller when
  // the page is smaller than the diagram.
  for (double scale = 1.0;;) {
    // Clamped at 1 so that a very small scale never produces a zero dpi.
    const int scaledX = std::max(1, static_cast<int>(dpiX * scale)),
              scaledY = std::max(1, static_cast<int>(dpiY * scale));
    mapping = ViewMapping::ForViewSize(document_.m_viewSize[0], document_.m_viewSize[1], scaledX, scaledY);
    sizeClientLogical_ =
        QSize(mapping.WidthToLogical(clientPixels.width()), mapping.HeightToLogical(clientPixels.height()));
    font = DiagramFont(scaledY);
    CalcLayout(font, mapping);
    // The screen is never scaled. Below a scale of 0.05 the loop gives up, so a page that is far
    // too small cannot loop forever.
    if (screen || scale < 0.05) break;
    const double fitX = static_cast<double>(sizeClientLogical_.width()) / (rectDiagram_.right - rectDiagram_.left + 1);
    const double fitY = static_cast<double>(sizeClientLogical_.height()) / (rectDiagram_.top - rectDiagram_.bottom + 1);
    const double fit = std::min(fitX, fitY);
    if (fit >= 1.0) break;
    scale *= fit * 0.98;
  }
  painter.setFont(font);
  // Restores the screen layout on every exit from a page or picture draw, including the early "no
  // space" return.
  struct Restore {
    CPELKView& view;
    ScreenLayout saved;
    bool active;
    ~Restore() {
      if (active) view.RestoreScreenLayout(saved);
    }
  } restore{*this, savedLayout, !screen};

  const int w = sizeBox_.width(), h = sizeBox_.height(), p = g_nCurrentPenWidth;
  // There is no space when the label box is at least as wide as the window, or when three box
  // heights fill its height. For example, with h = 40 and a client 120 high, 3 * 40 >= 120.
  noSpace_ = w >= sizeClientLogical_.width() || 3 * h >= sizeClientLogical_.height();
  if (noSpace_) {
    painter.save();
    painter.setClipRect(QRect(QPoint(0, 0), clientPixels));
    painter.drawText(QPoint(0, painter.fontMetrics().ascent()), "no space");
    painter.restore();
    return;
  }
  // The bars are set once per layout reset: after OnInitialUpdate, a size change or
  // ResetScrollLayout.
  if (screen && !scrollBarsSet_) {
    UpdateScrollBars();
    scrollBarsSet_ = true;
  }
  const int diagramWidth = rectDiagram_.right - rectDiagram_.left;
  const int diagramHeight = rectDiagram_.top - rectDiagram_.bottom;
  if (screen) {
    // An offset applies only while the diagram exceeds the window along that axis. The vertical
    // offset is negated because logical y runs upward.
    mapping.windowOriginX = diagramWidth > sizeClientLogical_.width() ? horizontal_.offset : 0;
    mapping.windowOriginY = diagramHeight > sizeClientLogical_.height() ? -vertical_.offset : 0;
  }

  // Printing must not move the rectangles that the right-clicks test.
  std::vector<PainterRect> savedRects;
  // Saved in order, polyads first and then transitions. The restore at the end walks the same
  // order.
  if (!screen) {
    for (const auto& polyad : document_.m_polyads) savedRects.push_back(polyad->m_rect);
    for (const auto& transition : document_.m_transitions) savedRects.push_back(transition->m_rect);
  }

  QtPainter drawing(painter, mapping);
  const int polyadCount = static_cast<int>(document_.m_polyads.size());
  const int size[2] = {w, h};
  // A damaged polyad or transition (model_damage.h) has no place in the
  // diagram: it is not drawn, and no click finds it.
  for (size_t i = 0; i < document_.m_polyads.size(); ++i) {
    CPolyad& polyad = *document_.m_polyads[i];
    // A polyad that fails the check gets an empty rectangle instead of being drawn.
    if (PolyadNumberFits(polyad, i))
      polyad.Draw(drawing, polyadCount, 0, size);
    else
      polyad.m_rect = PainterRect{};
  }
  for (size_t i = 0; i < document_.m_transitions.size(); ++i) {
    CTransition& transition = *document_.m_transitions[i];
    if (!TransitionPolyadsExist(transition, document_.m_polyads.size())) {
      transition.m_rect = PainterRect{};
      continue;
    }
    // The ordinal is 1 plus the number of earlier transitions, damaged ones included, that share
    // this upper polyad. For example, uppers 1, 2, 1 give ordinals 1, 1, 2.
    int ordinal = 1;
    for (size_t k = 0; k < i; ++k)
      if (document_.m_transitions[k]->m_nUpper == transition.m_nUpper) ++ordinal;
    transition.Draw(drawing, polyadCount, 0, ordinal, static_cast<int>(i), size);
  }

  // The header: the point group, to the right of the top polyad's box or in
  // the middle of an empty project.
  const QString header = document_.m_groupTable.Loaded == 1
                             ? QString::fromStdString("Group:" + GroupName(document_.m_groupTable))
                             : QString("Please, Setup Vibrational Pattern");
  const int textWidth = mapping.WidthToLogical(painter.fontMetrics().horizontalAdvance(header));
  const int left = mapping.windowOriginX, top = mapping.windowOriginY;
  if (polyadCount == 0) {
    // The empty project's text area is the window inset by two pen widths on every side.
    const PainterRect r{left + 2 * p, top - 2 * p, left + sizeClientLogical_.width() - 2 * p,
                        top + 2 * p - sizeClientLogical_.height()};
    // d centres the text horizontally. It is clamped at 0, so text wider than the area starts at
    // its left edge.
    const int d = std::max(0, (r.right - textWidth - r.left) / 2);
    const QRect area = DrawTextAt(painter, mapping, {r.left + d, (r.top + r.bottom) / 2 + h / 2}, r, header);
    if (screen) {
      rectHeader_ = area;
      rectComments_ = QRect();
    }
  } else {
    // For example, with h = 20 and p = 2, the header box runs from 12 + 1 - 40 = -27 down to -40 -
    // 1 - 12 = -53.
    const int boxTop = h * 6 / 10 + p / 2 - 2 * h;
    const int boxBottom = -2 * h - p / 2 - h * 6 / 10;
    PainterRect r{HeaderLeft(w, h, p, polyadCount), boxTop, rectDiagram_.right - 2 * p, boxBottom};
    const int d = std::max(0, (r.right - textWidth - r.left) / 2);
    const QRect headerArea = DrawTextAt(painter, mapping, {r.left + d, r.top - p}, r, header);
    // The comments box is the header box moved two box heights down; with the figures above, -67
    // to -93.
    r.top -= 2 * h;
    r.bottom -= 2 * h;
    // The comments may run on to the window's right edge when it is wider
    // than the diagram.
    r.right = std::max(r.right, left + sizeClientLogical_.width() - 2 * p);
    QString comments = QString::fromStdString(document_.m_strComments).simplified();
    if (comments.isEmpty()) comments = "Comments ...";
    QRect commentsArea;
    if (screen) {
      // The comments reuse the header's offset d, so both texts start at the same x.
      commentsArea = DrawTextAt(painter, mapping, {r.left + d, r.top - p}, r, comments);
    } else {
      // On paper the comments wrap within the page, down to its foot.
      r.bottom = top - sizeClientLogical_.height();
      commentsArea = DrawTextAt(painter, mapping, {r.left + d, r.top - p}, r, comments, true);
    }
    // Only a screen paint updates the click areas. A page leaves the areas of the last screen
    // paint in place.
    if (screen) {
      rectHeader_ = headerArea;
      rectComments_ = commentsArea;
    }
  }

  if (!screen) {
    size_t k = 0;
    // Puts back the rectangles saved before drawing, in the same polyad-then-transition order.
    for (auto& polyad : document_.m_polyads) polyad->m_rect = savedRects[k++];
    for (auto& transition : document_.m_transitions) transition->m_rect = savedRects[k++];
  }
}

void CPELKView::RestoreScreenLayout(const ScreenLayout& layout) {
  sizeBox_ = layout.sizeBox;
  rectDiagram_ = layout.rectDiagram;
  sizeClientLogical_ = layout.sizeClientLogical;
  noSpace_ = layout.noSpace;
}

QImage CPELKView::DiagramImage() {
  // The diagram's extent at the screen's resolution, and room for the
  // comments beside the header.
  QImage probe(1, 1, QImage::Format_RGB32);
  const ScreenLayout saved{sizeBox_, rectDiagram_, sizeClientLogical_, noSpace_};
  const ViewMapping mapping = ViewMapping::ForViewSize(document_.m_viewSize[0], document_.m_viewSize[1],
                                                       probe.logicalDpiX(), probe.logicalDpiY());
  const QFont font = DiagramFont(probe.logicalDpiY());
  CalcLayout(font, mapping);
  const PainterPoint topLeft = mapping.ToDevice({rectDiagram_.left, rectDiagram_.top});
  const PainterPoint bottomRight = mapping.ToDevice({rectDiagram_.right, rectDiagram_.bottom});
  // The diagram's pixel extent plus 2, so that lines on its outer edge stay inside the image.
  const int width = std::abs(bottomRight.x - topLeft.x) + 2;
  const int height = std::abs(bottomRight.y - topLeft.y) + 2;
  // The layout is put back before drawing because OnDraw, with screen false, computes its own
  // layout for the image.
  RestoreScreenLayout(saved);
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  // Drawn as a page, so the picture shows the whole diagram from its origin without the scroll
  // offsets.
  OnDraw(painter, image.size(), false);
  return image;
}

void CPELKView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(viewport());
  OnDraw(painter, viewport()->size(), true);
}

void CPELKView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Only a real change of viewport size makes the next paint reconsider the bars.
  if (viewport()->size() != sizeClient_) {
    sizeClient_ = viewport()->size();
    scrollBarsSet_ = false;
  }
}

void CPELKView::scrollContentsBy(int /*dx*/, int /*dy*/) {}  // the offsets move only by OnScrollAction

void CPELKView::UpdateScrollBars() {
  // A bar is needed when the diagram's logical extent along that axis exceeds the window's.
  const bool vertical = sizeClientLogical_.height() < rectDiagram_.top - rectDiagram_.bottom;
  const bool horizontal = sizeClientLogical_.width() < rectDiagram_.right - rectDiagram_.left;
  // Showing a bar resizes the window: done after this paint.
  QMetaObject::invokeMethod(
      this,
      [this, vertical, horizontal] {
        setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      },
      Qt::QueuedConnection);
}

namespace {

ScrollCode CodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return ScrollCode::kLineBack;
    case QAbstractSlider::SliderSingleStepAdd:
      return ScrollCode::kLineForward;
    case QAbstractSlider::SliderPageStepSub:
      return ScrollCode::kPageBack;
    case QAbstractSlider::SliderPageStepAdd:
      return ScrollCode::kPageForward;
    case QAbstractSlider::SliderToMinimum:
      return ScrollCode::kToStart;
    case QAbstractSlider::SliderToMaximum:
      return ScrollCode::kToEnd;
    default:
      // OnScrollAction ignores this code, so thumb dragging and no-action signals move nothing
      // until the thumb is released.
      return ScrollCode::kOther;  // thumb tracking
  }
}

}  // namespace

ScrollBarState& CPELKView::SyncedScrollState(Qt::Orientation orientation, QScrollBar*& bar, int& hidden) {
  const bool isHorizontal = orientation == Qt::Horizontal;
  ScrollBarState& state = isHorizontal ? horizontal_ : vertical_;
  bar = isHorizontal ? horizontalScrollBar() : verticalScrollBar();
  // The hidden part is the diagram's extent minus the window's; it is zero or negative when the
  // diagram fits. For example, a diagram 1500 wide in a window 1000 wide hides 500.
  hidden = isHorizontal ? rectDiagram_.right - sizeClientLogical_.width() - rectDiagram_.left
                        : rectDiagram_.top - sizeClientLogical_.height() - rectDiagram_.bottom;
  // Copies the bar's present range into the state that ApplyScroll works on.
  state.minimum = bar->minimum();
  state.maximum = bar->maximum();
  return state;
}

void CPELKView::OnScrollAction(Qt::Orientation orientation, int action) {
  const ScrollCode code = CodeOf(action);
  if (code == ScrollCode::kOther) return;
  QScrollBar* bar = nullptr;
  int hidden = 0;
  ScrollBarState& state = SyncedScrollState(orientation, bar, hidden);
  const bool moved = ApplyScroll(code, 0, hidden, state);
  // The slider is set to the computed position even when nothing moved, so the bar and the offset
  // agree. Only a real move repaints.
  bar->setSliderPosition(state.position);
  if (moved) viewport()->update();
}

void CPELKView::OnThumbReleased(Qt::Orientation orientation) {
  QScrollBar* bar = nullptr;
  int hidden = 0;
  ScrollBarState& state = SyncedScrollState(orientation, bar, hidden);
  // The thumb's position on release goes to ApplyScroll as an explicit position.
  if (ApplyScroll(ScrollCode::kThumbPosition, bar->sliderPosition(), hidden, state)) viewport()->update();
}

void CPELKView::mousePressEvent(QMouseEvent* event) {
  // Only the right button is handled here. Other buttons go to the scroll area's default handling.
  if (event->button() == Qt::RightButton) {
    OnRButtonDown(event->position().toPoint());
    return;
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void CPELKView::OnRButtonDown(QPoint point) {
  // The first hit wins, tested in order: polyads, then transitions, then the header, then the
  // comments. The rectangles are those of the last screen paint.
  for (auto& polyad : document_.m_polyads) {
    if (DeviceRect(polyad->m_rect).contains(point)) {
      UpdatePolyad(*polyad);
      return;
    }
  }
  for (auto& transition : document_.m_transitions) {
    if (DeviceRect(transition->m_rect).contains(point)) {
      UpdateTransition(*transition);
      return;
    }
  }
  if (rectHeader_.contains(point)) {
    OnModelVibrationalPatternProperties();
  } else if (rectComments_.contains(point)) {
    OnModelComments();
  }
}
