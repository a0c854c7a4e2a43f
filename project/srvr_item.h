// The item that stands for a whole project when it is copied as an
// embeddable object: its data is the project archive, its picture a blank
// square of fixed size.
#pragma once

class Archive;
class CPELKDoc;
struct EmbeddedObjectData;

// Aspects a container can ask an item for.
enum DrawAspect : int {
  kAspectContent = 1,
  kAspectThumbnail = 2,
  kAspectIcon = 4,
  kAspectDocPrint = 8,
};

// What drawing the item needs of a device: the mapping of its window.
class ItemDevice {
 public:
  virtual ~ItemDevice() = default;
  virtual void SetMapModeAnisotropic() = 0;
  virtual void SetWindowOrigin(int x, int y) = 0;
  virtual void SetWindowExtent(int cx, int cy) = 0;
};

struct ItemSize {
  int cx = 0;
  int cy = 0;
};

class CPELKSrvrItem {
 public:
  // Size of the item's content, 0.01 mm.
  static constexpr int kExtent = 3000;

  explicit CPELKSrvrItem(CPELKDoc& document) : document_(document) {}
  CPELKSrvrItem(const CPELKSrvrItem&) = delete;
  CPELKSrvrItem& operator=(const CPELKSrvrItem&) = delete;

  CPELKDoc& GetDocument() const { return document_; }

  // The document's record when this is the document's embedded item;
  // nothing otherwise.
  void Serialize(Archive& archive);
  // The content aspect: 3000 x 3000 and 1; any other aspect: 0 x 0 and 0.
  int OnGetExtent(int aspect, ItemSize& size) const;
  // Sets an anisotropic mapping whose window spans 3000 x 3000 from (0, 0)
  // and draws nothing: 1; 0 without a device.
  int OnDraw(ItemDevice* device, ItemSize size) const;

  // The object Copy puts on the clipboard: the archive Serialize writes,
  // the extent, the picture OnDraw makes and, when `includeLink` is set and
  // the project has a file, that file as the link source. False when the
  // archive cannot be written (after a message).
  bool MakeClipboardObject(bool includeLink, EmbeddedObjectData& object);

 private:
  CPELKDoc& document_;
};
