// Sizing the look-ahead of desired positions from a latency measurement:
// the longest completion interval measured, in interrupt cycles, or the
// configured minimum, whichever is larger, times 2.5, at most 498.
#pragma once

#include <cstdint>
#include <optional>

#include "paramfile/parameter_line.h"

namespace vantor::config {

// The largest value the look-ahead key takes.
inline constexpr std::int16_t kLookAheadMaximum = 498;
// The configured minimum is raised to this when it is at or below it.
inline constexpr std::int16_t kLookAheadMinimumBase = 16;

// LookAheadDesPosiMaxNo for the measured completion-interval maximum (µs);
// none when the interrupt cycle is not positive (nothing to divide by).
std::optional<std::int16_t> LookAheadFromLatency(std::uint32_t completionIntervalMaxUs,
                                                 std::int32_t interruptCycleUs,
                                                 std::int16_t amplifyMaxNoBufferedDesCoor);

enum class OptimisationOutcome {
  kWritten,         // LookAheadDesPosiMaxNo holds the new value
  kKeysUnreadable,  // InterruptCycle or AmplifyMaxNoBufferedDesCoor unreadable, or cycle 0
  kWriteFailed,
};

// Reads the two keys (any group), computes and writes LookAheadDesPosiMaxNo
// of group CAN-Hardware; nothing changes unless the outcome is kWritten.
OptimisationOutcome ApplyLatencyToConfiguration(paramfile::ParameterList& configuration,
                                                std::uint32_t completionIntervalMaxUs);

}  // namespace vantor::config
