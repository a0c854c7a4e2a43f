/*
 * Transfers a drawn item's rectangle and time stamps through an archive in either direction, and
 * converts a logical rectangle to device coordinates corner by corner.
 */
#include "project/drawn_item.h"

#include "platform/archive.h"

void TransferDrawnRect(Archive& archive, PainterRect& rect, std::int16_t storedTag) {
  // Filled from rect in both directions; when loading, Read overwrites it.
  std::int32_t corners[4] = {rect.left, rect.top, rect.right, rect.bottom};
  if (archive.IsStoring()) {
    archive.Write(corners, sizeof corners);
    archive << storedTag;
  } else {
    archive.Read(corners, sizeof corners);
    rect = PainterRect{corners[0], corners[1], corners[2], corners[3]};
    // Read only to move past the stored tag, which is discarded.
    std::int16_t skipped = 0;
    archive >> skipped;
  }
}

void TransferTimes(Archive& archive, std::initializer_list<std::int64_t*> times) {
  for (std::int64_t* time : times) {
    if (archive.IsStoring())
      archive.WriteTime(*time);
    else
      *time = archive.ReadTime();
  }
}

PainterRect DeviceRect(const Painter& painter, const PainterRect& logical) {
  const PainterPoint topLeft = painter.LogicalToDevice({logical.left, logical.top});
  const PainterPoint bottomRight = painter.LogicalToDevice({logical.right, logical.bottom});
  return PainterRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}
