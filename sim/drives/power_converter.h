// The simulated KEB power converter as far as the configuration program
// reaches it: its bus address 0x4606 (node number - 1; a new address
// becomes active at the next power-on, so the node keeps answering at its
// present number), its bit-rate code 0x5FFF and the store command 0x5FFE,
// which keeps the present bit-rate code over a power-on when 255 is
// written to it.
//
// Bit-rate codes are the converter's own: 0 = 10, 1 = 20, 2 = 50,
// 4 = 125, 5 = 250, 6 = 500 kbit/s, 7 = 1 Mbit/s; others are refused. A
// new code takes effect once the write's answer is out; a reset brings
// back the stored one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "sim/canopen/canopen_node.h"

namespace vantor::sim::drives {

inline constexpr std::uint32_t kConverterStoreCommand = 255;
// 20 kbit/s, the rate the converter leaves the factory with.
inline constexpr std::uint8_t kConverterDeliveryBitRateCode = 1;

bool IsConverterBitRateCode(std::uint64_t code);
// Bits per second of a code, and the code of a rate (none for other rates).
std::uint32_t ConverterBitsPerSecond(std::uint8_t code);
std::optional<std::uint8_t> ConverterBitRateCode(std::uint64_t bitsPerSecond);

class PowerConverter final : public canopen::NodeApplication {
 public:
  // `switchBitRate` moves the node's station to a code's rate, at once or
  // after the answer it is about to send (none: the node only records the
  // code).
  enum class SwitchMoment : std::uint8_t { kAfterAnswer, kNow };
  using BitRateSwitch = std::function<void(std::uint8_t code, SwitchMoment moment)>;
  explicit PowerConverter(canopen::CanopenNode& node,
                          std::uint8_t bitRateCode = kConverterDeliveryBitRateCode,
                          BitRateSwitch switchBitRate = nullptr);

  void OnResetApplication(SimTime now) override;

  // What the converter keeps over a power-on.
  std::uint32_t StoredAddress() const;
  std::uint8_t StoredBitRateCode() const;
  // The code the converter talks at now.
  std::uint8_t ActiveBitRateCode() const { return activeCode_; }

 private:
  void UseBitRate(std::uint8_t code, SwitchMoment moment);

  canopen::CanopenNode& node_;
  BitRateSwitch switchBitRate_;
  std::uint8_t activeCode_;
};

}  // namespace vantor::sim::drives
