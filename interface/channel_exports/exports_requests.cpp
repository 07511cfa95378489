// Exports of texts, trace output and raw SDO frames.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/status_texts.h"
#include "interface/include/linkora.h"
#include "interface/link/channel_access.h"
#include "interface/requests/export_frame.h"

namespace vantor::interface {
namespace {

namespace cb = common::communication_block;

// The SDO exchange is tried up to this many times while the kernel reports anything other than
// success.
constexpr int kSdoAttempts = 3;

static_assert(sizeof(LinkoraSdoFrame) == 32);
static_assert(offsetof(LinkoraSdoFrame, ResponseCobId) == 12);
static_assert(offsetof(LinkoraSdoFrame, ResponseLength) == 22);
static_assert(offsetof(LinkoraSdoFrame, TimeUsed) == 28);

[[nodiscard]] common::StatusCode GetErrorText(std::uint32_t code, std::int32_t language, char* text,
                                              std::uint32_t size) {
  // A buffer without room for the terminator cannot take even an empty
  // text: the caller would take what it holds for the message.
  if (text == nullptr || size == 0) return common::kLibraryCallParameterInvalid;
  // The device name is copied under a shared lock on the link state, so the message is formatted
  // without holding the lock.
  std::string deviceName;
  {
    std::shared_lock guard(Link().guard);
    deviceName = Link().messageDeviceName;
  }
  const std::string message =
      common::FormatStatusMessage(code, common::LanguageFromFlag(language), deviceName);
  // The text is cut to size minus one characters to leave room for the terminator. With size 5 and
  // a 7-character message, 4 characters and a zero are written.
  const std::size_t length = std::min<std::size_t>(message.size(), size - 1);
  std::memcpy(text, message.data(), length);
  text[length] = '\0';
  return common::kLibrarySuccess;
}

[[nodiscard]] common::StatusCode InitDebugViewOutput(const LinkoraTraceFilter* filter,
                                                     std::uint32_t size) {
  if (size != sizeof(LinkoraTraceFilter)) return common::kLibraryRecordSizeMismatch;
  ChannelGrant grant;
  // The channel is taken before the filter is checked, so a null filter with the right size still
  // waits for the channel.
  const auto acquired = AcquireChannel(AreaKind::Standard, HomingCheck::Wait, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  if (filter == nullptr) return common::kLibraryCallParameterInvalid;
  // A names list is passed only when both its pointer and its count are set. Otherwise the filter
  // gets a count of 0 and no list.
  const bool withNames = filter->Names != nullptr && filter->NameCount != 0;
  LibraryTrace().SetFilter(filter->AllFlag != 0, filter->Prefix, withNames ? filter->NameCount : 0,
                           withNames ? filter->Names : nullptr);
  return common::kLibrarySuccess;
}

[[nodiscard]] common::StatusCode ComViaSdo(LinkoraSdoFrame* frame, std::uint32_t size) {
  if (size != sizeof(LinkoraSdoFrame)) return common::kLibraryRecordSizeMismatch;
  if (frame == nullptr) return common::kLibraryCallParameterInvalid;
  ChannelGrant grant;
  const auto acquired = AcquireChannel(AreaKind::Sdo, HomingCheck::Wait, grant);
  if (acquired != common::kLibrarySuccess) return acquired;
  // An oversized request is refused with the kernel's invalid-message code after the channel is
  // taken, and nothing is written to the block.
  if (frame->RequestLength > cb::kSdoFrameDataSize) return common::kKernelCanMessageInvalid;

  auto block = grant.block();
  std::uint32_t timeUsed = 0;
  common::StatusCode result = common::kKernelCanMessageTimeout;
  for (int attempt = 0; attempt < kSdoAttempts; ++attempt) {
    // Every attempt writes the whole request again before calling the kernel.
    block.Set(cb::kSdoRequestLength, frame->RequestLength);
    block.Set(cb::kSdoRequestCobId, frame->RequestCobId);
    block.Set(cb::kSdoAnswerCobId, frame->ResponseCobId);
    block.Set(cb::kSdoTimeoutMicroseconds, frame->Timeout);
    block.CopyIn(cb::kSdoRequestData.kOffset,
                 std::span<const std::uint8_t>(frame->RequestData, frame->RequestLength));
    const auto answered = RunSdoRequest(grant);
    // A library-side failure ends the exchange at once, without setting TimeUsed.
    if (answered != common::kLibrarySuccess) return answered;
    // TimeUsed sums the kernel's elapsed time over all attempts made, failed ones included.
    timeUsed += block.Get(cb::kSdoElapsedMicroseconds);
    result = block.Get(cb::kSdoResult);
    if (result == common::kKernelSuccess) {
      // The answer's length comes from the kernel: never beyond the frame.
      const std::uint8_t length =
          std::min<std::uint8_t>(block.Get(cb::kSdoAnswerLength), cb::kSdoFrameDataSize);
      frame->TimeUsed = timeUsed;
      frame->ResponseLength = length;
      block.CopyOut(cb::kSdoAnswerData.kOffset,
                    std::span<std::uint8_t>(frame->ResponseData, length));
      return common::kLibrarySuccess;
    }
  }
  // After the last failed attempt the kernel's final result is returned. The initial timeout code
  // never survives, because the loop always runs at least once.
  frame->TimeUsed = timeUsed;
  return result;
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;

LINKORA_EXPORT LinkoraStatus mctl_GetErrorText(uint32_t code, int32_t language, char* text,
                                               uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetErrorText",
                              [&] { return interface::GetErrorText(code, language, text, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_InitDebugViewOutput(const LinkoraTraceFilter* filter,
                                                      uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_InitDebugViewOutput",
                              [&] { return interface::InitDebugViewOutput(filter, size); });
}

LINKORA_EXPORT LinkoraStatus cpctl_ComViaSdo(LinkoraSdoFrame* frame, uint32_t size) {
  // As in the other exports, this one's own static mutex goes to RunExport with its name.
  static std::mutex lock;
  return interface::RunExport(lock, "cpctl_ComViaSdo",
                              [&] { return interface::ComViaSdo(frame, size); });
}
