// Timer periods and the path-buffer mapping of the kernel link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/kernel_object_names.h"
#include "common/path_buffer.h"
#include "kernel/commands/timer_periods.h"
#include "kernel/path/path_buffer_link.h"
#include "platform/os/timing.h"

namespace vantor::kernel {
namespace {

// Named objects of this test binary stay in a namespace of their own.
const bool kOwnNamespace = [] {
  // The process id in the name keeps two runs of this binary at once from sharing named objects;
  // setenv's last argument 1 replaces any value already set.
  const std::string name = "kernel-link-" + std::to_string(getpid());
  return setenv("VANTOR_NAMESPACE", name.c_str(), 1) == 0;
}();

TEST(SetTimerResolutionTest, BeginsAndEndsClampedPeriods) {
  ASSERT_TRUE(kOwnNamespace);
  // A resolution of 0 is refused for both beginning and ending a period.
  EXPECT_FALSE(SetTimerResolution(TimerPeriod::Begin, 0));
  EXPECT_FALSE(SetTimerResolution(TimerPeriod::End, 0));
  EXPECT_TRUE(SetTimerResolution(TimerPeriod::Begin, 5));
  EXPECT_TRUE(SetTimerResolution(TimerPeriod::End, 5));
  // Nothing left to end.
  EXPECT_FALSE(SetTimerResolution(TimerPeriod::End, 5));
  // Beyond the timer's range the period is its maximum.
  EXPECT_TRUE(SetTimerResolution(TimerPeriod::Begin, os::kTimerPeriodMax + 1));
  EXPECT_TRUE(SetTimerResolution(TimerPeriod::End, os::kTimerPeriodMax));
}

// Builds settings as if the hardware had just been opened: normal resolution 3, path resolution 7,
// and the normal period begun at 3. normalPeriodActive records whether that Begin succeeded, and
// each test asserts it before going on.
KernelSettings NormalOperation() {
  KernelSettings settings;
  settings.normalTimerResolution = 3;
  settings.pathTimerResolution = 7;
  settings.normalPeriodActive = SetTimerResolution(TimerPeriod::Begin, 3);
  return settings;
}

TEST(SelectTimerPeriodTest, SwitchesBetweenNormalAndPathMode) {
  KernelSettings settings = NormalOperation();
  ASSERT_TRUE(settings.normalPeriodActive);

  // Switching to path mode ends the normal period at 3 and begins the path period at 7.
  SelectTimerPeriod(settings, true);
  EXPECT_FALSE(settings.normalPeriodActive);
  EXPECT_TRUE(settings.pathPeriodActive);
  // Selecting the mode in force changes nothing.
  SelectTimerPeriod(settings, true);
  EXPECT_TRUE(settings.pathPeriodActive);

  SelectTimerPeriod(settings, false);
  EXPECT_TRUE(settings.normalPeriodActive);
  EXPECT_FALSE(settings.pathPeriodActive);

  SelectTimerPeriod(settings, false);
  EXPECT_TRUE(settings.normalPeriodActive);
  // Passing the settings as their own saved copy ends the normal period begun by NormalOperation,
  // so no period is left open for the next test.
  EndTimerPeriods(settings, settings);
  EXPECT_FALSE(settings.normalPeriodActive);
}

TEST(EndTimerPeriodsTest, EndsThePeriodsAndRestoresTheSavedResolutions) {
  KernelSettings settings = NormalOperation();
  ASSERT_TRUE(settings.normalPeriodActive);
  // This copy is taken before pathTimerResolution changes, so EndTimerPeriods must restore 7 from
  // it rather than keep 11.
  const KernelSettings saved = settings;
  settings.pathTimerResolution = 11;  // changed since the hardware was opened
  EndTimerPeriods(settings, saved);
  EXPECT_FALSE(settings.normalPeriodActive);
  EXPECT_FALSE(settings.pathPeriodActive);
  EXPECT_EQ(settings.normalTimerResolution, 3u);
  EXPECT_EQ(settings.pathTimerResolution, 7u);
  // The period really ended: there is nothing left to end.
  EXPECT_FALSE(SetTimerResolution(TimerPeriod::End, 3));
}

TEST(SelectTimerPeriodTest, KeepsTheNormalPeriodWhenItCannotEnd) {
  KernelSettings settings;
  settings.normalTimerResolution = 4;
  settings.pathTimerResolution = 7;
  settings.normalPeriodActive = true;  // marked active but never begun: ending fails
  // Ending the normal period fails here, so the normal period stays marked active and the path
  // period is not begun.
  SelectTimerPeriod(settings, true);
  EXPECT_TRUE(settings.normalPeriodActive);
  EXPECT_FALSE(settings.pathPeriodActive);
}

TEST(SelectTimerPeriodTest, NoResolutionBeginsNoPeriod) {
  KernelSettings settings;  // both resolutions 0
  // Neither mode begins a period, since a resolution of 0 is refused, as the first test shows.
  SelectTimerPeriod(settings, true);
  EXPECT_FALSE(settings.pathPeriodActive);
  SelectTimerPeriod(settings, false);
  EXPECT_FALSE(settings.normalPeriodActive);
}

class PathBufferLinkTest : public ::testing::Test {
 protected:
  // OpenPathBuffer derives the mapping's name from this instance's channel.
  void Use(common::Channel channel) { kernel_.instance = {common::InterfaceType::Pci, channel}; }

