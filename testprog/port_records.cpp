/*
 * Converts PortTable and AccessSlots to and from their fixed-size byte forms, slot by slot, using
 * the offsets from the shared driver-record layout. The two directions mirror each other, so a
 * table written and read back compares equal through the defaulted ==.
 */
#include "testprog/port_records.h"

namespace vantor::testprog {

namespace table = common::static_port_table;
namespace access = common::static_port_access;

PortTable PortTableFromBytes(std::span<const std::uint8_t, kPortTableBytes> bytes) {
  PortTable result;
  for (std::size_t slot = 0; slot < kPortSlots; ++slot) {
    const std::size_t at = table::SlotOffset(slot);
    const std::uint8_t kind = bytes[at + table::kSlotKind];
    PortSlot& entry = result.ports[slot];
    entry.kind = kind <= table::kKindWrite ? static_cast<PortKind>(kind) : PortKind::kUnused;
    // Addresses are little-endian: 0x0346 is stored as 0x46 at kSlotPort and 0x03 at the byte
    // after it.
    entry.address = static_cast<std::uint16_t>(bytes[at + table::kSlotPort] |
                                               (bytes[at + table::kSlotPort + 1] << 8));
  }
  return result;
}

void PortTableToBytes(const PortTable& source, std::span<std::uint8_t, kPortTableBytes> bytes) {
  for (std::size_t slot = 0; slot < kPortSlots; ++slot) {
    const std::size_t at = table::SlotOffset(slot);
    const PortSlot& entry = source.ports[slot];
    bytes[at + table::kSlotKind] = static_cast<std::uint8_t>(entry.kind);
    // The byte at offset 1 of each slot is always written as zero.
    bytes[at + 1] = 0;
    bytes[at + table::kSlotPort] = static_cast<std::uint8_t>(entry.address & 0xFFu);
    bytes[at + table::kSlotPort + 1] = static_cast<std::uint8_t>(entry.address >> 8);
  }
}

AccessSlots AccessSlotsFromBytes(std::span<const std::uint8_t, kAccessSlotsBytes> bytes) {
  AccessSlots result;
  for (std::size_t slot = 0; slot < kPortSlots; ++slot) {
    const std::size_t at = access::SlotOffset(slot);
    // Only a flag byte of exactly 1 reads as access; any other value reads as none, while the
    // writer below produces only 1 or 0.
    result.ports[slot].access = bytes[at + access::kSlotAccessFlag] == 1;
    result.ports[slot].value = bytes[at + access::kSlotValue];
  }
  return result;
}

void AccessSlotsToBytes(const AccessSlots& source,
                        std::span<std::uint8_t, kAccessSlotsBytes> bytes) {
  for (std::size_t slot = 0; slot < kPortSlots; ++slot) {
    const std::size_t at = access::SlotOffset(slot);
    bytes[at + access::kSlotAccessFlag] = source.ports[slot].access ? 1 : 0;
    bytes[at + access::kSlotValue] = source.ports[slot].value;
  }
}

}  // namespace vantor::testprog
