/*
 * Frames one motion command. Open takes the standard-area channel (refused during a homing run),
 * checks CNC mode and caches the channel counts. Send then either runs the command on the kernel
 * or, depending on PathBufferUse, refuses it or appends it to the path buffer. The free helpers
 * wrap that open, build and send sequence for the common payload shapes.
 */
#include "interface/requests/motion_request.h"

#include <cstddef>

#include "interface/link/cnc_mode.h"
#include "interface/path_buffer/path_buffer_append.h"

namespace vantor::interface {

common::StatusCode MotionRequest::Open() {
  const common::StatusCode acquired =
      AcquireChannel(AreaKind::Standard, HomingCheck::Refuse, grant_);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (!InCncMode()) {
    // The channel is released before the refusal is returned, so a failed Open leaves nothing
    // held.
    grant_.Release();
    return common::kLibraryCncNotInitialized;
  }
  // The counts are read once per request. Every builder and reader of this request sees the same
  // values.
  counts_ = ReadChannelCounts(grant_.block());
  return common::kLibrarySuccess;
}

common::StatusCode MotionRequest::Send(common::CommandCode code,
                                       std::span<const std::uint8_t> payload) {
  return common::LibraryResultFromKernel(
      RunStandardRequest(grant_, static_cast<std::uint32_t>(code), payload));
}

common::StatusCode MotionRequest::Send(common::CommandCode code, PathBufferUse use,
                                       const Payload& payload) {
  switch (use) {
    case PathBufferUse::Ignore:
      break;
    case PathBufferUse::Refuse:
      if (DllPathBufferOn()) return common::kLibraryDllPathBufferActive;
      break;
    case PathBufferUse::Append:
      if (IsPathBufferEnabled()) {
        // The payload goes into the buffer instead of to the kernel, and the append's own status
        // is returned.
        return AppendPathBufferRecord(static_cast<std::uint32_t>(code),
                                      std::as_bytes(payload.Bytes()));
      }
      break;
  }
  return Send(code, payload.Bytes());
}

common::StatusCode SendBareCommand(common::CommandCode code) {
  return SendMotionCommand(code, PathBufferUse::Ignore, [](ChannelCounts) { return Payload(); });
}

common::StatusCode SendWordCommand(common::CommandCode code, PathBufferUse use,
                                   std::uint32_t word) {
  return SendMotionCommand(code, use, [&](ChannelCounts) { return OneWordPayload(word); });
}

common::StatusCode ReadWordAnswer(common::CommandCode code, PathBufferUse use,
                                  std::uint32_t* word) {
  // The null check comes before the channel is taken, so a missing output sends nothing.
  if (word == nullptr) return common::kLibraryCallParameterInvalid;
  return ExchangeMotionCommand(
      code, use, [](ChannelCounts) { return Payload(); },
      [&](common::ConstCommunicationBlockView answer, ChannelCounts) {
        *word = AnswerWord(answer, 0);
      });
}

}  // namespace vantor::interface
