// Taking a channel's request area and running one request on it: the path
// of every export that talks to the kernel.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>

#include "common/status_code.h"
#include "interface/link/link_state.h"

namespace vantor::interface {

enum class AreaKind { Standard, Sdo };
enum class HomingCheck { Refuse, Wait };

// Holds the shared state lock and, once acquired, the area's mutex. A grant
// taken on a thread that already holds one (the drilling plug-in calling
// the motion exports back) shares the outer grant's state lock instead of
// locking it a second time.
class ChannelGrant {
 public:
  ChannelGrant() = default;
  ChannelGrant(const ChannelGrant&) = delete;
  ChannelGrant& operator=(const ChannelGrant&) = delete;
  ~ChannelGrant() { Release(); }

  bool held() const { return area_ != nullptr; }
  RequestArea& area() const { return *area_; }
  common::CommunicationBlockView block() const;
  void Release();

 private:
  friend common::StatusCode AcquireChannel(AreaKind, HomingCheck, ChannelGrant&);
  void LockState();
  bool ownsState_ = false;
  RequestArea* area_ = nullptr;
};

// Waits for the area's mutex, the alive event or (with HomingCheck::Refuse)
// the homing-active event: 0x09140000 with the mutex held, 0xC9140002 when
// the library is not initialised or is leaving the channel, 0xC9130016
// while a homing run holds the channel, 0xC9140009 once the kernel ended.
[[nodiscard]] common::StatusCode AcquireChannel(AreaKind kind, HomingCheck homing,
                                                ChannelGrant& grant);

// True while a grant of this thread holds the state lock: the drilling
// plug-in is calling an export back from inside a forwarder.
bool ChannelHeldByThisThread() noexcept;

// While it lives, this thread leaves the channel: the requests of other
// threads that wait for the kernel's answer end at once (0xC9140002), its
// own still wait for theirs.
class LeavingTheChannel {
 public:
  LeavingTheChannel();
  ~LeavingTheChannel();
  LeavingTheChannel(const LeavingTheChannel&) = delete;
  LeavingTheChannel& operator=(const LeavingTheChannel&) = delete;
};

// Waits for the kernel's answer to the request in the grant's area:
// 0x09140000 when answered; 0xC9140002 when this process leaves the channel
// meanwhile (the exit ends every pending wait at once); 0xC9140009 when the
// kernel ended first (the link is then broken).
[[nodiscard]] common::StatusCode AwaitAnswer(ChannelGrant& grant);

// Writes the request into the standard area, signals it and waits for the
// kernel's answer. Returns the result word as the kernel wrote it, or what
// AwaitAnswer answered.
[[nodiscard]] common::StatusCode RunStandardRequest(ChannelGrant& grant, std::uint32_t command,
                                                    std::span<const std::uint8_t> payload);

// A kernel answer as an export returns it: the kernel's success word
// becomes the library's, every other word is returned unchanged.
[[nodiscard]] constexpr common::StatusCode LibraryResult(common::StatusCode kernelResult) {
  return kernelResult == common::kKernelSuccess ? common::kLibrarySuccess : kernelResult;
}

// Signals the SDO area (filled by the caller) and waits for the answer, as
// AwaitAnswer does.
[[nodiscard]] common::StatusCode RunSdoRequest(ChannelGrant& grant);

}  // namespace vantor::interface
