// Exports of the programmed velocities, the override and the machine's
// configuration.
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "interface/include/linkora.h"
#include "interface/requests/drill_plugin.h"
#include "interface/requests/export_frame.h"
#include "interface/requests/motion_payloads.h"
#include "interface/requests/motion_request.h"
#include "platform/os/library_path.h"

namespace vantor::interface {
namespace {

using common::CommandCode;
namespace cb = common::communication_block;

// A velocity record is 8 words, with LinearTeachInVel at word 4 and CurrentRotationVel at word 7,
// and a configuration record is 47 words. The records are copied bit for bit into these word
// arrays, so their layouts must match.
static_assert(sizeof(LinkoraVelocityRecord) == 4 * kVelocityWords &&
              sizeof(LinkoraVelocityRecord) == 32);
static_assert(offsetof(LinkoraVelocityRecord, LinearTeachInVel) == 16);
static_assert(offsetof(LinkoraVelocityRecord, CurrentRotationVel) == 28);
static_assert(sizeof(LinkoraConfigurationRecord) == 4 * kConfigurationWords &&
              sizeof(LinkoraConfigurationRecord) == 188);

// The size must be exactly 32 bytes and is checked before the pointer. The record is copied into a
// VelocityRecord and handed whole to VelocityPayload.
[[nodiscard]] common::StatusCode SetVelocity(const LinkoraVelocityRecord* record,
                                             std::uint32_t size) {
  if (size != sizeof(LinkoraVelocityRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  VelocityRecord words;
  std::memcpy(words.data(), record, sizeof *record);
  return SendMotionCommand(CommandCode::SetVelocity, PathBufferUse::Ignore,
                           [&](ChannelCounts) { return VelocityPayload(words); });
}

// On a failure the caller's record stays as it was.
[[nodiscard]] common::StatusCode GetVelocity(LinkoraVelocityRecord* record, std::uint32_t size) {
  if (size != sizeof(LinkoraVelocityRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  // ReadVelocityAnswer builds the words from the answer, and they are copied over the caller's
  // record in one step.
  return ReadMotionAnswer(CommandCode::GetVelocity,
                          [&](common::ConstCommunicationBlockView answer, ChannelCounts) {
                            const VelocityRecord words = ReadVelocityAnswer(answer);
                            std::memcpy(record, words.data(), sizeof *record);
                          });
}

[[nodiscard]] common::StatusCode SetOverride(std::uint32_t percent) {
  // The percent goes out unchanged; no range is checked here.
  return SendMotionCommand(CommandCode::SetOverride, PathBufferUse::Ignore,
                           [&](ChannelCounts) { return OneWordPayload(percent); });
}

[[nodiscard]] common::StatusCode GetOverride(std::uint32_t* percent) {
  if (percent == nullptr) return common::kLibraryCallParameterInvalid;
  // If the load from the first payload word gives no value, 0 is written, rather than leaving the
  // caller's word as it was.
  return ReadMotionAnswer(CommandCode::GetOverride,
                          [&](common::ConstCommunicationBlockView answer, ChannelCounts) {
                            *percent = answer.Load<std::uint32_t>(cb::PayloadAt(0)).value_or(0);
                          });
}

// Looks for the plug-in file in the module's own folder. The error_code overload makes a failed
// check return false instead of throwing.
bool DrillPluginFilePresent() {
  std::error_code error;
  return std::filesystem::exists(os::ModuleFolder() + "/" + kDrillPluginFileName, error);
}

// The record is zeroed first, so a failure leaves it empty.
[[nodiscard]] common::StatusCode GetConfiguration(LinkoraConfigurationRecord* record,
                                                  std::uint32_t size) {
  // The size and the pointer are checked before the memset, so a bad size or a null pointer leaves
  // the caller's memory untouched.
  if (size != sizeof(LinkoraConfigurationRecord)) return common::kLibraryRecordSizeMismatch;
  if (record == nullptr) return common::kLibraryCallParameterInvalid;
  std::memset(record, 0, sizeof *record);
  return ReadMotionAnswer(CommandCode::GetConfiguration,
                          [&](common::ConstCommunicationBlockView answer, ChannelCounts) {
                            // The drill flag is ORed into word 0 only when the plug-in file
                            // exists, which is checked again on each call, and the other bits of
                            // word 0 are kept. Casting through uint32_t keeps the OR on unsigned
                            // bits.
                            ConfigurationRecord words = ReadConfigurationAnswer(answer);
                            if (DrillPluginFilePresent()) {
                              words[0] = static_cast<std::int32_t>(
                                  static_cast<std::uint32_t>(words[0]) | kConfigurationDrillFlag);
                            }
                            std::memcpy(record, words.data(), sizeof *record);
                          });
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

// Each of these exports takes its own static mutex. GetConfiguration's answer handler also touches
// the file system while it runs.
LINKORA_EXPORT LinkoraStatus mctl_GetConfiguration(LinkoraConfigurationRecord* record,
                                                   uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetConfiguration",
                              [&] { return interface::GetConfiguration(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_SetVelocity(const LinkoraVelocityRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetVelocity",
                              [&] { return interface::SetVelocity(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_GetVelocity(LinkoraVelocityRecord* record, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetVelocity",
                              [&] { return interface::GetVelocity(record, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_SetOverride(uint32_t percent) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetOverride",
                              [&] { return interface::SetOverride(percent); });
}

LINKORA_EXPORT LinkoraStatus mctl_GetOverride(uint32_t* percent) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetOverride",
                              [&] { return interface::GetOverride(percent); });
}
