// The project view: the project drawn as a diagram (one box per polyad,
// from the ground polyad at the bottom to the last one at the top, the
// transitions beside them, the point group and the comments above), in the
// colours of the calculation statuses; scrolling; right-clicks that open the
// properties of what is under the pointer; and the handlers of the Model,
// Calculus and Fit commands and of View > Font (view_commands.cpp).
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>

#include "project/painter.h"
#include "ui/qt_painter.h"
#include "ui/view_layout.h"

class CPELKDoc;
class CPolyad;
class CTransition;
class QPaintDevice;

class CPELKView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit CPELKView(CPELKDoc& document, QWidget* parent = nullptr);

  CPELKDoc& GetDocument() const { return document_; }

  // The document's font: Arial, 12 logical units high, normal weight.
  void OnCreate();
  // A new layout: label size, diagram and scroll offsets back to 0.
  void OnInitialUpdate();
  // The scroll bars are set again at the next paint (after a change of
  // size, of the polyads or of the font).
  void ResetScrollLayout() { scrollBarsSet_ = false; }

  // Draws the diagram on `device`, whose drawable area is `clientPixels`.
  // A screen paint follows the scroll bars and stores where the polyads,
  // transitions, header and comments were drawn, for the right-clicks. A
  // page (screen false) shows the whole diagram from its origin, smaller
  // when the page is smaller, with the comments wrapped within the page, and
  // leaves the screen's layout alone.
  void OnDraw(QPainter& painter, QSize clientPixels, bool screen);
  // The whole diagram as a picture at the screen's resolution.
  QImage DiagramImage();

  // The view font as a Qt font for a device of `dpiY` pixels per inch.
  QFont DiagramFont(int dpiY) const;

  // Runs a view command by its identifier; false for an identifier that is
  // not a view command.
  bool RunCommand(int commandId);

  // The right-click at a point of the window, in pixels.
  void OnRButtonDown(QPoint point);

  // Model commands.
  void OnModelNewVibrationalPattern();
  void OnModelVibrationalPatternProperties();
  void OnModelOpenVibrationalPattern();
  void OnModelAddPolyad();
  void OnModelPolyadProperties();
  void UpdatePolyad(CPolyad& polyad);
  void OnModelDeletePolyad();
  void OnModelAddTransition();
  void OnModelTransitionProperties();
  void UpdateTransition(CTransition& transition);
  void OnModelDeleteTransition();
  void OnModelComments();
  // Calculus commands.
  void OnCalculusParameters();
  void OnCalculusBuild();
  void OnCalculusRebuild();
  void OnCalculusEigenVectors();
  void OnCalculusPredictions();
  void OnCalculusPartitionFunction();
  void OnCalculusOptions();
  void OnCalculusVerifyStatus();
  void OnCalculusLevelInfo();
  // Fit > Positions, Fit > Intensities, Calculus > Combinational
  // Differences.
  void OnFitPositions();
  void OnFitIntensities();
  void OnCalculusCombinationalDifferences();
  // Fit > Statistics (fit_statistics.cpp).
  void OnFitStatistics();
  // View > Font.
  void OnViewFont();

  // Where the header and the comments were last drawn, in pixels.
  QRect HeaderRect() const { return rectHeader_; }
  QRect CommentsRect() const { return rectComments_; }
  // Whether the last paint found too little space for the diagram.
  bool NoSpace() const { return noSpace_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct ScreenLayout {
    QSize sizeBox;
    PainterRect rectDiagram;
    QSize sizeClientLogical;
    bool noSpace;
  };
  void RestoreScreenLayout(const ScreenLayout& layout);
  void CalcLayout(const QFont& font, const ViewMapping& mapping);
  void UpdateScrollBars();
  void OnScrollAction(Qt::Orientation orientation, int action);
  void OnThumbReleased(Qt::Orientation orientation);
  // The state of one scroll bar with the bar's present range, and the part
  // of the diagram hidden along it.
  ScrollBarState& SyncedScrollState(Qt::Orientation orientation, QScrollBar*& bar, int& hidden);
  void SetupScrollBar(Qt::Orientation orientation);

  CPELKDoc& document_;
  QSize sizeBox_{0, 0};  // label width and height, logical units
  PainterRect rectDiagram_{};
  QSize sizeClient_{-1, -1};  // pixels
  QSize sizeClientLogical_{0, 0};
  ScrollBarState horizontal_;
  ScrollBarState vertical_;
  QRect rectComments_;
  QRect rectHeader_;
  bool scrollBarsSet_ = false;
  bool noSpace_ = false;
};
