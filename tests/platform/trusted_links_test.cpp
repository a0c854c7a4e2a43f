// The rule for links in folders shared with other users, against a table
// of folders (sticky or not, who may write in them, whose they are) and of
// links (whose, and where on the way: the file itself, a folder on its
// way, the second link of a chain). Making links and folders of other users
// takes root; elsewhere the test is skipped.
#include "platform/trusted_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65533;        // a user who makes links
constexpr uid_t kFolderOwner = 65532;  // the owner of a shared folder

// A link at `link` to `target`, of the user `owner`.
void Link(const fs::path& target, const fs::path& link, uid_t owner) {
  fs::create_symlink(target, link);
  ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
}

}  // namespace

TEST(TrustedLinks, AnotherUsersLinkInASharedStickyFolderIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may make links and folders of other users";
  const fs::path dir = ScratchFolder("pelk_trusted_links");
  const fs::path mine = dir / "mine";  // the folder of the user who runs, with the file a link leads to
  fs::create_directory(mine);
  std::ofstream(mine / "notes") << "the user's own notes\n";
  const struct {
    const char* what;
    mode_t mode;  // the folder the links lie in
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  } folders[] = {
      {"another user's link in a sticky folder that all may write in", 01777, 0, kOther, false},
      {"another user's link in a sticky folder of a group", 01770, 0, kOther, false},
      {"another user's link in a sticky folder of another owner", 01777, kFolderOwner, kOther, false},
      {"the folder owner's link in a sticky folder", 01777, kFolderOwner, kFolderOwner, true},
      {"the user's own link in a sticky folder of another owner", 01777, kFolderOwner, 0, true},
      {"another user's link in a folder that is not sticky", 0777, 0, kOther, true},
      {"another user's link in a sticky folder that only its owner may write in", 01755, 0, kOther, true},
  };
  // Where the link lies on the way to the file written: the file itself; a
  // folder on its way; the second link of a chain, the first being the
  // user's own in a folder of the user's.
  const char* const ways[] = {"file", "folder", "chain"};
  for (const auto& folder : folders) {
    for (const char* way : ways) {
      SCOPED_TRACE(std::string(folder.what) + ", " + way);
      const fs::path shared = dir / "shared";
      fs::remove_all(shared);
      fs::create_directory(shared);
      ASSERT_EQ(chown(shared.c_str(), folder.folderOwner, folder.folderOwner), 0);
      ASSERT_EQ(chmod(shared.c_str(), folder.mode), 0);
      fs::path written, link;
      if (std::string(way) == "file") {
        link = written = shared / "Ground.elv";
        Link(mine / "notes", link, folder.linkOwner);
      } else if (std::string(way) == "folder") {
        link = shared / "data";
        Link(mine, link, folder.linkOwner);
        written = link / "notes";
      } else {
        link = shared / "hop";
        Link(mine / "notes", link, folder.linkOwner);
        written = mine / "Ground.elv";
        fs::create_symlink("../shared/./hop", written);
      }
      UntrustedLink found;
      EXPECT_EQ(FindUntrustedLink(written.string(), found), !folder.followed);
      EXPECT_EQ(LinksTrusted(written.string()), folder.followed);
      if (!folder.followed) {
        EXPECT_EQ(errno, kUntrustedLink);
        EXPECT_EQ(found.link, link.string());
        EXPECT_EQ(found.folder, shared.string());
        EXPECT_EQ(found.owner, folder.linkOwner);
        EXPECT_EQ(found.folderOwner, folder.folderOwner);
      }
      fs::remove(mine / "Ground.elv");
    }
  }
  // A relative path, and one whose "..": after a link lead where the link
  // leads, are walked as the kernel walks them.
  const fs::path shared = dir / "shared";
  fs::remove_all(shared);
  fs::create_directories(shared / "sub");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  Link(mine, shared / "data", kOther);
  const fs::path before = fs::current_path();
  fs::current_path(shared / "sub");
  EXPECT_FALSE(LinksTrusted("../data/notes"));
  EXPECT_FALSE(LinksTrusted("../sub/../data/../mine/notes"));
  EXPECT_TRUE(LinksTrusted("../../mine/notes"));
  EXPECT_TRUE(LinksTrusted("new.out"));
  fs::current_path(before);
  fs::remove_all(dir);
}
