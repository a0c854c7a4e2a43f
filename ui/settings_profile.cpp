/*
 * Reads and writes the profile through QSettings keys "section/key", or through an in-memory map
 * when the file was refused as not a regular file. A mutex guards each read and write. The user's
 * path comes from UserConfigDirectory, and the default constructor first copies a legacy profile
 * over when only that exists.
 */
#include "ui/settings_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/regular_file.h"

namespace {

QString KeyOf(const std::string& section, const std::string& key) {
  return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}

// The user's profile, copied from the legacy location the first time.
QString AdoptedUserProfile() {
  const QString path = UserProfilePath();
  const QString legacy = LegacyUserProfilePath();
  // The legacy file is copied only when it is a regular file, for the same reason ProfileRefusal
  // gives.
  if (!QFileInfo::exists(path) && QFileInfo::exists(legacy) && NotRegularFileCause(legacy.toStdString()).empty()) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::copy(legacy, path);
  }
  return path;
}

// Why the profile at `path` is not read: a FIFO would block the program
// at its start, a device would be read without end.
std::string ProfileRefusal(const QString& path) {
  const std::string cause = NotRegularFileCause(path.toStdString());
  if (cause.empty()) return {};
  return "The profile '" + path.toStdString() + "' is not read: " + cause +
         ". The settings chosen now hold for this run only.";
}

}  // namespace

QString UserConfigDirectory() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::homePath() + "/.config";
}

QString UserProfilePath() {
  return UserConfigDirectory() + '/' + kProfileOrganisation + '/' + kProfileApplication + ".ini";
}

QString LegacyUserProfilePath() {
  return UserConfigDirectory() + '/' + kLegacyProfileOrganisation + '/' + kProfileApplication + ".ini";
}

SettingsProfile::SettingsProfile() : SettingsProfile(AdoptedUserProfile()) {}

SettingsProfile::SettingsProfile(const QString& path) : path_(path), refusal_(ProfileRefusal(path)) {
  // Without settings_, every read and write goes to unsaved_ instead.
  if (refusal_.empty()) settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

std::string SettingsProfile::GetString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!settings_) {
    const auto kept = unsaved_.find(KeyOf(section, key).toStdString());
    return kept == unsaved_.end() ? defaultValue : kept->second;
  }
  const QVariant value = settings_->value(KeyOf(section, key));
  // An absent key gives an invalid variant, hence the default.
  return value.isValid() ? value.toString().toStdString() : defaultValue;
}

void SettingsProfile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!settings_) {
    unsaved_[KeyOf(section, key).toStdString()] = value;
    return;
  }
  settings_->setValue(KeyOf(section, key), QString::fromStdString(value));
  // sync after each value is what puts it in the file at once.
  settings_->sync();
}

// For a refused file the path given is still reported.
QString SettingsProfile::FileName() const { return settings_ ? settings_->fileName() : path_; }
