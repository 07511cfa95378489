/*
 * Translates the converter's bit-rate codes to rates and back, and builds its address, bit-rate
 * and store entries with write hooks. A written address is range-checked and at once made the
 * entry's default. A written bit-rate code is checked and switched to after the answer, but
 * becomes the default only when the store entry receives kConverterStoreCommand. A reset
 * application reapplies whatever code the dictionary then holds, at once. UseBitRate keeps
 * activeCode_ current and calls the switch callback only when the code changes.
 */
#include "sim/drives/power_converter.h"

#include <array>
#include <span>
#include <utility>

#include "common/byte_order.h"
#include "sim/drives/drive_objects.h"

namespace vantor::sim::drives {

namespace {
using canopen::Access;
using canopen::DataType;
using canopen::SdoAbortCode;

// Indexed by code, so code 6 gives 500000. Slot 3 holds 0 and is refused by
// IsConverterBitRateCode, so it never yields a rate.
constexpr std::array<std::uint32_t, 8> kBitsPerSecond = {10000,  20000,  50000,  0,
                                                         125000, 250000, 500000, 1000000};
}  // namespace

// Takes 64 bits so a configured or written number is checked before any narrowing.
bool IsConverterBitRateCode(std::uint64_t code) { return code <= 7 && code != 3; }

// Unknown codes give 0 instead of indexing past the table.
std::uint32_t ConverterBitsPerSecond(std::uint8_t code) {
  return IsConverterBitRateCode(code) ? kBitsPerSecond[code] : 0;
}

// Searches only valid codes, so rate 0 finds nothing: 500000 gives 6, while 800000 gives none.
std::optional<std::uint8_t> ConverterBitRateCode(std::uint64_t bitsPerSecond) {
  for (std::uint8_t code = 0; code < kBitsPerSecond.size(); ++code) {
    if (IsConverterBitRateCode(code) && kBitsPerSecond[code] == bitsPerSecond) return code;
  }
  return std::nullopt;
}

PowerConverter::PowerConverter(canopen::CanopenNode& node, std::uint8_t bitRateCode,
                               BitRateSwitch switchBitRate)
    : node_(node), switchBitRate_(std::move(switchBitRate)), activeCode_(bitRateCode) {
  canopen::ObjectDictionary& objects = node_.Objects();
  // Node number minus 1, so node 10 starts with address 9 and node 2 with address 1.
  const auto address = static_cast<std::uint32_t>(node_.Id() - 1U);
  objects.Add(
      {object::kConverterAddress, 0, DataType::kUnsigned32, Access::kReadWrite, false, address});
  objects.Add({object::kConverterBitRate, 0, DataType::kUnsigned8, Access::kReadWrite, false,
               bitRateCode});
  objects.Add({object::kConverterStore, 0, DataType::kUnsigned8, Access::kReadWrite, false, 0});

  objects.OnWriteCheck(object::kConverterAddress, 0, [](std::span<const std::uint8_t> value) {
    // Addresses 0 ... 126 give node numbers 1 ... 127.
    return value.size() == 4 && common::LoadLittleEndian<std::uint32_t>(value.data()) <= 126 ? SdoAbortCode::kNone : SdoAbortCode::kValueTooHigh;
  });
  // Only the first byte is checked, so code 6 passes and 3 or 8 abort with kValueRange.
  objects.OnWriteCheck(object::kConverterBitRate, 0, [](std::span<const std::uint8_t> value) {
    return !value.empty() && IsConverterBitRateCode(value[0]) ? SdoAbortCode::kNone
                                                              : SdoAbortCode::kValueRange;
  });
  // The address is stored at once; the bit rate only by the store command,
  // but it is used from the write's answer on.
  objects.OnWritten(object::kConverterBitRate, 0,
                    [this](const canopen::ObjectEntry& entry, canopen::WriteOrigin) {
                      // kAfterAnswer lets the SDO confirmation go out at the old rate before the
                      // station moves. The default is left alone, so a reset without a store
                      // returns to the earlier code.
                      UseBitRate(static_cast<std::uint8_t>(entry.Unsigned()),
                                 SwitchMoment::kAfterAnswer);
                    });
  objects.OnWritten(object::kConverterAddress, 0,
                    [this](const canopen::ObjectEntry& entry, canopen::WriteOrigin) {
                      node_.Objects().SetDefaultUnsigned(object::kConverterAddress, 0,
                                                         entry.Unsigned());
                    });
  objects.OnWritten(object::kConverterStore, 0,
                    [this](const canopen::ObjectEntry& entry, canopen::WriteOrigin) {
                      // Any other value is kept in the entry but triggers nothing.
                      if (entry.Unsigned() != kConverterStoreCommand) return;
                      canopen::ObjectDictionary& dictionary = node_.Objects();
                      // The current code becomes the default, which is what a reset brings back.
                      dictionary.SetDefaultUnsigned(
                          object::kConverterBitRate, 0,
                          dictionary.Unsigned(object::kConverterBitRate, 0));
                    });
}

// No answer is pending on a reset, so the switch happens at once.
void PowerConverter::OnResetApplication(SimTime /*now*/) {
  UseBitRate(static_cast<std::uint8_t>(node_.Objects().Unsigned(object::kConverterBitRate, 0)),
             SwitchMoment::kNow);
}

void PowerConverter::UseBitRate(std::uint8_t code, SwitchMoment moment) {
  // An unchanged code makes no switch call, so rewriting the active code, or a reset at the same
  // code, leaves the station alone.
  if (code == activeCode_) return;
  activeCode_ = code;
  if (switchBitRate_) switchBitRate_(code, moment);
}

// A missing address entry reads as 0.
std::uint32_t PowerConverter::StoredAddress() const {
  const canopen::ObjectEntry* entry = node_.Objects().Find(object::kConverterAddress, 0);
  return entry ? static_cast<std::uint32_t>(entry->Unsigned()) : 0;
}

std::uint8_t PowerConverter::StoredBitRateCode() const {
  return static_cast<std::uint8_t>(node_.Objects().Unsigned(object::kConverterBitRate, 0));
}

}  // namespace vantor::sim::drives
