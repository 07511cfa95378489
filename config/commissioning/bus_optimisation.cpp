/*
 * Turns a measured completion-interval maximum into the look-ahead count of desired positions and
 * writes that count into the loaded configuration. ApplyLatencyToConfiguration reads the interrupt
 * cycle and the configured minimum. It hands both, with the measurement, to LookAheadFromLatency
 * and only then writes LookAheadDesPosiMaxNo of CAN-Hardware. A failed read or a non-positive
 * cycle therefore leaves the configuration as it was.
 */
#include "config/commissioning/bus_optimisation.h"

#include <algorithm>

#include "paramfile/typed_access.h"

namespace vantor::config {

std::optional<std::int16_t> LookAheadFromLatency(std::uint32_t completionIntervalMaxUs,
                                                 std::int32_t interruptCycleUs,
                                                 std::int16_t amplifyMaxNoBufferedDesCoor) {
  if (interruptCycleUs <= 0) return std::nullopt;
  // Integer division truncates: 2500 µs measured at a 1000 µs cycle gives 2 cycles.
  const std::uint64_t cycles = completionIntervalMaxUs / static_cast<std::uint32_t>(interruptCycleUs);
  // A configured minimum below 16, negative ones included, is raised to 16.
  const std::uint64_t minimum =
      static_cast<std::uint64_t>(std::max(amplifyMaxNoBufferedDesCoor, kLookAheadMinimumBase));
  // Example: 40000 µs at a 1000 µs cycle gives 40 cycles, and 40 beats the minimum 16. That gives
  // (200 + 1) / 2 = 100. At 250 cycles the result would be 625, which is clamped to 498.
  const std::uint64_t larger = std::max(minimum, cycles);
  // 2.5 times, rounded half up, in integers; clamped before it is narrowed
  // to 16 bits, so that a long latency cannot wrap to a tiny look-ahead.
  const std::uint64_t lookAhead = (larger * 5 + 1) / 2;
  return static_cast<std::int16_t>(std::min<std::uint64_t>(lookAhead, kLookAheadMaximum));
}

OptimisationOutcome ApplyLatencyToConfiguration(paramfile::ParameterList& configuration,
                                                std::uint32_t completionIntervalMaxUs) {
  std::int32_t cycle = 0;
  std::int16_t amplify = 0;
  if (paramfile::GetParameterLong(configuration, "", "InterruptCycle", cycle) !=
          paramfile::AccessResult::Ok ||
      paramfile::GetParameterShort(configuration, "", "AmplifyMaxNoBufferedDesCoor", amplify) !=
          paramfile::AccessResult::Ok) {
    return OptimisationOutcome::kKeysUnreadable;
  }
  const std::optional<std::int16_t> lookAhead =
      LookAheadFromLatency(completionIntervalMaxUs, cycle, amplify);
  // Reached only for a non-positive InterruptCycle, which is reported the same way as an
  // unreadable key.
  if (!lookAhead) return OptimisationOutcome::kKeysUnreadable;
  return paramfile::SetParameterShort(configuration, "CAN-Hardware", "LookAheadDesPosiMaxNo",
                                      *lookAhead) == paramfile::AccessResult::Ok
             ? OptimisationOutcome::kWritten
             : OptimisationOutcome::kWriteFailed;
}

}  // namespace vantor::config
