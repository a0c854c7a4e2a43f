/*
 * Serves a project as an embedded item. Serializing writes the whole document, the extent is a
 * fixed square, and drawing only sets a mapping. MakeClipboardObject chains these: it archives the
 * document, takes the extent, and records what OnDraw sets through a PictureRecorder.
 */
#include "project/srvr_item.h"

#include "platform/archive.h"
#include "platform/messages.h"
#include "project/document_ui.h"
#include "project/pelk_doc.h"

namespace {

// Keeps the mapping a drawing sets up; the item draws nothing into it.
class PictureRecorder : public ItemDevice {
 public:
  void SetMapModeAnisotropic() override { picture.anisotropic = true; }
  void SetWindowOrigin(int x, int y) override {
    picture.originX = x;
    picture.originY = y;
  }
  void SetWindowExtent(int cx, int cy) override {
    picture.extentX = cx;
    picture.extentY = cy;
  }
  EmbeddedPicture picture;
};

}  // namespace

void CPELKSrvrItem::Serialize(Archive& archive) {
  // Only the document's own embedded item writes the document; any other item writes nothing.
  if (document_.GetEmbeddedItem() == this) document_.Serialize(archive);
}

int CPELKSrvrItem::OnGetExtent(int aspect, ItemSize& size) const {
  // Only the content aspect has a size; any other aspect gets an empty size and 0.
  if (aspect != kAspectContent) {
    size = ItemSize{};
    return 0;
  }
  size = ItemSize{kExtent, kExtent};
  return 1;
}

int CPELKSrvrItem::OnDraw(ItemDevice* device, ItemSize /*size*/) const {
  if (device == nullptr) return 0;
  device->SetMapModeAnisotropic();
  device->SetWindowOrigin(0, 0);
  device->SetWindowExtent(kExtent, kExtent);
  return 1;
}

bool CPELKSrvrItem::MakeClipboardObject(bool includeLink, EmbeddedObjectData& object) {
  object = EmbeddedObjectData{};
  try {
    Archive archive = Archive::ForStoring(object.nativeData);
    Serialize(archive);
  } catch (const ArchiveException& e) {
    ShowText(FormatString("Not able to copy the project: %s", e.what()), MB_OK | MB_ICONHAND);
    // Cleared again, so a failed copy leaves no partial native data.
    object = EmbeddedObjectData{};
    return false;
  }
  ItemSize size;
  OnGetExtent(kAspectContent, size);
  object.extentX = size.cx;
  object.extentY = size.cy;
  PictureRecorder recorder;
  OnDraw(&recorder, size);
  object.picture = recorder.picture;
  // A link source is given only for an opened project.
  if (includeLink && document_.m_bOpened) object.linkSource = document_.m_strProjectPath;
  return true;
}
