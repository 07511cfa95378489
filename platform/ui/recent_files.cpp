/*
 * Keeps a most-recent-first list of at most kCount distinct paths and mirrors it to the current
 * user's settings as numbered text values.
 */
#include "platform/ui/recent_files.h"

#include <string>

#include "platform/os/settings.h"

namespace vantor::ui {
namespace {

// Index 0 gives "File1", index 3 gives "File4".
std::string ValueName(int index) { return "File" + std::to_string(index + 1); }

}  // namespace

void RecentFiles::Add(const QString& path) {
  if (path.isEmpty()) return;
  // Removing first keeps paths distinct: [a, b, c, d] with Add(c) becomes [c, a, b, d].
  paths_.removeAll(path);
  paths_.prepend(path);
  while (paths_.size() > kCount) paths_.removeLast();
}

void RecentFiles::Remove(const QString& path) { paths_.removeAll(path); }

void RecentFiles::Load(std::string_view keyPath) {
  paths_.clear();
  const auto key = os::SettingsKey::Open(os::SettingsRoot::CurrentUser, keyPath,
                                         os::SettingsAccess::Read);
  if (!key) return;
  for (int i = 0; i < kCount; ++i) {
    const auto text = key->ReadText(ValueName(i));
    if (!text || text->empty()) continue;
    const QString path = QString::fromStdString(*text);
    // A path stored twice is kept once, at its first position.
    if (!paths_.contains(path)) paths_.append(path);
  }
}

os::OsError RecentFiles::Save(std::string_view keyPath) const {
  auto key = os::SettingsKey::Create(os::SettingsRoot::CurrentUser, keyPath);
  if (!key) return key.error();
  for (int i = 0; i < kCount; ++i) {
    const os::OsError error =
        i < paths_.size() ? key->WriteText(ValueName(i), paths_[i].toStdString())
                          : key->DeleteValue(ValueName(i));
    // Slots past the list are deleted so a shorter list leaves no old values; NotFound from
    // deleting an absent value is not an error.
    if (error != os::OsError::Ok && error != os::OsError::NotFound) return error;
  }
  return os::OsError::Ok;
}

}  // namespace vantor::ui
