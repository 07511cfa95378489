/*
 * Builds the digital I/O module's dictionary once in the constructor and then works only through
 * that dictionary. The constructor adds the optional identification entries, the four byte arrays
 * for inputs, outputs, error mode and error value, and the user memory. It then maps the two input
 * bytes into the first transmit PDO and the two output bytes into the first receive PDO. SetInputs
 * and Output count terminal bytes from 0, while the dictionary counts subs from 1.
 * OnLifeGuardingLost rewrites the output bytes from the error objects.
 */
#include "sim/drives/io_module.h"

#include <array>

#include "sim/canopen/pdo_engine.h"
#include "sim/drives/drive_objects.h"

namespace vantor::sim::drives {

namespace {
using canopen::Access;
using canopen::DataType;
constexpr std::uint32_t kDigitalIoDeviceType = 0x00030191;
// Error mode with every bit set, so on a lost master every output bit takes its error value.
constexpr std::uint8_t kAllOutputBits = 0xFF;
}  // namespace

IoModule::IoModule(canopen::CanopenNode& node, const IoModuleIdentity& identity) : node_(node) {
  canopen::ObjectDictionary& objects = node_.Objects();
  objects.SetDefaultUnsigned(canopen::object::kDeviceType, 0, kDigitalIoDeviceType);
  // An absent code leaves its index out of the dictionary entirely rather than adding it with 0.
  if (identity.safetyModuleCode) {
    objects.Add({object::kSafetyModuleCode, 0, DataType::kUnsigned32, Access::kConst, false,
                 *identity.safetyModuleCode});
  }
  // Sub 0 holds the highest sub-index, kModuleTypeCodeSub, so the record exposes exactly one code
  // at that sub.
  if (identity.moduleTypeCode) {
    objects.Add({object::kModuleTypeCode, 0, DataType::kUnsigned8, Access::kConst, false,
                 object::kModuleTypeCodeSub});
    objects.Add({object::kModuleTypeCode, object::kModuleTypeCodeSub, DataType::kUnsigned32,
                 Access::kConst, false, *identity.moduleTypeCode});
  }
  // Each array's sub 0 reports kIoModuleBytes, the number of byte subs the loop below adds.
  objects.Add(
      {object::kReadInputs8, 0, DataType::kUnsigned8, Access::kConst, false, kIoModuleBytes});
  objects.Add(
      {object::kWriteOutputs8, 0, DataType::kUnsigned8, Access::kConst, false, kIoModuleBytes});
  objects.Add(
      {object::kErrorModeOutputs8, 0, DataType::kUnsigned8, Access::kConst, false, kIoModuleBytes});
  objects.Add({object::kErrorValueOutputs8, 0, DataType::kUnsigned8, Access::kConst, false,
               kIoModuleBytes});
  // Only the input and output bytes carry the true flag, and only they are mapped below. Error
  // mode starts as all bits and error value as 0, so by default a lost master clears every output.
  for (std::uint8_t sub = 1; sub <= kIoModuleBytes; ++sub) {
    objects.Add({object::kReadInputs8, sub, DataType::kUnsigned8, Access::kReadOnly, true, 0});
    objects.Add({object::kWriteOutputs8, sub, DataType::kUnsigned8, Access::kReadWrite, true, 0});
    objects.Add({object::kErrorModeOutputs8, sub, DataType::kUnsigned8, Access::kReadWrite, false,
                 kAllOutputBits});
    objects.Add(
        {object::kErrorValueOutputs8, sub, DataType::kUnsigned8, Access::kReadWrite, false, 0});
  }
  // Octet string that holds at most kIoModuleUserMemoryBytes.
  objects.Add({object::kUserMemory, 0, DataType::kOctetString, Access::kReadWrite, false, 0, {},
               kIoModuleUserMemoryBytes});
  // Two 8-bit entries per PDO, so each PDO carries two bytes: byte 0 (sub 1) first, then byte 1
  // (sub 2).
  const std::array<std::uint32_t, 2> inputs = {canopen::MappingEntry(object::kReadInputs8, 1, 8),
                                               canopen::MappingEntry(object::kReadInputs8, 2, 8)};
  const std::array<std::uint32_t, 2> outputs = {
      canopen::MappingEntry(object::kWriteOutputs8, 1, 8),
      canopen::MappingEntry(object::kWriteOutputs8, 2, 8)};
  node_.Pdos().SetDefaultLayout(canopen::PdoDirection::kTransmit, 1, inputs,
                                canopen::transmission::kEventProfile);
  node_.Pdos().SetDefaultLayout(canopen::PdoDirection::kReceive, 1, outputs,
                                canopen::transmission::kEventProfile);
}

// Bytes outside 0 and 1 are ignored; byte 1 writes sub 2.
void IoModule::SetInputs(std::uint8_t byte, std::uint8_t value) {
  if (byte >= kIoModuleBytes) return;
  node_.Objects().SetUnsigned(object::kReadInputs8, static_cast<std::uint8_t>(byte + 1), value);
}

// Selected bits take the error value and the others keep the present output. Example: output 0xF0,
// mode 0x0F, value 0x05 gives (0xF0 & 0xF0) | (0x05 & 0x0F) = 0xF5.
void IoModule::OnLifeGuardingLost(SimTime /*now*/) {
  canopen::ObjectDictionary& objects = node_.Objects();
  for (std::uint8_t sub = 1; sub <= kIoModuleBytes; ++sub) {
    // Without the error objects every output goes to 0.
    const canopen::ObjectEntry* mode = objects.Find(object::kErrorModeOutputs8, sub);
    const canopen::ObjectEntry* value = objects.Find(object::kErrorValueOutputs8, sub);
    const auto errorBits = static_cast<std::uint8_t>(mode ? mode->Unsigned() : kAllOutputBits);
    const auto errorValue = static_cast<std::uint8_t>(value ? value->Unsigned() : 0);
    const auto output = static_cast<std::uint8_t>(objects.Unsigned(object::kWriteOutputs8, sub));
    objects.SetUnsigned(
        object::kWriteOutputs8, sub,
        static_cast<std::uint8_t>((output & ~errorBits) | (errorValue & errorBits)));
  }
}

// A byte out of range reads as 0 without touching the dictionary.
std::uint8_t IoModule::Output(std::uint8_t byte) const {
  if (byte >= kIoModuleBytes) return 0;
  return static_cast<std::uint8_t>(
      node_.Objects().Unsigned(object::kWriteOutputs8, static_cast<std::uint8_t>(byte + 1)));
}

}  // namespace vantor::sim::drives
