// The application profile: remembered settings in named sections. The desktop
// program keeps them in an INI file; tests and console programs use the
// in-memory profile.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class Profile {
 public:
  virtual ~Profile() = default;
  virtual std::string GetString(const std::string& section, const std::string& key,
                                const std::string& defaultValue = "") = 0;
  virtual void WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;
  virtual int GetInt(const std::string& section, const std::string& key, int defaultValue);
  virtual void WriteInt(const std::string& section, const std::string& key, int value);
};

class MemoryProfile : public Profile {
 public:
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultValue = "") override;
  void WriteString(const std::string& section, const std::string& key, const std::string& value) override;

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

// The process-wide profile (an in-memory one until another is installed).
Profile& AppProfile();
std::shared_ptr<Profile> SetAppProfile(std::shared_ptr<Profile> profile);
