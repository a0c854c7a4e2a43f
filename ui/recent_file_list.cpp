/*
 * Holds the most recent project paths in order, newest first, and writes them to the profile keys
 * File1 to File4 after each change.
 */
#include "ui/recent_file_list.h"

#include <algorithm>

#include "platform/profile.h"

namespace {

constexpr const char* kSection = "Recent File List";

std::string KeyName(int index) { return "File" + std::to_string(index + 1); }

}  // namespace

RecentFileList::RecentFileList(Profile& profile) : profile_(profile) {
  for (int i = 0; i < kSize; ++i) {
    std::string path = profile_.GetString(kSection, KeyName(i));
    // Empty keys are skipped, so gaps in the profile close up.
    if (!path.empty()) entries_.push_back(std::move(path));
  }
}

void RecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  std::erase(entries_, path);
  entries_.insert(entries_.begin(), path);
  // Example: adding the second of four entries moves it first and nothing drops off; only a new
  // path pushes out the fourth.
  if (entries_.size() > kSize) entries_.resize(kSize);
  Write();
}

void RecentFileList::Remove(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  entries_.erase(entries_.begin() + index);
  Write();
}

void RecentFileList::Write() {
  for (int i = 0; i < kSize; ++i)
    profile_.WriteString(kSection, KeyName(i), i < static_cast<int>(entries_.size()) ? entries_[i] : std::string());
}
