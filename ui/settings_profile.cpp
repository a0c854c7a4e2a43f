#include "ui/settings_profile.h"

namespace {

QString KeyOf(const std::string& section, const std::string& key) {
  return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}

}  // namespace

SettingsProfile::SettingsProfile()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kProfileOrganisation,
                                            kProfileApplication)) {}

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
