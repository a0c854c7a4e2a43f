#include "project/transition.h"

#include <algorithm>

#include "platform/archive.h"
#include "platform/printable_text.h"
#include "project/drawn_item.h"
#include "project/pen_selection.h"

void CTransition::Serialize(Archive& archive) {
  TransferDrawnRect(archive, m_rect, 1);
  archive.Transfer(m_nUpper);
  archive.Transfer(m_nLower);
  archive.Transfer(m_nDipoleOrder);
  archive.Transfer(m_strName);
  archive.Transfer(m_strParFile);
  archive.Transfer(m_strMteFile);
  archive.Transfer(m_strTirFile);
  archive.Transfer(m_strPrdFile);
  archive.Transfer(m_bUseObserved);
  archive.Transfer(m_strExpFile);
  // An int32 1 and the observed-lines path again: written, read and ignored.
  if (archive.IsStoring()) {
    archive << std::int32_t{1};
    archive.WriteString(m_strExpFile);
  } else {
    std::int32_t ignored = 0;
    archive >> ignored;
    archive.ReadString();
  }
  archive.Transfer(m_bDivideA1A2);
  archive.Transfer(m_nObsIntensityUnits);
  archive.Transfer(m_nStatus);
  TransferTimes(archive, {&m_tPar, &m_tMte, &m_tTir, &m_tPrd, &m_tExtra});
  // A last time stamp, always 0: written, read and ignored.
  if (archive.IsStoring())
    archive.WriteTime(0);
  else
    archive.ReadTime();
}

int CTransition::Draw(Painter& painter, int polyadCount, int /*reserved*/, int /*index*/, int /*reserved2*/,
                      const int size[2]) {
  const int n = polyadCount, w = size[0], h = size[1], pw = g_nCurrentPenWidth;
  const int yU = h - 3 * h * (n - m_nUpper);
  const int yL = h - 3 * h * (n - m_nLower);
  // An arrow is drawn as with the pen width at which it fits between the
  // two lead lines (its shaft from one pen width below the upper line, its
  // head three pen widths long): the document's, unless a thick pen would
  // turn it over between close polyads.
  const int ap = m_nUpper == m_nLower ? pw : std::max(1, std::min(pw, (yU - yL) / 6));
  const PainterColour colour = StatusColour(m_nStatus);
  PenSelection thick(painter, colour, 2 * ap);
  PenSelection thin(painter, colour, ap);
  if (!thick.Created() || !thin.Created()) return 0;

  PainterRect rect;
  if (m_nUpper == m_nLower) {
    thin.Select();
    const int f = n - m_nUpper;
    const int left = w + 6 * pw * (n * f - f * (f + 1) / 2 + 2);
    const int right = left + static_cast<int>(1.5 * h);
    const int top = yU + static_cast<int>(0.75 * h);
    const int bottom = yU - static_cast<int>(0.75 * h);
    painter.Ellipse(PainterRect{left, top, right, bottom});
    rect = PainterRect{left, top, right, bottom};
  } else {
    const int l = n - m_nUpper;
    const int x = w + 6 * pw * (m_nUpper + n * (l - 1) - l * (l - 1) / 2 - m_nLower + 1);
    thick.Select();
    painter.Line({x, yU - ap}, {x, yL + ap});
    thin.Select();
    painter.Line({x, yL + ap}, {x + 2 * ap, yL + 4 * ap});
    painter.Line({x, yL + ap}, {x - 2 * ap, yL + 4 * ap});
    rect = PainterRect{x - 2 * ap, yU - ap, x + 2 * ap, yL + ap};
  }
  m_rect = DeviceRect(painter, rect);
  return 1;
}

bool TransitionJoins(const CTransition& transition, const CPolyad& polyad, const PolyadList& polyads) {
  return NamedPolyad(polyads, transition.m_nUpper) == &polyad || NamedPolyad(polyads, transition.m_nLower) == &polyad;
}

std::string TransitionListEntry(const CTransition& transition) {
  return std::to_string(transition.m_nLower) + " " + std::to_string(transition.m_nUpper) + " " +
         ShownName(transition.m_strName);
}
