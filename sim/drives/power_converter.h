// The simulated KEB power converter as far as the configuration program
// reaches it: its bus address 0x4606 (node number - 1; a new address
// becomes active at the next power-on, so the node keeps answering at its
// present number), its bit-rate code 0x5FFF and the store command 0x5FFE,
// which keeps the present bit-rate code over a power-on when 255 is
// written to it.
//
// Bit-rate codes are the converter's own: 0 = 10, 1 = 20, 2 = 50,
// 4 = 125, 5 = 250, 6 = 500 kbit/s, 7 = 1 Mbit/s; others are refused.
// The node records the code; its station keeps the bit rate of the
// machine description.
#pragma once

#include <cstdint>

#include "sim/canopen/canopen_node.h"

namespace vantor::sim::drives {

inline constexpr std::uint32_t kConverterStoreCommand = 255;

bool IsConverterBitRateCode(std::uint64_t code);

class PowerConverter final : public canopen::NodeApplication {
 public:
  explicit PowerConverter(canopen::CanopenNode& node);

  // What the converter keeps over a power-on.
  std::uint32_t StoredAddress() const;
  std::uint8_t StoredBitRateCode() const;

 private:
  canopen::CanopenNode& node_;
};

}  // namespace vantor::sim::drives
