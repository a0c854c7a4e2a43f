// The application profile kept in an INI file through QSettings: the
// organisation "Local AppWizard-Generated Applications", the application
// "PELK", one INI group per profile section and the section's value names
// as keys. All values are strings.
#pragma once

#include <QSettings>
#include <memory>
#include <mutex>
#include <string>

#include "platform/profile.h"

inline constexpr const char* kProfileOrganisation = "Local AppWizard-Generated Applications";
inline constexpr const char* kProfileApplication = "PELK";

class SettingsProfile : public Profile {
 public:
  // The user's INI file ($XDG_CONFIG_HOME or ~/.config).
  SettingsProfile();
  // An INI file at `path`.
  explicit SettingsProfile(const QString& path);

  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultValue = "") override;
  // Written to the file at once.
  void WriteString(const std::string& section, const std::string& key, const std::string& value) override;

  // The file the values live in.
  QString FileName() const;

 private:
  std::mutex mutex_;
  std::unique_ptr<QSettings> settings_;
};
