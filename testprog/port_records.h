// The port tables that the port dialogs edit: the static port table (16
// slots of kind and address) and the access slots (16 of flag and value),
// in the byte layout shared by the driver requests and the library's port
// functions (the driver's form carries its status word after them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/driver_records.h"

namespace vantor::testprog {

inline constexpr std::size_t kPortSlots = common::kStaticPortSlotCount;

enum class PortKind : std::uint8_t { kUnused = 0, kRead = 1, kWrite = 2 };

struct PortSlot {
  PortKind kind = PortKind::kUnused;
  std::uint16_t address = 0;
  bool operator==(const PortSlot&) const = default;
};

struct PortTable {
  std::array<PortSlot, kPortSlots> ports{};
  bool operator==(const PortTable&) const = default;
};

struct AccessSlot {
  bool access = false;
  std::uint8_t value = 0;
  bool operator==(const AccessSlot&) const = default;
};

struct AccessSlots {
  std::array<AccessSlot, kPortSlots> ports{};
  bool operator==(const AccessSlots&) const = default;
};

inline constexpr std::size_t kPortTableBytes = common::static_port_table::kStatus.kOffset;
inline constexpr std::size_t kAccessSlotsBytes = common::static_port_access::kStatus.kOffset;
static_assert(kPortTableBytes == 64 && kAccessSlotsBytes == 32);

// A kind outside 0..2 read from an answer shows as unused.
PortTable PortTableFromBytes(std::span<const std::uint8_t, kPortTableBytes> bytes);
void PortTableToBytes(const PortTable& table, std::span<std::uint8_t, kPortTableBytes> bytes);
AccessSlots AccessSlotsFromBytes(std::span<const std::uint8_t, kAccessSlotsBytes> bytes);
void AccessSlotsToBytes(const AccessSlots& source,
                        std::span<std::uint8_t, kAccessSlotsBytes> bytes);

}  // namespace vantor::testprog
