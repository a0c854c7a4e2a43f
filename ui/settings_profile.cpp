#include "ui/settings_profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString KeyOf(const std::string& section, const std::string& key) {
  return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}

// The user's profile, copied from the legacy location the first time.
QString AdoptedUserProfile() {
  const QString path = UserProfilePath();
  const QString legacy = LegacyUserProfilePath();
  if (!QFileInfo::exists(path) && QFileInfo::exists(legacy)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::copy(legacy, path);
  }
  return path;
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

SettingsProfile::SettingsProfile(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

std::string SettingsProfile::GetString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) {
  std::lock_guard<std::mutex> lock(mutex_);
  const QVariant value = settings_->value(KeyOf(section, key));
  return value.isValid() ? value.toString().toStdString() : defaultValue;
}

void SettingsProfile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_->setValue(KeyOf(section, key), QString::fromStdString(value));
  settings_->sync();
}

QString SettingsProfile::FileName() const { return settings_->fileName(); }
