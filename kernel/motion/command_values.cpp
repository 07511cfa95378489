/*
 * Decodes a move record's values from little-endian bytes, as 4-byte integers or 8-byte interface
 * values, and marks each as programmed unless it equals the unprogrammed-coordinate marker of that
 * width.
 */
#include "kernel/motion/command_values.h"

#include "common/byte_order.h"
#include "kernel/motion/tolerances.h"
#include "kernel/motion/wire_values.h"

namespace vantor::motion {

bool IsNoMoveMarker(double value, bool int32Values) noexcept {
  // 0x3FFFFFFFFFFFFFFF and 2^62 are the same double once converted.
  return value == (int32Values ? kNoMoveMarker32 : kNoMoveMarker64);
}

std::optional<CommandValues> ReadCommandValues(std::span<const std::uint8_t> bytes,
                                               std::size_t count, bool int32Values) noexcept {
  const std::size_t width = int32Values ? 4 : kWireValueSize;
  // The division avoids overflowing count x width. For example, 20 bytes at width 8 hold only 2
  // values, so asking for 3 returns nothing.
  if (count > kMaxCommandValues || bytes.size() / width < count) return std::nullopt;
  CommandValues values;
  values.count = count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* at = bytes.data() + i * width;
    const double value =
        int32Values ? static_cast<double>(common::LoadLittleEndian<std::int32_t>(at))
                    : WireValueToReal(common::LoadLittleEndian<std::int64_t>(at));
    // The marker is compared after conversion to double, so an unprogrammed coordinate still keeps
    // its converted value.
    values.items[i] = CommandValue{value, !IsNoMoveMarker(value, int32Values)};
  }
  return values;
}

}  // namespace vantor::motion