  // Plays the library's part: creates the named path-buffer mapping for the channel under the name
  // OpenPathBuffer looks for. The returned mapping keeps it alive for the rest of the test.
  os::Mapping CreateLibraryMapping(common::Channel channel, std::size_t size) {
    return os::Mapping::CreateOrOpen(
               common::ChannelObjectName(channel, common::ChannelObject::PathBufferMapping), size)
        .take();
  }

  Kernel kernel_;
};

TEST_F(PathBufferLinkTest, OpensOnlyWhatTheLibraryMade) {
  ASSERT_TRUE(kOwnNamespace);
  Use(common::Channel::CanTwo);
  // Before the library has created the mapping, opening fails.
  EXPECT_FALSE(OpenPathBuffer(kernel_));

  auto library = CreateLibraryMapping(common::Channel::CanTwo, 4096);
  ASSERT_TRUE(library.valid());
  // Capacity 14 is written through the library's view; reading it back through the kernel's
  // mapping shows both views share the same memory.
  common::PathBufferHeaderView(reinterpret_cast<std::uint8_t*>(library.data()))
      .Set(common::path_buffer::kCapacity, 14);
  ASSERT_TRUE(OpenPathBuffer(kernel_));
  const common::PathBufferHeaderView header(
      reinterpret_cast<std::uint8_t*>(kernel_.link.pathBufferMapping.data()));
  EXPECT_EQ(header.Get(common::path_buffer::kCapacity), 14u);

  ClosePathBuffer(kernel_);
  EXPECT_FALSE(kernel_.link.pathBufferMapping.valid());
  // A second close, after the mapping is already invalid, is made to show closing twice is
  // tolerated.
  ClosePathBuffer(kernel_);
}

TEST_F(PathBufferLinkTest, RefusesNoCanAndAMappingTooSmallForItsHeader) {
  auto noCan = CreateLibraryMapping(common::Channel::NoCan, 4096);
  Use(common::Channel::NoCan);
  // A NoCan channel is refused even though a mapping under its name exists.
  EXPECT_FALSE(OpenPathBuffer(kernel_));

  // Eight bytes cannot hold the header, so opening is refused and the kernel's mapping is left
  // invalid.
  auto tiny = CreateLibraryMapping(common::Channel::CanThree, 8);
  ASSERT_TRUE(tiny.valid());
  Use(common::Channel::CanThree);
  EXPECT_FALSE(OpenPathBuffer(kernel_));
  EXPECT_FALSE(kernel_.link.pathBufferMapping.valid());
}

}  // namespace
}  // namespace vantor::kernel
