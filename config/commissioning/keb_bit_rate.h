// The KEB power converter's bit-rate change: the choice of the page
// (current and new rate by their list entries, the converter's node) and
// the change itself on the CAN-only bus, which writes its course to the
// view's log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/commissioning/commissioning_host.h"

namespace vantor::config {

// The rates of both lists, in list order.
inline constexpr std::array<std::string_view, 7> kKebBitRateEntries = {
    "10 kBit", "20 kBit", "50 kBit", "125 kBit", "250 kBit", "500 kBit", "1 MBit"};

// The converter's objects: its bit-rate code, and the store command that
// keeps the present code over a power-on when kKebStoreCommand is written.
inline constexpr std::uint16_t kKebBitRateObject = 0x5FFF;
inline constexpr std::uint16_t kKebStoreObject = 0x5FFE;
inline constexpr std::uint32_t kKebStoreCommand = 255;
inline constexpr std::uint32_t kKebSdoTimeoutUs = 25000;

// One list entry as the controller's bit-rate code and the converter's.
struct BaudRateCodes {
  std::uint8_t controller = 0;
  std::uint8_t converter = 0;
  bool operator==(const BaudRateCodes&) const = default;
};

// Entries 0 ... 6 of kKebBitRateEntries; nothing for any other.
std::optional<BaudRateCodes> MapBaudRateCodes(int entry);

struct KebBitRateChoice {
  int node = 0;
  int currentEntry = 0;
  int newEntry = 0;
};

enum class KebBitRateOutcome : std::uint8_t {
  kNoEntry,        // an entry outside the lists: nothing done, nothing logged
  kUnchanged,      // equal entries: the no-change line, nothing sent
  kOldBusFailed,
  kWriteFailed,
  kNewBusFailed,
  kStoreFailed,
  kStored,
};

// Logs the choice, then (for different rates) starts the bus at the old
// rate, writes the new code, restarts the bus at the new rate and stores
// the code in the converter. Every bus it started is ended again.
KebBitRateOutcome ChangeConverterBitRate(CommissioningHost& host, const KebBitRateChoice& choice);

}  // namespace vantor::config
