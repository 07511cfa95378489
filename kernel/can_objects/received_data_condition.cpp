/*
 * Builds the driver's received-data condition from a node's 10-byte source and copies it into the
 * exchange buffer. Mask and pattern each take a word for bytes 4 and 5 plus an option byte for
 * byte 6, with the option pair chosen by the selector. The condition mask takes only its word.
 */
#include "kernel/can_objects/received_data_condition.h"

namespace vantor::canopen {

namespace {

// Bytes 4 and 5 from `word`, byte 6 from `option`, as the little-endian
// 64-bit field of the condition.
constexpr std::uint64_t ConditionBytes(std::uint16_t word, std::uint8_t option) noexcept {
  // Shifting by 32 puts the word's low byte at byte 4 and its high byte at byte 5, and shifting by
  // 48 puts the option at byte 6. For example, 0x1234 with 0x56 gives bytes 4 to 6 as 0x34, 0x12,
  // 0x56.
  return (std::uint64_t{word} << 32) | (std::uint64_t{option} << 48);
}
static_assert(ConditionBytes(0x1234, 0x56) == 0x0056'1234'0000'0000);

}  // namespace

void WriteReceivedDataCondition(std::uint32_t selector, const ConditionSource& source,
                                common::ExchangeBuffer& exchange) noexcept {
  namespace cs = condition_source;
  namespace rdc = common::received_data_condition;
  // Only selector 1 picks the first option pair. Every other value, 0 included, picks the second.
  const bool first = selector == kFirstOptionPair;
  const std::uint8_t maskOption =
      first ? source.Get(cs::kFirstMaskOption) : source.Get(cs::kSecondMaskOption);
  const std::uint8_t patternOption =
      first ? source.Get(cs::kFirstPatternOption) : source.Get(cs::kSecondPatternOption);
  common::ReceivedDataCondition condition;
  condition.Set(rdc::kMask, ConditionBytes(source.Get(cs::kMaskWord), maskOption));
  condition.Set(rdc::kPattern, ConditionBytes(source.Get(cs::kPatternWord), patternOption));
  // Passing option 0 leaves byte 6 of the condition mask zero, so only bytes 4 and 5 can be set.
  condition.Set(rdc::kConditionMask, ConditionBytes(source.Get(cs::kConditionWord), 0));
  // The three 8-byte fields go in at one fixed offset. They replace whatever the buffer held
  // there, as the test's 0xEE byte shows.
  exchange.CopyIn(common::exchange_buffer::kReceivedDataConditionOffset, condition.Bytes());
}

}  // namespace vantor::canopen
