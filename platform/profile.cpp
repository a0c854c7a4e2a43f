/*
 * Builds the integer settings on the string ones and keeps section/key pairs in a mutex-guarded
 * map. It also holds a process-wide profile that is made on first use and can be swapped for
 * another.
 */
#include "profile.h"

#include <cstdlib>

int Profile::GetInt(const std::string& section, const std::string& key, int defaultValue) {
  std::string text = GetString(section, key, "");
  if (text.empty()) return defaultValue;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The number is used only when strtol consumed every character, so "12x" gives the default.
  return (end && *end == '\0') ? static_cast<int>(value) : defaultValue;
}

void Profile::WriteInt(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

std::string MemoryProfile::GetString(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find({section, key});
  return it == values_.end() ? defaultValue : it->second;
}

void MemoryProfile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[{section, key}] = value;
}

namespace {
std::mutex g_profileMutex;
std::shared_ptr<Profile> g_profile;
}  // namespace

Profile& AppProfile() {
  std::lock_guard<std::mutex> lock(g_profileMutex);
  // The first call with nothing installed makes an in-memory profile.
  if (!g_profile) g_profile = std::make_shared<MemoryProfile>();
  return *g_profile;
}

std::shared_ptr<Profile> SetAppProfile(std::shared_ptr<Profile> profile) {
  std::lock_guard<std::mutex> lock(g_profileMutex);
  // The previous profile is handed back, so a caller can keep it alive or install it again later.
  std::swap(g_profile, profile);
  return profile;
}
