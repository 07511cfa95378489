/*
 * Turns the path exports into standard-area requests on the kernel channel. Each one first takes
 * the standard area through AcquirePathChannel, which also demands CNC mode. It then either sends
 * a command and reads answer words from the same grant's block, or, for the velocity and event
 * settings while the DLL path buffer is on, appends the record to the shared buffer instead of
 * sending it. The grant stays in scope from the request until its answer is read. Switching path
 * mode, or ending a path while records wait, is refused while the buffer is on.
 */
#include "interface/path_buffer/path_requests.h"

#include <cstring>

#include "common/communication_block.h"
#include "common/path_buffer.h"
#include "interface/link/channel_access.h"
#include "interface/link/cnc_mode.h"
#include "interface/link/dll_path_buffer.h"
#include "interface/link/link_state.h"
#include "interface/path_buffer/path_buffer_append.h"

namespace vantor::interface {

namespace cb = common::communication_block;

namespace {

constexpr std::uint32_t kPathVelocityCommand = 39;
constexpr std::uint32_t kQueueStatusCommand = 45;
constexpr std::uint32_t kTransferCommand = 52;
constexpr std::uint32_t kPathEventCommand = 57;

// The velocity setting's layout: six wire values in a zeroed 64 bytes.
constexpr std::size_t kVelocityPayloadSize = 64;
// Processing, teach-in, then rapid pair of the caller's record.
constexpr std::array<std::size_t, 6> kVelocityWireOrder = {0, 1, 4, 5, 2, 3};

// The event name and its terminator at P+260, whatever the name's length.
constexpr std::size_t kMaxEventNameLength = common::path_buffer_record::kMaxEventNameLength;
// One byte more than the longest name, so a name cut at kMaxEventNameLength still ends in a zero
// byte.
constexpr std::size_t kEventPayloadSize = kMaxEventNameLength + 1;

// The standard area with CNC mode: what every path request needs first.
[[nodiscard]] common::StatusCode AcquirePathChannel(ChannelGrant& grant) {
  const auto acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  // The area is already taken when CNC mode is missing; the grant going out of scope is what gives
  // it back.
  if (!InCncMode()) return common::kLibraryCncNotInitialized;
  return common::kLibrarySuccess;
}

// Sends the record, or stores it in the DLL path buffer while that is on.
[[nodiscard]] common::StatusCode SendOrAppend(std::uint32_t command,
                                              std::span<const std::uint8_t> payload) {
  ChannelGrant grant;
  const auto acquired = AcquirePathChannel(grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  // While the buffer is on nothing reaches the kernel here, and AppendPathBufferRecord rejects
  // payloads above the record capacity.
  if (IsPathBufferEnabled()) return AppendPathBufferRecord(command, std::as_bytes(payload));
  return common::LibraryResultFromKernel(RunStandardRequest(grant, command, payload));
}

std::uint32_t AnswerWord(const ChannelGrant& grant, std::size_t payloadOffset) {
  // A word the block cannot supply reads as 0 instead of failing.
  return grant.block().Load<std::uint32_t>(cb::PayloadAt(payloadOffset)).value_or(0);
}

}  // namespace

common::StatusCode SendPathSwitch(PathSwitch which, std::uint32_t value) {
  ChannelGrant grant;
  const auto acquired = AcquirePathChannel(grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  const auto buffer = ReadDllPathBuffer(Link().pathBuffer);
  const bool bufferOn = buffer && buffer->enabled;
  if (which == PathSwitch::PathMode && bufferOn) return common::kLibraryDllPathBufferActive;
  // Records still waiting in the buffer would be lost to a path that ends.
  if (which == PathSwitch::PathStart && value == 0 && bufferOn && buffer->count > 0) {
    return common::kLibraryDllPathBufferActive;
  }
  std::array<std::uint8_t, 4> payload{};
  // The value goes out in this machine's byte order.
  std::memcpy(payload.data(), &value, payload.size());
  return common::LibraryResultFromKernel(
      RunStandardRequest(grant, static_cast<std::uint32_t>(which), payload));
}

common::StatusCode SetPathVelocity(std::span<const std::int32_t, 8> velocity) {
  std::array<std::uint8_t, kVelocityPayloadSize> payload{};
  // Each slot is 8 bytes. For example, i=2 takes velocity[4] into bytes 16 to 23. Entries 6 and 7
  // of the caller's record are never sent, and bytes 48 to 63 stay zero.
  for (std::size_t i = 0; i < kVelocityWireOrder.size(); ++i) {
    const std::int64_t wire = common::Int32ToWire(velocity[kVelocityWireOrder[i]]);
    common::StoreLittleEndian<std::int64_t>(payload.data() + 8 * i, wire);
  }
  return SendOrAppend(kPathVelocityCommand, payload);
}

common::StatusCode SetPathEvent(const char* name) {
  if (name == nullptr) return common::kLibraryCallParameterInvalid;
  std::array<std::uint8_t, kEventPayloadSize> payload{};
  // strnlen caps the copy, and the zeroed array supplies the terminator: a name of
  // kMaxEventNameLength or more characters copies exactly that many bytes and keeps the last byte
  // zero.
  std::memcpy(payload.data(), name, ::strnlen(name, kMaxEventNameLength));
  return SendOrAppend(kPathEventCommand, payload);
}

common::StatusCode TransferDllPathBuffer(std::uint32_t& recordNumber) {
  ChannelGrant grant;
  const auto acquired = AcquirePathChannel(grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (!IsPathBufferEnabled()) return common::kLibraryDllPathBufferActive;
  // Zeroed before the request, so success and the two results tested below leave it at 0.
  recordNumber = 0;
  const std::array<std::uint8_t, 4> payload{};
  const auto result = RunStandardRequest(grant, kTransferCommand, payload);
  if (result == common::kKernelSuccess) return common::kLibrarySuccess;
  // A kernel that ended, or a request an exit ended, wrote no record number.
  if (result != common::kLibraryKernelNotFound && result != common::kLibraryNotInitialized) {
    // Any other failure still reads the first answer word as the record number.
    recordNumber = AnswerWord(grant, 0);
  }
  return result;
}

common::StatusCode GetPathQueueStatus(PathQueueStatus& status) {
  ChannelGrant grant;
  const auto acquired = AcquirePathChannel(grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  const auto result = RunStandardRequest(grant, kQueueStatusCommand, {});
  // The kernel's code is returned as it stands here, without LibraryResultFromKernel.
  if (result != common::kKernelSuccess) return result;
  const bool pathMode = AnswerWord(grant, 0) != 0;
  const bool pathStarted = AnswerWord(grant, 4) != 0;
  const std::uint32_t capacity = AnswerWord(grant, 8);
  const std::uint32_t queued = AnswerWord(grant, 12);
  // Example: path mode 1 and started 0 give flags 1 and busy 1. A capacity of 100 with 30 queued
  // gives 70 free, and a queue above capacity gives 0 free instead of wrapping round.
  const std::uint32_t busy = pathMode || pathStarted ? 1 : 0;
  status = {(pathMode ? 1u : 0u) | (pathStarted ? 2u : 0u),
            busy,
            capacity,
            queued,
            capacity > queued ? capacity - queued : 0,
            0,
            pathMode ? 1u : 0u,
            busy,
            0};
  return common::kLibrarySuccess;
}

common::StatusCode GetDllPathBufferStatus(DllPathBufferStatus& status) {
  ChannelGrant grant;
  const auto acquired = AcquirePathChannel(grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  // A channel without a path buffer (NoCan) shows one of no records.
  const auto buffer = ReadDllPathBuffer(Link().pathBuffer).value_or(DllPathBufferState{});
  status = {buffer.enabled ? 1u : 0u, buffer.capacity, buffer.count, buffer.Free()};
  return common::kLibrarySuccess;
}

}  // namespace vantor::interface
