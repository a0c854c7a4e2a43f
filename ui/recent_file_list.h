// The list of the four most recently opened or saved project files, kept in
// the profile section "Recent File List" as "File1" to "File4".
#pragma once

#include <string>
#include <vector>

class Profile;

class RecentFileList {
 public:
  static constexpr int kSize = 4;

  // Reads the list from `profile` (which must outlive the list).
  explicit RecentFileList(Profile& profile);

  // Puts `path` first; an entry for the same file moves up, the oldest
  // entry drops off. The list is written back at once.
  void Add(const std::string& path);
  // Removes the entry at `index` (a file that could not be opened).
  void Remove(int index);

  const std::vector<std::string>& Entries() const { return entries_; }
  // The first entry, "" when the list is empty.
  std::string First() const { return entries_.empty() ? std::string() : entries_.front(); }

 private:
  void Write();

  Profile& profile_;
  std::vector<std::string> entries_;
};
