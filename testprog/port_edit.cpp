/*
 * Turns the fields shown for one port into the working copy held by PortTableEdit and
 * PortAccessEdit, and formats the stored values for display again. Each Store writes only the slot
 * at current_ and leaves it untouched when the input is rejected.
 */
#include "testprog/port_edit.h"

#include "testprog/input_helpers.h"

namespace vantor::testprog {

bool PortTableEdit::Store(PortKind kind, std::string_view addressText) {
  PortSlot& slot = table_.ports[current_];
  if (kind == PortKind::kUnused) {
    slot = {};
    return true;
  }
  // The old address goes to the parser together with the text, and the slot is only written after
  // the parse succeeds.
  const auto address = ParseHexWord(addressText, slot.address);
  if (!address) return false;
  slot = {kind, *address};
  return true;
}

std::string PortTableEdit::AddressText(std::size_t port) const {
  if (port >= kPortSlots || table_.ports[port].kind == PortKind::kUnused) return {};
  return FormatHexWord(table_.ports[port].address);
}

bool PortAccessEdit::Store(bool access, std::string_view valueText) {
  AccessSlot& slot = slots_.ports[current_];
  // For access, the port's kind from the table decides the rule, not the kind radios.
  switch (table_.ports[current_].kind) {
    case PortKind::kUnused:
      slot = {};
      return true;
    case PortKind::kRead:
      slot = {access, 0};
      return true;
    case PortKind::kWrite: {
      if (!access) {
        slot = {};
        return true;
      }
      const auto value = ParseBinaryByte(valueText);
      if (!value) return false;
      slot = {true, *value};
      return true;
    }
  }
  // This is reached only for a kind value outside the three enumerators.
  return false;
}

// The value is formatted for any port, so a read or unused port shows the 0 stored for it.
std::string PortAccessEdit::ValueText(std::size_t port) const {
  if (port >= kPortSlots) return {};
  return FormatBinaryByte(slots_.ports[port].value);
}

}  // namespace vantor::testprog
