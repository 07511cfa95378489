/*
 * Opens the named objects a channel shares with the kernel and drives a request through them. A
 * channel block holds the communication mapping and two request areas, SDO and standard, and each
 * area is a mutex with an application-ready and a kernel-ready event. A request is written into
 * the block and signalled by resetting kernel-ready and setting application-ready. It is answered
 * when the kernel sets kernel-ready. The waits also watch the kernel process, the leaving event or
 * the kernel's presence event, so that a kernel that is gone ends them.
 */
#include "interface/link/channel_objects.h"

#include <algorithm>
#include <array>
#include <span>

namespace vantor::interface {

namespace cb = common::communication_block;

namespace {

std::optional<RequestArea> OpenArea(common::Channel channel, common::ChannelObject mutex,
                                    common::ChannelObject applicationReady,
                                    common::ChannelObject kernelReady) {
  RequestArea area;
  // All three objects are created or opened first; if any one of them fails, no area is returned.
  auto m = os::Mutex::CreateOrOpen(common::ChannelObjectName(channel, mutex), false);
  auto a = os::Event::CreateOrOpen(common::ChannelObjectName(channel, applicationReady),
                                   os::EventReset::Manual, false);
  auto k = os::Event::CreateOrOpen(common::ChannelObjectName(channel, kernelReady),
                                   os::EventReset::Manual, false);
  if (!m || !a || !k) return std::nullopt;
  area.mutex = m.take();
  area.applicationReady = a.take();
  area.kernelReady = k.take();
  return area;
}

}  // namespace

std::optional<ChannelBlock> ChannelBlock::CreateOrOpen(common::Channel channel) {
  ChannelBlock result;
  auto mapping = os::Mapping::CreateOrOpen(
      common::ChannelObjectName(channel, common::ChannelObject::CommunicationMapping),
      common::kCommunicationBlockSize);
  // A mapping of another size under our name is not our block.
  if (!mapping || mapping->size() < common::kCommunicationBlockSize) return std::nullopt;
  result.mapping_ = mapping.take();
  auto sdo = OpenArea(channel, common::ChannelObject::SdoMutex,
                      common::ChannelObject::SdoApplicationReadyEvent,
                      common::ChannelObject::SdoKernelReadyEvent);
  auto standard = OpenArea(channel, common::ChannelObject::StandardMutex,
                           common::ChannelObject::StandardApplicationReadyEvent,
                           common::ChannelObject::StandardKernelReadyEvent);
  // If either area fails, no block is returned, even though the mapping was opened.
  if (!sdo || !standard) return std::nullopt;
  result.sdo_ = std::move(*sdo);
  result.standard_ = std::move(*standard);
  return result;
}

common::CommunicationBlockView ChannelBlock::Block() const {
  // The view points into the mapping, so it stays valid only while this block keeps its mapping.
  return common::CommunicationBlockView(reinterpret_cast<std::uint8_t*>(mapping_.data()));
}

void SignalRequest(RequestArea& area) {
  // Kernel-ready is reset before application-ready is set, so a kernel-ready left over from the
  // previous answer is not taken as the answer to this request.
  area.kernelReady.Reset();
  area.applicationReady.Set();
}

AnswerWait WaitForAnswer(const RequestArea& area, const os::Waitable* kernelProcess,
                         std::uint32_t timeoutMs, const os::Waitable* leaving) {
  // The answer first: the lowest signalled index wins a wait for any.
  std::array<const os::Waitable*, 3> objects{&area.kernelReady};
  std::array<AnswerWait, 3> meanings{AnswerWait::Answered};
  // Optional objects join the wait only when they are valid. With no kernel process but a leaving
  // event, index 1 means Left.
  std::size_t count = 1;
  if (kernelProcess != nullptr && kernelProcess->valid()) {
    objects[count] = kernelProcess;
    meanings[count++] = AnswerWait::KernelEnded;
  }
  if (leaving != nullptr && leaving->valid()) {
    objects[count] = leaving;
    meanings[count++] = AnswerWait::Left;
  }
  const os::WaitResult result =
      os::WaitForAny(std::span<const os::Waitable* const>(objects.data(), count), timeoutMs);
  switch (result.kind) {
    case os::WaitKind::Signalled:
    case os::WaitKind::Abandoned:
      // An abandoned object counts as signalled; an index outside the objects waited on counts as
      // a failure.
      return result.index < count ? meanings[result.index] : AnswerWait::Failed;
    case os::WaitKind::Timeout:
      return AnswerWait::TimedOut;
    case os::WaitKind::Failed:
      break;
  }
  return AnswerWait::Failed;
}

AnswerWait WaitForAnswerWhilePresent(const RequestArea& area, std::size_t presenceIndex,
                                     std::uint32_t timeoutMs) {
  constexpr std::uint32_t kPresenceCheckMs = 50;
  const std::string_view name = common::KernelObjectName(presenceIndex);
  for (std::uint32_t waited = 0;;) {
    // Waits in slices of at most 50 ms: a timeout of 120 runs 50, 50 and 20, then times out
    // without a last presence check.
    const std::uint32_t slice = std::min(kPresenceCheckMs, timeoutMs - waited);
    const AnswerWait answer = WaitForAnswer(area, nullptr, slice);
    if (answer != AnswerWait::TimedOut) return answer;
    waited += slice;
    if (waited >= timeoutMs) return AnswerWait::TimedOut;
    // Opened only, never created: a kernel that died took the event with it.
    auto presence = os::Event::Open(name);
    // A presence event that is missing or not set means the kernel ended.
    if (!presence || os::WaitForOne(*presence, 0).kind != os::WaitKind::Signalled) {
      return AnswerWait::KernelEnded;
    }
  }
}

bool WriteStandardRequest(common::CommunicationBlockView block, std::uint32_t command,
                          std::span<const std::uint8_t> payload) {
  // An oversized payload is refused before the block is touched.
  if (payload.size() > cb::kPayloadCapacity) return false;
  block.Set(cb::kCommandCode, command);
  // The result word is preset to the kernel's success word before the kernel answers into it.
  block.Set(cb::kResult, common::kKernelSuccess);
  return block.CopyIn(cb::kPayloadOffset, payload);
}

bool AcquireMutex(const os::Mutex& mutex) {
  return os::WaitForOne(mutex, os::kInfinite).acquired();
}

std::optional<bool> IsPresenceEventSet(std::size_t nameIndex) {
  // Unlike the loop above, this creates the event when it is missing. It then tests the event
  // without waiting and closes it, and returns nothing when the event can't be had.
  auto event =
      os::Event::CreateOrOpen(common::KernelObjectName(nameIndex), os::EventReset::Manual, false);
  if (!event) return std::nullopt;
  const bool set = os::WaitForOne(*event, 0).kind == os::WaitKind::Signalled;
  event->Close();
  return set;
}

}  // namespace vantor::interface
