#include "sim/drives/power_converter.h"

#include <span>

#include "common/byte_order.h"
#include "sim/drives/drive_objects.h"

namespace vantor::sim::drives {

namespace {
using canopen::Access;
using canopen::DataType;
using canopen::SdoAbortCode;

// 20 kbit/s, the rate the converter leaves the factory with.
constexpr std::uint8_t kDeliveryBitRateCode = 1;
}  // namespace

bool IsConverterBitRateCode(std::uint64_t code) { return code <= 7 && code != 3; }

PowerConverter::PowerConverter(canopen::CanopenNode& node) : node_(node) {
  canopen::ObjectDictionary& objects = node_.Objects();
  const auto address = static_cast<std::uint32_t>(node_.Id() - 1U);
  objects.Add(
      {object::kConverterAddress, 0, DataType::kUnsigned32, Access::kReadWrite, false, address});
  objects.Add({object::kConverterBitRate, 0, DataType::kUnsigned8, Access::kReadWrite, false,
               kDeliveryBitRateCode});
  objects.Add({object::kConverterStore, 0, DataType::kUnsigned8, Access::kReadWrite, false, 0});

  objects.OnWriteCheck(object::kConverterAddress, 0, [](std::span<const std::uint8_t> value) {
    // Addresses 0 ... 126 give node numbers 1 ... 127.
    return value.size() == 4 && common::LoadLittleEndian<std::uint32_t>(value.data()) <= 126 ? SdoAbortCode::kNone : SdoAbortCode::kValueTooHigh;
  });
  objects.OnWriteCheck(object::kConverterBitRate, 0, [](std::span<const std::uint8_t> value) {
    return !value.empty() && IsConverterBitRateCode(value[0]) ? SdoAbortCode::kNone
                                                              : SdoAbortCode::kValueRange;
  });
  // The address is stored at once; the bit rate only by the store command.
  objects.OnWritten(object::kConverterAddress, 0,
                    [this](const canopen::ObjectEntry& entry, canopen::WriteOrigin) {
                      node_.Objects().SetDefaultUnsigned(object::kConverterAddress, 0,
                                                         entry.Unsigned());
                    });
  objects.OnWritten(object::kConverterStore, 0,
                    [this](const canopen::ObjectEntry& entry, canopen::WriteOrigin) {
                      if (entry.Unsigned() != kConverterStoreCommand) return;
                      canopen::ObjectDictionary& dictionary = node_.Objects();
                      dictionary.SetDefaultUnsigned(
                          object::kConverterBitRate, 0,
                          dictionary.Unsigned(object::kConverterBitRate, 0));
                    });
}

std::uint32_t PowerConverter::StoredAddress() const {
  const canopen::ObjectEntry* entry = node_.Objects().Find(object::kConverterAddress, 0);
  return entry ? static_cast<std::uint32_t>(entry->Unsigned()) : 0;
}

std::uint8_t PowerConverter::StoredBitRateCode() const {
  return static_cast<std::uint8_t>(node_.Objects().Unsigned(object::kConverterBitRate, 0));
}

}  // namespace vantor::sim::drives
