// What the two static-port dialogs do with their fields, apart from the
// widgets: a working copy of the table or access slots, the port shown,
// and storing the shown port's fields back before another is shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "testprog/port_records.h"

namespace vantor::testprog {

// Dialog 134: the static port table.
class PortTableEdit {
 public:
  explicit PortTableEdit(const PortTable& table) : table_(table) {}

  const PortTable& Table() const { return table_; }
  std::size_t Current() const { return current_; }
  void Show(std::size_t port) { current_ = port < kPortSlots ? port : 0; }

  // Stores the shown port: unused clears kind and address; read or write
  // take the address (empty keeps it). False, and the port unchanged, for
  // an invalid address.
  bool Store(PortKind kind, std::string_view addressText);

  // The address field of a port: four upper-case digits, empty when unused.
  std::string AddressText(std::size_t port) const;

 private:
  PortTable table_;
  std::size_t current_ = 0;
};

// Dialog 135: the access slots over a table.
class PortAccessEdit {
 public:
  PortAccessEdit(const PortTable& table, const AccessSlots& accessSlots)
      : table_(table), slots_(accessSlots) {}

  const PortTable& Table() const { return table_; }
  const AccessSlots& Slots() const { return slots_; }
  std::size_t Current() const { return current_; }
  void Show(std::size_t port) { current_ = port < kPortSlots ? port : 0; }

  // Stores the shown port's access: an unused port has none; a read port
  // may be marked, its value stays 0; a marked write port takes the value
  // of eight binary digits. False, and the slot unchanged, for a marked
  // write port with an invalid value.
  bool Store(bool access, std::string_view valueText);

  std::string ValueText(std::size_t port) const;

 private:
  PortTable table_;
  AccessSlots slots_;
  std::size_t current_ = 0;
};

}  // namespace vantor::testprog
