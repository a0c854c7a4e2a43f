// Symbolic links in folders that several users share. In a sticky folder
// that users other than its owner may write in (/tmp, a group's project
// folder with the sticky bit), any of them may put a link under a name that
// another user's run is about to write, leading to a file of that user
// anywhere. The kernel's guard (fs.protected_symlinks) does not apply to the
// writers, which follow links themselves and rename over the file at the
// end, and may be off. So its rule is applied here, whatever that setting:
// in such a folder a link is followed only when it belongs to the user who
// runs or to the folder's owner. Every link on the way counts: the folders
// of a path, the links a link's text passes through, each link of a chain.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>

// The errno value of a write refused for such a link. OpenFailureCause
// and WriteFailureText name the link and its owner.
inline constexpr int kUntrustedLink = ENOLINK;

// A link that is not followed, where it lies and whose it is.
struct UntrustedLink {
  std::string link;    // its path, through folders that are no links
  std::string folder;  // the folder it lies in
  uid_t owner = 0;
  uid_t folderOwner = 0;
};

// The first link on the way to `path` (its last part followed too, as a
// writer follows it) that is not followed; false when there is none. The
// way is walked as the kernel walks it, up to the first part that does not
// exist.
bool FindUntrustedLink(const std::string& path, UntrustedLink& found);

// Whether `path` may be followed to write it: false, with errno
// kUntrustedLink, when FindUntrustedLink finds a link on its way.
bool LinksTrusted(const std::string& path);

// "it leads through the symbolic link '/tmp/s/Ground.elv' of the user
// 'bob', in the folder '/tmp/s' that other users may write in (sticky): a
// link there is followed only when it is yours or belongs to the folder's
// owner 'root'"; empty when `path` leads through no such link.
std::string UntrustedLinkCause(const std::string& path);

// What clears the way: the link's owner or the folder's removes it, or the
// work moves to a folder of the user's own, told by `elsewhere` ("save the
// project in a folder of your own (File > Save As) and work there.").
// Empty when `path` leads through no such link.
std::string UntrustedLinkWayOut(const std::string& path, const std::string& elsewhere);
