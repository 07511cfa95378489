/*
 * Plays the application library's side of the kernel link in tests. The constructor creates or
 * opens the channel's named objects: the initialization semaphore, the communication mapping and
 * four ready events. The kernel is started as the Motrix executable with an interface keyword and
 * a channel keyword. A command is written into the block, kernel-ready is reset and
 * application-ready is set; the waits then return on kernel-ready or on the process end and read
 * the result word. UseOwnNamespace must run before any of this, since it sets the environment the
 * started kernels inherit.
 */
#include "kernel/tests/kernel_test_client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/os/wait.h"

namespace vantor::kernel::test_client {

namespace cb = common::communication_block;
using common::ChannelObject;

// Adds the process id to the prefix, so concurrent test binaries get distinct names. The third
// argument of setenv overwrites an earlier value.
void UseOwnNamespace(const std::string& prefix) {
  const std::string name = prefix + "-" + std::to_string(getpid());
  setenv("VANTOR_NAMESPACE", name.c_str(), 1);
}

// VANTOR_MOTRIX_PATH is a macro given at build time.
std::string MotrixPath() { return VANTOR_MOTRIX_PATH; }

namespace {

os::Event ReadyEvent(common::Channel channel, ChannelObject object) {
  auto event = os::Event::CreateOrOpen(common::ChannelObjectName(channel, object),
                                       os::EventReset::Manual, false);
  // On failure this returns a default-constructed event instead of failing, so the constructor
  // always completes.
  return event ? event.take() : os::Event{};
}

KernelAnswer Await(const os::Event& kernelReady, const os::Process& kernel,
                   common::ConstCommunicationBlockView block, bool sdo, std::uint32_t timeoutMs) {
  // Waking on the kernel's end is no answer; a kernel that answered and
  // then ended still counts as answered.
  static_cast<void>(os::WaitForAny({&kernelReady, &kernel}, timeoutMs));
  // An unanswered result is the default KernelAnswer: answered is false.
  if (os::WaitForOne(kernelReady, 0).kind != os::WaitKind::Signalled) return {};
  // The SDO area and the standard area have separate result words.
  return {true, sdo ? block.Get(cb::kSdoResult) : block.Get(cb::kResult)};
}

}  // namespace

LibrarySide::LibrarySide(common::Channel channel, bool createBlock) : channel_(channel) {
  auto users = os::Semaphore::CreateOrOpen(
      common::ChannelObjectName(channel, ChannelObject::InitializationSemaphore), 0,
      common::kChannelSemaphoreMaximum);
  // A failed create or open leaves the member default-constructed.
  if (users) initSemaphore_ = users.take();
  if (createBlock) {
    auto mapping = os::Mapping::CreateOrOpen(
        common::ChannelObjectName(channel, ChannelObject::CommunicationMapping),
        common::kCommunicationBlockSize);
    // With createBlock false, block_ stays empty, so the kernel finds no mapping under the
    // channel's name.
    if (mapping) block_ = mapping.take();
  }
  standardApplicationReady_ = ReadyEvent(channel, ChannelObject::StandardApplicationReadyEvent);
  standardKernelReady_ = ReadyEvent(channel, ChannelObject::StandardKernelReadyEvent);
  sdoApplicationReady_ = ReadyEvent(channel, ChannelObject::SdoApplicationReadyEvent);
  sdoKernelReady_ = ReadyEvent(channel, ChannelObject::SdoKernelReadyEvent);
}

common::CommunicationBlockView LibrarySide::Block() const {
  // Wraps the mapped bytes without any size check, so block_ must hold a mapping of
  // kCommunicationBlockSize.
  return common::CommunicationBlockView(reinterpret_cast<std::uint8_t*>(block_.data()));
}

bool LibrarySide::StartKernel(common::InterfaceType type) {
  // Passes two arguments: the interface keyword, then "-" followed by the channel keyword.
  return StartKernelWithArguments({std::string(common::InterfaceKeyword(type)),
                                   std::string("-").append(common::ChannelKeyword(channel_))});
}

bool LibrarySide::StartKernelWithArguments(const std::vector<std::string>& arguments) {
  auto process = os::Process::Start(MotrixPath(), arguments);
  // If the start fails, kernel_ keeps whatever process it held before.
  if (!process) return false;
  kernel_ = process.take();
  return true;
}

KernelAnswer LibrarySide::StartKernelAnsweringPing(common::InterfaceType type,
                                                   std::uint32_t timeoutMs) {
  // The ping is signalled before the process exists, so the kernel's first wait already finds a
  // request waiting.
  SignalCommand(static_cast<std::uint32_t>(common::CommandCode::Ping));
  if (!StartKernel(type)) return {};
  return AwaitCommandAnswer(timeoutMs);
}

void LibrarySide::SignalCommand(std::uint32_t code) {
  auto block = Block();
  block.Set(cb::kCommandCode, code);
  // The result is preset to success. A handler that writes no result therefore reports success.
  block.Set(cb::kResult, common::kKernelSuccess);
  // Kernel-ready is reset before application-ready is set. Otherwise an earlier answer still
  // signalled would be taken for this one.
  standardKernelReady_.Reset();
  standardApplicationReady_.Set();
}

void LibrarySide::SignalSdoRequest() {
  // Only the events change here. The request fields must already be in the block.
  sdoKernelReady_.Reset();
  sdoApplicationReady_.Set();
}

KernelAnswer LibrarySide::AwaitCommandAnswer(std::uint32_t timeoutMs) {
  return Await(standardKernelReady_, kernel_, Block(), false, timeoutMs);
}

KernelAnswer LibrarySide::AwaitSdoAnswer(std::uint32_t timeoutMs) {
  return Await(sdoKernelReady_, kernel_, Block(), true, timeoutMs);
}

bool LibrarySide::CommandAnswered() const {
  // A zero-wait probe, which never blocks.
  return os::WaitForOne(standardKernelReady_, 0).kind == os::WaitKind::Signalled;
}

bool LibrarySide::SdoAnswered() const {
  return os::WaitForOne(sdoKernelReady_, 0).kind == os::WaitKind::Signalled;
}

KernelAnswer LibrarySide::Command(std::uint32_t code, std::uint32_t timeoutMs) {
  SignalCommand(code);
  return AwaitCommandAnswer(timeoutMs);
}

KernelAnswer LibrarySide::Command(common::CommandCode code, std::uint32_t timeoutMs) {
  return Command(static_cast<std::uint32_t>(code), timeoutMs);
}

KernelAnswer LibrarySide::OpenHardware(const common::CanStartRecord& start) {
  // The start record goes into the payload, and code OpenHardware is then sent with the longer
  // kOpenTimeoutMs.
  Block().CopyIn(cb::kPayloadOffset, start.Bytes());
  return Command(common::CommandCode::OpenHardware, kOpenTimeoutMs);
}

KernelAnswer LibrarySide::SdoRequest(std::uint16_t cobId, const std::vector<std::uint8_t>& data,
                                     std::uint16_t answerCobId, std::uint32_t timeoutMicroseconds) {
  auto block = Block();
  block.Set(cb::kSdoRequestCobId, cobId);
  auto bytes = block.MutableBytes(cb::kSdoRequestData);
  // The data area is zeroed first. The copy is then cut to the area's size, so stale bytes never
  // follow shorter data.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  std::copy_n(data.begin(), std::min(data.size(), bytes.size()), bytes.begin());
  block.Set(cb::kSdoRequestLength, static_cast<std::uint8_t>(data.size()));
  block.Set(cb::kSdoAnswerCobId, answerCobId);
  // This time-out is written for the kernel to use. The local wait below uses kAnswerTimeoutMs.
  block.Set(cb::kSdoTimeoutMicroseconds, timeoutMicroseconds);
  SignalSdoRequest();
  return AwaitSdoAnswer(kAnswerTimeoutMs);
}

bool LibrarySide::AwaitKernelEnd(std::uint32_t timeoutMs) {
  // Returns true when the process ended within timeoutMs.
  return os::WaitForOne(kernel_, timeoutMs).acquired();
}

void LibrarySide::EndLeftoverKernel(std::uint32_t timeoutMs) {
  // Does nothing when no process was started or it has already ended.
  if (!kernel_.valid() || AwaitKernelEnd(0)) return;
  static_cast<void>(kernel_.Terminate(1));
  AwaitKernelEnd(timeoutMs);
}

bool PresenceEventExists(std::size_t nameIndex) {
  // Only opens, never creates, so probing does not bring an event into being.
  return os::Event::Open(common::KernelObjectName(nameIndex)).ok();
}

bool PresenceEventSet(std::size_t nameIndex) {
  auto event = os::Event::Open(common::KernelObjectName(nameIndex));
  // Returns true only when the event exists and is signalled at a zero-wait check.
  return event && os::WaitForOne(*event, 0).kind == os::WaitKind::Signalled;
}

}  // namespace vantor::kernel::test_client
