/*
 * Sets up a gateway node's object dictionary and its default process data. The master writes two
 * output bytes through receive PDO 1, and transmit PDO 1 sends two button bytes and a 16-bit
 * counter. TurnWheel, PressButtons and PressKey change those input entries from the simulation
 * side, and Output reads back what the master wrote. The constructor must run before any of these,
 * since they all read or write entries it adds.
 */
#include "sim/drives/handwheel_gateway.h"

#include <array>

#include "sim/canopen/pdo_engine.h"
#include "sim/drives/drive_objects.h"

namespace vantor::sim::drives {

namespace {
using canopen::Access;
using canopen::DataType;
// Subindex 0 of each array holds these counts as constants.
constexpr std::uint8_t kOutputBytes = 2;
constexpr std::uint8_t kInputBytes = 3;
// Input subindices of the two button bytes; subindex 1 is added but mapped into no PDO.
constexpr std::uint8_t kFirstButtons = 2;
constexpr std::uint8_t kSecondButtons = 3;

// A key's bit in the second button byte, the high byte of the drives'
// button word.
std::uint8_t KeyBit(HandwheelKey key) {
  switch (key) {
    case HandwheelKey::kF1:
      // The key constants are bits of a 16-bit button word; shifting by 8 gives their bit within
      // the high byte.
      return handwheel::kKeyF1 >> 8;
    case HandwheelKey::kF2:
      return handwheel::kKeyF2 >> 8;
    case HandwheelKey::kLatch:
      return handwheel::kKeyLatch >> 8;
  }
  return 0;
}
}  // namespace

HandwheelGateway::HandwheelGateway(canopen::CanopenNode& node) : node_(node) {
  // The kernel stops the gateway after every reset and leaves it so at the
  // channel's end; the gateway's stop halts its process data only, and its
  // SDO server still answers, so that a later bus scan finds it.
  node_.KeepSdoWhenStopped();
  canopen::ObjectDictionary& objects = node_.Objects();
  objects.Add(
      {object::kGatewayOutputs, 0, DataType::kUnsigned8, Access::kConst, false, kOutputBytes});
  for (std::uint8_t sub = 1; sub <= kOutputBytes; ++sub) {
    objects.Add({object::kGatewayOutputs, sub, DataType::kUnsigned8, Access::kReadWrite, true, 0});
  }
  objects.Add(
      {object::kGatewayInputs, 0, DataType::kUnsigned8, Access::kConst, false, kInputBytes});
  for (std::uint8_t sub = 1; sub <= kInputBytes; ++sub) {
    objects.Add({object::kGatewayInputs, sub, DataType::kUnsigned8, Access::kReadOnly, true, 0});
  }
  objects.Add({object::kAnalogueCounter, 0, DataType::kUnsigned16, Access::kReadOnly, true, 0});
  // Mapped lengths sum to 8 + 8 + 16 = 32 bits.
  const std::array<std::uint32_t, 3> transmit = {
      canopen::MappingEntry(object::kGatewayInputs, kFirstButtons, 8),
      canopen::MappingEntry(object::kGatewayInputs, kSecondButtons, 8),
      canopen::MappingEntry(object::kAnalogueCounter, 0, 16)};
  const std::array<std::uint32_t, 2> receive = {
      canopen::MappingEntry(object::kGatewayOutputs, 1, 8),
      canopen::MappingEntry(object::kGatewayOutputs, 2, 8)};
  node_.Pdos().SetDefaultLayout(canopen::PdoDirection::kTransmit, 1, transmit,
                                canopen::transmission::kEventProfile);
  node_.Pdos().SetDefaultLayout(canopen::PdoDirection::kReceive, 1, receive,
                                canopen::transmission::kEventProfile);
}

void HandwheelGateway::TurnWheel(std::int32_t pulses) {
  // Wraps modulo 65536: 65530 plus 10 pulses gives 4, and 2 minus 5 pulses gives 65533.
  const auto counter = static_cast<std::uint16_t>(Counter() + static_cast<std::uint32_t>(pulses));
  node_.Objects().SetUnsigned(object::kAnalogueCounter, 0, counter);
}

void HandwheelGateway::PressButtons(std::uint8_t first, std::uint8_t second) {
  node_.Objects().SetUnsigned(object::kGatewayInputs, kFirstButtons, first);
  node_.Objects().SetUnsigned(object::kGatewayInputs, kSecondButtons, second);
}

void HandwheelGateway::PressKey(HandwheelKey key, bool pressed) {
  canopen::ObjectDictionary& objects = node_.Objects();
  // Read-modify-write of the second button byte, so the other keys' bits are kept.
  const auto keys =
      static_cast<std::uint8_t>(objects.Unsigned(object::kGatewayInputs, kSecondButtons));
  const std::uint8_t bit = KeyBit(key);
  objects.SetUnsigned(object::kGatewayInputs, kSecondButtons,
                      pressed ? keys | bit : keys & static_cast<std::uint8_t>(~bit));
}

std::uint16_t HandwheelGateway::Counter() const {
  return static_cast<std::uint16_t>(node_.Objects().Unsigned(object::kAnalogueCounter, 0));
}

std::uint8_t HandwheelGateway::Output(std::uint8_t byte) const {
  // Byte is zero-based and maps to subindex byte + 1, so byte 1 reads subindex 2. Byte 2 or more
  // returns 0 without touching the dictionary.
  if (byte >= kOutputBytes) return 0;
  return static_cast<std::uint8_t>(
      node_.Objects().Unsigned(object::kGatewayOutputs, static_cast<std::uint8_t>(byte + 1)));
}

}  // namespace vantor::sim::drives
