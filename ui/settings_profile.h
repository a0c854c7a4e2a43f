// The application profile kept in an INI file through QSettings, one INI
// group per profile section and the section's value names as keys. All
// values are strings. The user's file is "$XDG_CONFIG_HOME/Pelk/PELK.ini"
// (~/.config when the variable is unset); a profile left where earlier
// versions kept it is taken over once, when the new file does not exist yet.
#pragma once

#include <QSettings>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/profile.h"

inline constexpr const char* kProfileOrganisation = "Pelk";
inline constexpr const char* kProfileApplication = "PELK";
// Where earlier versions kept the profile, under the configuration folder.
inline constexpr const char* kLegacyProfileOrganisation = "Local AppWizard-Generated Applications";

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config.
QString UserConfigDirectory();
// The user's profile file, and the one earlier versions used.
QString UserProfilePath();
QString LegacyUserProfilePath();

class SettingsProfile : public Profile {
 public:
  // The user's INI file (UserProfilePath), taken over from the legacy
  // location when only that exists.
  SettingsProfile();
  // An INI file at `path`. What is there but is no regular file (a FIFO,
  // a device, a link to one) is neither read nor written: the values then
  // hold in memory for the run, and Refusal says why.
  explicit SettingsProfile(const QString& path);

  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultValue = "") override;
  // Written to the file at once.
  void WriteString(const std::string& section, const std::string& key, const std::string& value) override;

  // The file the values live in.
  QString FileName() const;
  // "The profile '<path>' is not read: it is a FIFO, not a regular file.
  // ..."; empty when the file is read.
  const std::string& Refusal() const { return refusal_; }

 private:
  std::mutex mutex_;
  QString path_;
  std::string refusal_;
  std::unique_ptr<QSettings> settings_;         // null when the file is not read
  std::map<std::string, std::string> unsaved_;  // the values then, by "<section>/<key>"
};
