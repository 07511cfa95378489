/*
 * Tests reading, writing, checking and applying window placements under one settings key. The
 * fixture's UserSettingsFile points user settings at a temporary file belonging to this process,
 * and removes that file before and after each test. Each test therefore begins with nothing
 * stored.
 */
#include "platform/ui/window_placement.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/os/settings.h"
#include "platform/ui/tests/qt_test_application.h"
#include "platform/ui/tests/user_settings_file.h"

namespace vantor::ui {
namespace {

// Every test in this file reads and writes placements under this key.
constexpr std::string_view kKey = "Software\\Vantor\\Probex\\WINDOWPLACEMENT";

class WindowPlacementTest : public ::testing::Test {
 protected:
  // This writes a raw word to fake a stored value. Its ASSERTs return only from this helper, not
  // from the calling test.
  static void WriteWord(std::string_view name, std::uint32_t value) {
    auto key = os::SettingsKey::Create(os::SettingsRoot::CurrentUser, kKey);
    ASSERT_TRUE(key.ok());
    ASSERT_EQ(key->WriteWord(name, value), os::OsError::Ok);
  }
  testing::UserSettingsFile settings_;
};

// With nothing stored, every field takes its default, including a maximised show command.
TEST_F(WindowPlacementTest, NothingSavedGivesTheDefaults) {
  const WindowPlacement placement = ReadWindowPlacement(kKey);
  EXPECT_EQ(placement.left, 94);
  EXPECT_EQ(placement.top, 57);
  EXPECT_EQ(placement.right, 969);
  EXPECT_EQ(placement.bottom, 697);
  EXPECT_EQ(placement.showCommand, kShowMaximised);
  EXPECT_EQ(placement.flags, 2);
  EXPECT_EQ(placement.minimisedX, -1);
}

// The negative left edge and the unset maximised position's -1 survive the round trip. The -1 is
// stored as the 32-bit word 0xFFFFFFFF.
TEST_F(WindowPlacementTest, RoundTripKeepsMinusOne) {
  WindowPlacement saved;
  saved.showCommand = kShowNormal;
  saved.left = -8;
  saved.top = 10;
  saved.right = 400;
  saved.bottom = 300;
  ASSERT_EQ(WriteWindowPlacement(kKey, saved), os::OsError::Ok);
  EXPECT_EQ(ReadWindowPlacement(kKey), saved);
  const auto key = os::SettingsKey::Open(os::SettingsRoot::CurrentUser, kKey,
                                         os::SettingsAccess::Read);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->ReadWord("PTMAXPOSITIONY"), 0xFFFFFFFFu);
}

TEST_F(WindowPlacementTest, FaultyStoredValuesAreChecked) {
  // A show command of 9 is rejected and read back as kShowNormal.
  WriteWord("SHOWCMD", 9);
  // A right edge of 10 lies left of the default left edge 94. The stored rectangle is therefore
  // rejected and the defaults 94 and 969 come back.
  WriteWord("RCNORMALPOSITIONRIGHT", 10);  // left of the left edge
  const WindowPlacement placement = ReadWindowPlacement(kKey);
  EXPECT_EQ(placement.showCommand, kShowNormal);
  EXPECT_EQ(placement.left, 94);
  EXPECT_EQ(placement.right, 969);
}

TEST_F(WindowPlacementTest, WindowTakesAndGivesItsPlacement) {
  QWidget window;
  WindowPlacement placement;
  placement.showCommand = kShowNormal;
  placement.left = 20;
  placement.top = 30;
  placement.right = 420;
  placement.bottom = 330;
  // Applying a normal placement and reading it back gives the same values.
  ApplyWindowPlacement(window, placement);
  EXPECT_EQ(WindowPlacementOf(window, placement), placement);

  placement.showCommand = kShowMaximised;
  ApplyWindowPlacement(window, placement);
  const WindowPlacement maximised = WindowPlacementOf(window, placement);
  EXPECT_EQ(maximised.showCommand, kShowMaximised);
  // A maximised window still reports its normal rectangle, with right edge 420.
  EXPECT_EQ(maximised.right, 420);
}

}  // namespace
}  // namespace vantor::ui
