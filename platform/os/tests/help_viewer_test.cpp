// Help requests: which page and anchor each opens, a missing page, and help
// that is unavailable for good once found so; which folders are the user's
// to keep help page copies in, and the user's own one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/help_viewer.h"

namespace {

using vantor::os::HelpViewer;

constexpr std::uint32_t kMainContext = 0x20080;

class HelpViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ + "/corvel.html") << "<html></html>";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  HelpViewer Viewer(bool available) {
    return HelpViewer(
        kMainContext,
        [this, available] {
          ++probes_;
          return available;
        },
        [this](const std::string& address) {
          opened_.push_back(address);
          return true;
        });
  }

  // A folder of each test's own: the tests run in parallel.
  const std::string folder_ = ::testing::TempDir() + "help_viewer_test_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string helpFile_ = folder_ + "/corvel.chm";
  int probes_ = 0;
  std::vector<std::string> opened_;
};

TEST_F(HelpViewerTest, EachRequestOpensItsPageAndAnchorOrNothing) {
  struct Case {
    std::uint32_t command, context;
    const char* anchor;  // nullptr: nothing opens
  };
  const Case cases[] = {
      {1, 0x200BB, "#0x200BB"}, {1, 0x200A6, "#0x200A6"}, {1, kMainContext, ""}, {11, 0, ""},
      {11, 0x200BB, ""},        {3, 0x200BB, nullptr},    {0, 0x200BB, nullptr}, {2, 0, nullptr},
  };
  HelpViewer viewer = Viewer(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << std::hex << c.context);
    opened_.clear();
    const std::uintptr_t shown = viewer.Show(helpFile_, c.command, c.context);
    if (c.anchor == nullptr) {
      EXPECT_EQ(shown, 0u);
      EXPECT_TRUE(opened_.empty());
      EXPECT_FALSE(vantor::os::HelpPageAddress(helpFile_, c.command, c.context, kMainContext));
    } else {
      EXPECT_NE(shown, 0u);
      EXPECT_EQ(opened_, std::vector<std::string>{"file://" + folder_ + "/corvel.html" + c.anchor});
    }
  }
}

TEST_F(HelpViewerTest, AMissingPageOpensNothing) {
  HelpViewer viewer = Viewer(true);
  EXPECT_EQ(viewer.Show(folder_ + "/other.chm", 1, 0x200BB), 0u);
  EXPECT_TRUE(opened_.empty());
  EXPECT_NE(viewer.Show(helpFile_, 1, 0x200BB), 0u);
}

TEST_F(HelpViewerTest, UnavailableHelpGivesZeroAndIsNeverAskedAgain) {
  HelpViewer viewer = Viewer(false);
  EXPECT_EQ(viewer.Show(helpFile_, 1, 0x200BB), 0u);
  EXPECT_EQ(viewer.Show(helpFile_, 11, 0), 0u);
  EXPECT_EQ(probes_, 1);
  EXPECT_TRUE(opened_.empty());
  HelpViewer available = Viewer(true);
  available.Show(helpFile_, 1, 0x200BB);
  available.Show(helpFile_, 1, 0x200BC);
  EXPECT_EQ(probes_, 2);
}

TEST(HelpSystem, WithoutADisplayHelpIsUnavailable) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string savedDisplay = display != nullptr ? display : "";
  const std::string savedWayland = wayland != nullptr ? wayland : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(vantor::os::HelpSystemAvailable());
  if (display != nullptr) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
  if (wayland != nullptr) ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

// The browser starter on PATH: one that finds no browser ends at once with
// a failure, and help opens nothing (the program then names the page); one
// that succeeds, or still runs when the check ends, has opened the page.
TEST_F(HelpViewerTest, AStarterThatFindsNoBrowserOpensNothing) {
  const char* path = std::getenv("PATH");
  const std::string savedPath = path != nullptr ? path : "";
  ::setenv("PATH", (folder_ + ":" + savedPath).c_str(), 1);
  struct Case {
    const char* script;
    bool opened;
  };
  for (const Case& c : {Case{"exit 3", false}, Case{"exit 0", true}, Case{"sleep 3", true}}) {
    SCOPED_TRACE(c.script);
    const std::string starter = folder_ + "/xdg-open";
    std::ofstream(starter) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(starter, std::filesystem::perms::owner_all);
    EXPECT_EQ(vantor::os::OpenInBrowser("file://" + folder_ + "/corvel.html"), c.opened);
    HelpViewer viewer(kMainContext, [] { return true; });
    EXPECT_EQ(viewer.Show(helpFile_, 11, 0) != 0, c.opened);
  }
  ::setenv("PATH", savedPath.c_str(), 1);
}

// Root passes every access check on a writable file system, so the
// folder's owner and its owner bits decide as well.
TEST_F(HelpViewerTest, OnlyTheUsersOwnWritableFolderIsTheUsersToWrite) {
  namespace fs = std::filesystem;
  const std::string readOnly = folder_ + "/read-only";
  fs::create_directories(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  // Another user's folder: one handed to nobody where the test may, else
  // the root folder.
  std::string othersFolder = "/";
  if (::geteuid() == 0) {
    othersFolder = folder_ + "/others";
    fs::create_directories(othersFolder);
    ASSERT_EQ(::chown(othersFolder.c_str(), 65534, 65534), 0);
  }
  struct Case {
    std::string folder;
    bool usersToWrite;
  };
  for (const Case& c : {Case{folder_, true}, Case{readOnly, false}, Case{othersFolder, false},
                        Case{folder_ + "/corvel.html", false}, Case{folder_ + "/none", false}}) {
    EXPECT_EQ(vantor::os::FolderIsUsersToWrite(c.folder), c.usersToWrite) << c.folder;
  }
  fs::permissions(readOnly, fs::perms::owner_all);
}

TEST_F(HelpViewerTest, TheUsersHelpFolderLiesInItsCacheAndIsPrivate) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::string savedCache = cache != nullptr ? cache : "";
  const std::string savedHome = home != nullptr ? home : "";
  struct Case {
    std::string cache;
    std::string expected;
  };
  ::setenv("HOME", (folder_ + "/home").c_str(), 1);
  const Case cases[] = {{folder_ + "/cache", folder_ + "/cache/vantor/Corvel"},
                        {"relative", folder_ + "/home/.cache/vantor/Corvel"}};
  for (const Case& c : cases) {
    ::setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
    EXPECT_EQ(vantor::os::UserHelpFolder("Corvel"), c.expected);
    struct stat info {};
    ASSERT_EQ(::stat(c.expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  if (cache != nullptr) {
    ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
  ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
