// Points the user's settings at a file of this test process's own while it
// lives, and removes the file and the lock file the settings store keeps
// beside it after.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vantor::ui::testing {

class UserSettingsFile {
 public:
  UserSettingsFile()
      : path_((std::filesystem::temp_directory_path() /
               ("vantor-ui-settings-" + std::to_string(::getpid()) + ".json"))
                  .string()) {
    RemoveFiles();
    ::setenv("VANTOR_USER_SETTINGS", path_.c_str(), 1);
  }
  ~UserSettingsFile() {
    RemoveFiles();
    ::unsetenv("VANTOR_USER_SETTINGS");
  }
  UserSettingsFile(const UserSettingsFile&) = delete;
  UserSettingsFile& operator=(const UserSettingsFile&) = delete;

 private:
  void RemoveFiles() const {
    std::remove(path_.c_str());
    std::remove((path_ + ".lock").c_str());
  }

  std::string path_;
};

}  // namespace vantor::ui::testing
