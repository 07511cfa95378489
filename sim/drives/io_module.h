// The simulated digital I/O module: two input bytes (0x6000) sent in its
// first transmit PDO when they change, two output bytes (0x6200) taken
// from its first receive PDO or by SDO. When its master is lost, the
// outputs take their error values (0x6206 selects the bits, 0x6207 gives
// their values). Its user memory (0x2100) keeps up to 64 bytes written to
// it, so that transfers of any length meet a real node. Module variants
// carry identification codes (0x2108, 0x2002 sub 4) when given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/canopen/canopen_node.h"

namespace vantor::sim::drives {

constexpr std::uint8_t kIoModuleBytes = 2;
constexpr std::size_t kIoModuleUserMemoryBytes = 64;

// The identification codes a module variant carries; absent ones are not
// in its dictionary (an upload of them is aborted).
struct IoModuleIdentity {
  std::optional<std::uint32_t> safetyModuleCode;  // 0x2108 sub 0
  std::optional<std::uint32_t> moduleTypeCode;    // 0x2002 sub 4
};

class IoModule final : public canopen::NodeApplication {
 public:
  explicit IoModule(canopen::CanopenNode& node, const IoModuleIdentity& identity = {});

  // Test hooks: the wiring at the module's terminals.
  void SetInputs(std::uint8_t byte, std::uint8_t value);
  std::uint8_t Output(std::uint8_t byte) const;

  void OnLifeGuardingLost(SimTime now) override;

 private:
  canopen::CanopenNode& node_;
};

}  // namespace vantor::sim::drives
