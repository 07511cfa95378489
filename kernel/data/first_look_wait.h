// The reset's wait, before it replies, for the cycle's first look at the
// drives: the reset sets every status row to its ready value, and only the
// drives' next cyclic answers tell what they really show (an axis still on
// its limit switch). An application that reads the status right after the
// reply must find what the drives show, not the ready values.
#pragma once

#include <cstdint>

#include "kernel/data/kernel_data.h"

namespace vantor::kernel {

// How long the reset waits for that look at the longest: a cycle that has
// not looked by then is stalled, and the reply goes out all the same.
inline constexpr std::uint32_t kFirstLookBoundMs = 5000;
// How often the wait looks again.
inline constexpr std::uint32_t kFirstLookPollMs = 1;

// Under the cycle's lock set: forgets every node's last answer, so that
// the wait below counts only answers the cycle takes from now on.
void ForgetDriveAnswers(KernelData& data) noexcept;

// Returns once the cycle has taken an answer from every node whose answer
// it watches, or has begun to stop the drives for what it saw, or is gone,
// or after `boundMs`. A node whose answer the cycle does not watch (none
// before the first motion) is not waited for.
void AwaitFirstLookAtDrives(KernelData& data, std::uint32_t boundMs = kFirstLookBoundMs,
                            std::uint32_t pollMs = kFirstLookPollMs);

}  // namespace vantor::kernel
