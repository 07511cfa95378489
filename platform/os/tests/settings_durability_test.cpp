// Writing the settings store under crashes and power loss. This program is
// linked with fsync and rename wrapped (see CMakeLists.txt), so that a test
// can see the order of those calls and can end a writing process at the sync
// of its temporary file, as a kill at the worst moment would.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/tests/wrapped_file_calls.h"
#include "platform/os/settings.h"

using vantor::wrapped_file_calls::journal;
using vantor::wrapped_file_calls::killAtTemporarySync;

namespace vantor::os {
namespace {

namespace fs = std::filesystem;

// Both helpers create or open this one key, so every write and read in a test lands on the same
// value in the store.
constexpr const char* kKey = "Software\\vantor-automation\\CAN-CNC-Steuerung\\Corvel\\Settings";

class SettingsDurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The canonical form matters because the journal test compares folder_ and root_ as plain
    // strings against the logged paths; the test name and pid keep concurrent tests and runs
    // apart.
    folder_ = fs::weakly_canonical(fs::path(::testing::TempDir()) /
                                   ("settings-durability-" + std::string(info->name()) + "-" +
                                    std::to_string(::getpid())));
    fs::create_directories(folder_);
    root_ = folder_ / "settings.json";
    ::setenv("VANTOR_USER_SETTINGS", root_.c_str(), 1);
    ::setenv("VANTOR_MACHINE_SETTINGS", (folder_ / "machine.json").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Each call opens the key afresh, so a forked child can write without sharing a handle with the
  // parent; it returns Create's error or else WriteWord's.
  static OsError WriteLanguage(std::uint32_t language) {
    auto key = SettingsKey::Create(SettingsRoot::CurrentUser, kKey);
    if (!key) return key.error();
    return key->WriteWord("SPRACHE", language);
  }

  static std::optional<std::uint32_t> ReadLanguage() {
    auto key = SettingsKey::Open(SettingsRoot::CurrentUser, kKey, SettingsAccess::Read);
    if (!key) return std::nullopt;
    return key->ReadWord("SPRACHE");
  }

  // Anything listed here is something a write left behind; the lock file is allowed to remain.
  std::vector<std::string> EntriesBesideTheRoot() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const auto name = entry.path().filename().string();
      if (name != "settings.json" && name != "settings.json.lock") names.push_back(name);
    }
    return names;
  }

  fs::path folder_;
  fs::path root_;
};

TEST_F(SettingsDurabilityTest, SyncsTheNewRootBeforeTheRenameAndTheFolderAfterIt) {
  // The first write makes the root exist, so the journalled second write replaces a root and does
  // not just create one.
  ASSERT_EQ(WriteLanguage(1), OsError::Ok);
  std::vector<std::string> calls;
  // The journal is set only around the second write, so its calls alone are recorded.
  journal = &calls;
  const OsError written = WriteLanguage(2);
  journal = nullptr;
  ASSERT_EQ(written, OsError::Ok);

  ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(calls);
  const std::string temporaryPrefix = root_.string() + ".tmp";
  EXPECT_TRUE(calls[0].starts_with("fsync " + temporaryPrefix)) << calls[0];
  // Dropping the six characters of "fsync " leaves the temporary's path, which the rename must
  // then move onto the root.
  const auto temporary = calls[0].substr(6);
  EXPECT_EQ(calls[1], "rename " + temporary + " " + root_.string());
  EXPECT_EQ(calls[2], "fsync " + folder_.string());
}

TEST_F(SettingsDurabilityTest, AWriterKilledBeforeItsRenameLeavesTheOldRootAndNoLitter) {
  ASSERT_EQ(WriteLanguage(1), OsError::Ok);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Set only in the child, so the parent's later writes run to the end.
    killAtTemporarySync = true;
    ::_exit(WriteLanguage(2) == OsError::Ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // A signal, not an exit, proves the writer died at its sync and never reached the rename.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was never stopped at its sync";
  EXPECT_EQ(ReadLanguage(), 1u);

  ASSERT_EQ(WriteLanguage(3), OsError::Ok);
  EXPECT_EQ(ReadLanguage(), 3u);
  // After a later successful write, the killed writer's temporary must be gone from the folder.
  EXPECT_EQ(EntriesBesideTheRoot(), std::vector<std::string>{}) << "what the killed writer left";
}

}  // namespace
}  // namespace vantor::os
