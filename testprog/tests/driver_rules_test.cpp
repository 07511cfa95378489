/*
 * Checks the pure rules behind Probex's driver commands: how an entered driver name becomes a
 * device name, how latency and run-time answers turn into text, and what a session with no device
 * open returns. Times are counter ticks divided by the counter frequency. A zero frequency or a
 * failed status replaces the number with a fixed text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/status_code.h"
#include "testprog/driver_session.h"
#include "testprog/result_display.h"

namespace vantor::testprog {
namespace {

namespace latency = common::latency_record;
namespace run_time = common::run_time_record;

// Only a final .sys, in either case, is cut. Any other final extension, a trailing dot or .sy is
// refused, and a name with no dot is kept whole and upper-cased.
TEST(DriverDeviceName, OnlyDotSysIsCutAndEverythingIsUpperCased) {
  const struct {
    const char* entered;
    std::optional<std::string> device;
  } cases[] = {
      {"tarnis1.sys", "TARNIS1"},
      {"Ravund", "RAVUND"},
      {"TARNIS2.SYS", "TARNIS2"},
      {"a.b.sys", "A.B"},
      {"x.dll", std::nullopt},
      {"tarnis1.sys.", std::nullopt},
      {"tarnis1.sy", std::nullopt},
      {".sys", ""},
      {"", ""},
  };
  for (const auto& row : cases) EXPECT_EQ(DriverDeviceName(row.entered), row.device) << row.entered;
}

common::LatencyRecord LatencyAnswer(std::uint32_t status, std::uint64_t frequency) {
  common::LatencyRecord record;
  record.Set(latency::kCycleMicroseconds, 5120);  // 5 ticks of 8 x 128 us
  record.Set(latency::kInterruptIntervalMin, 50000);
  record.Set(latency::kInterruptIntervalMax, 52000);
  record.Set(latency::kCompletionIntervalMin, 49000);
  record.Set(latency::kCompletionIntervalMax, 53000);
  record.Set(latency::kCounterFrequency, frequency);
  record.Set(latency::kStatus, status);
  return record;
}

TEST(LatencyText, CycleTimeInMicrosecondsAndTicksOverTheFrequency) {
  // 50000 ticks at 10000000 per second are 0.005 s. The cycle is already in microseconds, so 5120
  // us is shown as 0.005120000 s.
  EXPECT_EQ(LatencyText(LatencyAnswer(common::kDriverSuccess, 10000000)),
            "Gewünschte Interruptperiode [s]: 0.005120000 \n\r"
            "Latenzzeit [s] der Interrupts: Min. = 0.005000000 Max. = 0.005200000\n\r"
            "Latenzzeit [s] der Dpc        : Min. = 0.004900000 Max. = 0.005300000");
}

TEST(LatencyText, ZeroFrequencyAndRefusalsShowTheirTexts) {
  // A zero frequency gives kBadFrequencyText instead of a division. A status with a known text
  // shows that text, and any other status shows kUnknownErrorText.
  EXPECT_EQ(LatencyText(LatencyAnswer(common::kDriverSuccess, 0)), kBadFrequencyText);
  EXPECT_EQ(LatencyText(LatencyAnswer(0xC910000A, 10000000)), DriverStatusText(0xC910000A));
  EXPECT_EQ(LatencyText(LatencyAnswer(0xC9100030, 10000000)), kUnknownErrorText);
}

TEST(RunTimeText, TicksOverFrequencyUnlessTheFrequencyIsZero) {
  common::RunTimeRecord record;
  record.Set(run_time::kTicksSinceStart, 25000000);
  record.Set(run_time::kCounterFrequency, 10000000);
  record.Set(run_time::kStatus, common::kDriverSuccess);
  // 25000000 / 10000000 = 2.5 s, printed with nine decimals.
  EXPECT_EQ(RunTimeText(record), "Laufzeit [s] seit dem Treiberstart = 2.500000000");
  record.Set(run_time::kCounterFrequency, 0);
  EXPECT_EQ(RunTimeText(record), kBadFrequencyText);
  // The failed status takes precedence over the zero frequency that is still set.
  record.Set(run_time::kStatus, 0xC9100008);
  EXPECT_EQ(RunTimeText(record), DriverStatusText(0xC9100008));
}

TEST(DriverSession, EveryRequestWithoutADeviceShowsTheSystemText) {
  DriverSession session;
  const std::string noneOpen = DeviceFailureText(DeviceFailure::kNoneOpen);
  EXPECT_EQ(session.Claim(), noneOpen);
  EXPECT_EQ(session.Latency(), noneOpen);
  EXPECT_EQ(session.RunTime(), noneOpen);
  EXPECT_EQ(session.DynamicPortIn(0x378), noneOpen);
  EXPECT_EQ(session.Close(), noneOpen);
  EXPECT_FALSE(session.Claimed());
}

}  // namespace
}  // namespace vantor::testprog
