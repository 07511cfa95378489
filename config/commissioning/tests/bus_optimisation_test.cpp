/*
 * Tests the look-ahead computed from a measured latency and its write into a configuration. The
 * pure calculation is checked against a table of cases. ApplyLatencyToConfiguration is then run on
 * parsed configurations, where the key changes and the list is marked modified only when both the
 * interrupt cycle and the configured minimum are read.
 */
#include "config/commissioning/bus_optimisation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "paramfile/parameter_file.h"
#include "paramfile/schema.h"
#include "paramfile/typed_access.h"

namespace vantor::config {
namespace {

// Each case gives the worst completion time, the interrupt cycle, the configured minimum and the
// expected look-ahead; a cycle of zero or below gives no result.
TEST(BusOptimisationTest, LookAheadFromTheMeasuredLatency) {
  struct Case {
    const char* name;
    std::uint32_t completionMax;
    std::int32_t cycle;
    std::int16_t amplify;
    std::optional<std::int16_t> lookAhead;
  };
  for (const Case& c : {
           Case{"minimum raised to 16", 15 * 3000, 3000, 10, 40},
           Case{"latency of 300 cycles", 300 * 3000, 3000, 16, 498},
           Case{"m = 17 rounds up", 17 * 1000 + 999, 1000, 16, 43},
           Case{"configured minimum above the latency", 100, 1000, 17, 43},
           Case{"q = 26215 does not wrap", 26215u * 1000u, 1000, 16, 498},
           Case{"cycle 0", 5000, 0, 16, std::nullopt},
           Case{"negative cycle", 5000, -1, 16, std::nullopt},
       }) {
    EXPECT_EQ(LookAheadFromLatency(c.completionMax, c.cycle, c.amplify), c.lookAhead) << c.name;
  }
}

// Puts a [Version] header with the initialisation file identifier ahead of the test's own sections
// and reads the text with the configuration program's schema.
paramfile::ParameterList Configuration(const std::string& lines) {
  return *paramfile::ReadParameterText("; test\n[Version]\nID = " +
                                           std::string(paramfile::kInitialisationFileIdentifier) +
                                           "\n" + lines,
                                       paramfile::SchemaEdition::ConfigurationProgram);
}

TEST(BusOptimisationTest, WritesTheKeyOnlyWhenBothKeysRead) {
  const std::string hardware = "[CAN-Hardware]\nLookAheadDesPosiMaxNo = 40\nInterruptCycle = 3000\n";
  struct Case {
    const char* name;
    std::string text;
    OptimisationOutcome outcome;
    std::int16_t lookAhead;
  };
  for (const Case& c : {
           Case{"both keys", hardware + "[TechPara]\nAmplifyMaxNoBufferedDesCoor = 17\n",
                OptimisationOutcome::kWritten, 43},
           Case{"no minimum", hardware, OptimisationOutcome::kKeysUnreadable, 40},
           Case{"cycle 0",
                "[CAN-Hardware]\nLookAheadDesPosiMaxNo = 40\nInterruptCycle = 0\n"
                "[TechPara]\nAmplifyMaxNoBufferedDesCoor = 17\n",
                OptimisationOutcome::kKeysUnreadable, 40},
       }) {
    SCOPED_TRACE(c.name);
    paramfile::ParameterList configuration = Configuration(c.text);
    // A latency of 1000 with cycle 3000 and minimum 17 writes 43; without the minimum, or with
    // cycle 0, the 40 stays.
    EXPECT_EQ(ApplyLatencyToConfiguration(configuration, 1000), c.outcome);
    std::int16_t lookAhead = 0;
    ASSERT_EQ(paramfile::GetParameterShort(configuration, "CAN-Hardware", "LookAheadDesPosiMaxNo",
                                           lookAhead),
              paramfile::AccessResult::Ok);
    EXPECT_EQ(lookAhead, c.lookAhead);
    // The list is modified exactly when the key was written, so a refused apply leaves it
    // untouched.
    EXPECT_EQ(paramfile::IsParameterListModified(configuration),
              c.outcome == OptimisationOutcome::kWritten);
  }
}

}  // namespace
}  // namespace vantor::config
