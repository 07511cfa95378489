// The parallel-port settings of the dongle's driver in the machine-wide
// settings: what the dialog shows, what OK writes, and the refusals.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <filesystem>
#include <random>

#include "config/sheets/parallel_port_settings.h"
#include "config/sheets/sheet_messages.h"
#include "config/sheets/templates.h"
#include "platform/os/settings.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/tests/qt_test_application.h"

namespace vantor::config {
namespace {

using ui::testing::Click;
using ui::testing::Select;

// Each test gets its own machine.json in a fresh folder under the test temp dir, named by
// VANTOR_MACHINE_SETTINGS. Removing that file is how a case starts with no driver key at all.
class ParallelPortTest : public ::testing::Test {
 protected:
  ParallelPortTest() : harness_(QStringLiteral("corvel"), QString()) {
    // Two random draws make up the folder name, so runs that share the temp folder do not meet in
    // one file.
    std::random_device device;
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("corvel-port-" + std::to_string(device()) + std::to_string(device()));
    std::filesystem::create_directories(folder_);
    file_ = (folder_ / "machine.json").string();
    ::setenv("VANTOR_MACHINE_SETTINGS", file_.c_str(), 1);
  }
  // The error_code form of remove_all keeps a failed removal from throwing out of the destructor.
  ~ParallelPortTest() override {
    ::unsetenv("VANTOR_MACHINE_SETTINGS");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Writes only the values given, so a nullopt leaves that value absent, as the missing-value
  // cases need. A failed ASSERT here returns from Store only, but gtest still marks the test
  // failed.
  void Store(std::optional<std::uint32_t> port, std::optional<std::uint32_t> mode) {
    auto key = os::SettingsKey::Create(os::SettingsRoot::LocalMachine, kDongleDriverKey);
    ASSERT_TRUE(key);
    if (port) {
      ASSERT_EQ(key->WriteWord("ParallelPortNumber", *port), os::OsError::Ok);
    }
    if (mode) {
      ASSERT_EQ(key->WriteWord("ParallelPortMode", *mode), os::OsError::Ok);
    }
  }
  std::optional<std::uint32_t> Stored(const char* name) {
    auto key = os::SettingsKey::Open(os::SettingsRoot::LocalMachine, kDongleDriverKey,
                                     os::SettingsAccess::Read);
    return key ? key->ReadWord(name) : std::nullopt;
  }
  QStringList BoxTexts() const {
    QStringList texts;
    for (const auto& box : harness_.Boxes()) texts.append(box.request.text);
    return texts;
  }

  std::filesystem::path folder_;
  std::string file_;
  ui::testing::Harness harness_;
};

// With port 2 and mode 0, OK with no mode ticked must show no box and leave both stored values as
// they were.
TEST_F(ParallelPortTest, AModeOfZeroTicksNothingAndOkWithoutATickWritesNothing) {
  Store(2, 0);
  harness_.ExpectModal(kDongleSettingsDialog, {Click(ui::kIdOk)});
  RunParallelPortSettings(nullptr);
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
  EXPECT_TRUE(harness_.Boxes().empty()) << BoxTexts().join(u'\n').toStdString();
  EXPECT_EQ(Stored("ParallelPortNumber"), 2u);
  EXPECT_EQ(Stored("ParallelPortMode"), 0u);
}

// Drives the dialog object directly. With modeIndex 2, button 1401 ends up ticked and 1402 does
// not, and OK keeps both indexes.
TEST_F(ParallelPortTest, TheDialogShowsThePortAndTheModeOfTheSettings) {
  CDongleSettingsDlg dialog;
  dialog.portIndex = 1;
  dialog.modeIndex = 2;  // ECP+EPP, the third button of the group
  EXPECT_EQ(harness_.RunScripted(dialog, {Click(ui::kIdOk)}), ui::kIdOk);
  EXPECT_TRUE(dialog.ControlAs<QAbstractButton>(1401)->isChecked());
  EXPECT_FALSE(dialog.ControlAs<QAbstractButton>(1402)->isChecked());
  EXPECT_EQ(dialog.portIndex, 1);
  EXPECT_EQ(dialog.modeIndex, 2);
}

// Starting from port 0 and mode 1, picking entry 2 of list 1301 and clicking 1403 stores port 2
// and mode 4. The two changes bring two restart notices, both in German.
TEST_F(ParallelPortTest, ChangingPortAndModeWritesBothAndAsksForARestartTwice) {
  Store(0, 1);
  harness_.ExpectModal(kDongleSettingsDialog, {Select(1301, 2), Click(1403), Click(ui::kIdOk)});
  RunParallelPortSettings(nullptr);
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
  const QString restart = QString::fromStdString(messages::kRestartComputer.german);
  EXPECT_EQ(BoxTexts(), QStringList({restart, restart}));
  EXPECT_EQ(Stored("ParallelPortNumber"), 2u);
  EXPECT_EQ(Stored("ParallelPortMode"), 4u);
}

TEST_F(ParallelPortTest, CancelWritesNothing) {
  Store(0, 1);
  harness_.ExpectModal(kDongleSettingsDialog, {Select(1301, 2), Click(ui::kIdCancel)});
  RunParallelPortSettings(nullptr);
  EXPECT_TRUE(harness_.Boxes().empty());
  EXPECT_EQ(Stored("ParallelPortNumber"), 0u);
}

// Each case rebuilds the settings from nothing: no key, a key without the port, or a key without
// the mode. Each must add exactly one box with its German notice.
TEST_F(ParallelPortTest, MissingKeyOrValuesShowTheImportNoticeAndNoDialog) {
  struct Case {
    const char* name;
    bool storeKey;
    std::optional<std::uint32_t> port;
    std::optional<std::uint32_t> mode;
    const BilingualText& notice;
  };
  const Case cases[] = {
      {"no key", false, std::nullopt, std::nullopt, messages::kRegistryEntryMissing},
      {"no port", true, std::nullopt, 1, messages::kRegistryValueMissing},
      {"no mode", true, 0, std::nullopt, messages::kRegistryValueMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_);
    if (c.storeKey) Store(c.port, c.mode);
    // Boxes pile up in the harness over the loop, so the count is checked against its size before
    // this run.
    const std::size_t before = harness_.Boxes().size();
    RunParallelPortSettings(nullptr);
    ASSERT_EQ(harness_.Boxes().size(), before + 1);
    EXPECT_EQ(harness_.Boxes().back().request.text.toStdString(), c.notice.german);
  }
  EXPECT_TRUE(harness_.Failures().isEmpty()) << harness_.Failures().join(u'\n').toStdString();
}

// Opening the settings with a key that this user may read but not write.
bool ShowsTheImportNoticeWithoutWriteRight(ui::testing::Harness& harness) {
  // Returns a bool rather than asserting, so the forked child can report through its exit code.
  // Success means exactly one box, the missing-entry notice, and no failures.
  RunParallelPortSettings(nullptr);
  return harness.Boxes().size() == 1 &&
         harness.Boxes()[0].request.text.toStdString() == messages::kRegistryEntryMissing.german &&
         harness.Failures().isEmpty();
}

TEST_F(ParallelPortTest, WithoutTheRightToWriteTheKeyCountsAsMissing) {
  Store(0, 1);
  // The file becomes read-only for everyone, so an ordinary user lacks write access and is checked
  // directly.
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  if (::access(file_.c_str(), W_OK) != 0) {
    EXPECT_TRUE(ShowsTheImportNoticeWithoutWriteRight(harness_));
    return;
  }
  // A user whom file modes do not bind tries as an ordinary user, in a
  // child that drops its rights.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  // The folder was opened to others just above, so the dropped child can still reach the file.
  // setgid comes before setuid because after setuid the process may no longer change its group.
  // _exit keeps the child from running the parent's exit handlers.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    const bool dropped = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    ::_exit(dropped && ShowsTheImportNoticeWithoutWriteRight(harness_) ? 0 : 1);
  }
  int status = 0;
  // A child that could not drop its rights exits 1, so the test fails rather than passing as root.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vantor::config
