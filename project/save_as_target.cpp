#include "project/save_as_target.h"

#include "platform/file_identity.h"
#include "platform/messages.h"
#include "platform/project_lock.h"
#include "platform/project_open_mark.h"
#include "project/output_guard.h"
#include "project/pelk_doc.h"

namespace {

bool IsProjectFileOf(const CPELKDoc& document, const std::string& path) {
  return document.m_bOpened && !document.m_strProjectPath.empty() && SameFileOrPlace(path, document.m_strProjectPath);
}

}  // namespace

std::string SaveAsRefusal(const CPELKDoc& document, const std::vector<const CPELKDoc*>& open, const std::string& path) {
  if (path.empty()) return {};
  for (const CPELKDoc* other : open)
    if (other != &document && IsProjectFileOf(*other, path))
      return FormatString(
          "The file '%s' is the project file of another project open in this program ('%s'): a project is never "
          "saved over another open project. Choose another file.",
          path.c_str(), other->m_strProjectPath.c_str());
  if (!IsProjectFileOf(document, path)) {
    // Saved over there, the other program's next save would write its
    // version back: one of the two saves would be lost.
    if (const std::optional<OpenElsewhere> holder = ProjectOpenElsewhere(path))
      return FormatString(
          "The file '%s' is the project file of a project open in another running program (%s): a project is "
          "never saved over another open project. Choose another file.",
          path.c_str(), holder->text.c_str());
    std::vector<const CPELKDoc*> documents{&document};
    for (const CPELKDoc* other : open)
      if (other != &document) documents.push_back(other);
    if (std::string refusal = OutputRefusal(documents, path); !refusal.empty()) return refusal;
  }
  // A run of another process in that folder. Only looked at: the chooser
  // asks this before the user has said to save, and the save takes the
  // lock itself.
  if (std::string refusal; ProjectFolderInUse(path, refusal)) return "The project was not saved.\n" + refusal;
  return {};
}
