// The item that stands for a project as an embeddable object: its extent,
// its blank picture, and Copy putting on the clipboard exactly the archive
// a save writes.
#include <gtest/gtest.h>

#include "document_test_support.h"
#include "platform/recording_sink.h"
#include "project/srvr_item.h"

using namespace doctest;

namespace {

class RecordingDevice : public ItemDevice {
 public:
  void SetMapModeAnisotropic() override { calls.push_back("anisotropic"); }
  void SetWindowOrigin(int x, int y) override { calls.push_back(FormatString("origin %d %d", x, y)); }
  void SetWindowExtent(int cx, int cy) override { calls.push_back(FormatString("extent %d %d", cx, cy)); }
  std::vector<std::string> calls;
};

TEST(ServerItem, ExtentAndBlankPicture) {
  CPELKDoc doc;
  CPELKSrvrItem& item = *doc.GetEmbeddedItem();
  EXPECT_EQ(&item.GetDocument(), &doc);
  EXPECT_EQ(doc.GetEmbeddedItem(), &item);
  ItemSize size{7, 7};
  EXPECT_EQ(item.OnGetExtent(kAspectContent, size), 1);
  EXPECT_EQ(size.cx, 3000);
  EXPECT_EQ(size.cy, 3000);
  for (int aspect : {kAspectThumbnail, kAspectIcon, kAspectDocPrint}) {
    size = ItemSize{7, 7};
    EXPECT_EQ(item.OnGetExtent(aspect, size), 0);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
  }
  RecordingDevice device;
  EXPECT_EQ(item.OnDraw(&device, ItemSize{100, 100}), 1);
  EXPECT_EQ(device.calls, (std::vector<std::string>{"anisotropic", "origin 0 0", "extent 3000 3000"}));
  EXPECT_EQ(item.OnDraw(nullptr, ItemSize{}), 0);
}

TEST(ServerItem, CopyPutsTheSavedArchiveOnTheClipboard) {
  ScopedRecordingSink sink;
  TempDir dir;
  RecordingUi ui;
  CPELKDoc doc;
  doc.SetUi(&ui);
  doc.OnNewDocument();
  FillProject(doc);
  const std::string path = dir / "project.plk";
  ASSERT_EQ(doc.OnSaveDocument(path), 1);

  doc.OnEditCopy();
  EXPECT_EQ(ui.clipboard.nativeData, Contents(path));
  EXPECT_EQ(ui.clipboard.extentX, 3000);
  EXPECT_EQ(ui.clipboard.extentY, 3000);
  EXPECT_TRUE(ui.clipboard.picture.anisotropic);
  EXPECT_EQ(ui.clipboard.picture.extentX, 3000);
  EXPECT_EQ(ui.clipboard.picture.extentY, 3000);
  EXPECT_EQ(ui.clipboard.linkSource, path);

  // The object read back is the project.
  CPELKDoc copy;
  Archive archive = Archive::ForLoading(ui.clipboard.nativeData);
  copy.GetEmbeddedItem()->Serialize(archive);
  EXPECT_EQ(copy.m_polyads.size(), 3u);
  EXPECT_EQ(copy.m_strComments, doc.m_strComments);

  // A project never saved copies without a link.
  CPELKDoc fresh;
  fresh.SetUi(&ui);
  fresh.OnNewDocument();
  fresh.OnEditCopy();
  EXPECT_EQ(ui.clipboard.linkSource, "");
  EXPECT_FALSE(ui.clipboard.nativeData.empty());

  // An item that is not the document's embedded item carries nothing.
  CPELKSrvrItem other(doc);
  EmbeddedObjectData object;
  ASSERT_TRUE(other.MakeClipboardObject(false, object));
  EXPECT_TRUE(object.nativeData.empty());
  EXPECT_EQ(sink->Count(), 0u);
}

}  // namespace
