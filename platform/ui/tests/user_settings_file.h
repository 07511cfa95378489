// Points the user's settings at a file of this test process's own while it
// lives, and removes the file after.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vantor::ui::testing {

class UserSettingsFile {
 public:
  UserSettingsFile()
      : path_("/tmp/vantor-ui-settings-" + std::to_string(::getpid()) + ".json") {
    std::remove(path_.c_str());
    ::setenv("VANTOR_USER_SETTINGS", path_.c_str(), 1);
  }
  ~UserSettingsFile() {
    std::remove(path_.c_str());
    ::unsetenv("VANTOR_USER_SETTINGS");
  }
  UserSettingsFile(const UserSettingsFile&) = delete;
  UserSettingsFile& operator=(const UserSettingsFile&) = delete;

 private:
  std::string path_;
};

}  // namespace vantor::ui::testing
