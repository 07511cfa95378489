/*
 * Turns the start record's exchange wait into the one the cycle uses: 0 gives the record's
 * default, 20000 is capped to 10000 and 800 stays 800.
 */
#include "kernel/link/exchange_timeout.h"

#include <algorithm>

namespace vantor::kernel {

std::uint32_t ExchangeTimeoutFromStartRecord(
    common::ConstByteView<common::kCanStartRecordSize> start) noexcept {
  namespace sr = common::can_start_record;
  const std::uint32_t timeout = start.Get(sr::kRealTimeThreadIntWaitTime);
  if (timeout == 0) return sr::kDefaultRealTimeThreadIntWaitTime;
  return std::min(timeout, kLongestExchangeTimeoutMs);
}

}  // namespace vantor::kernel
