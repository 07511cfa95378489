/*
 * Registers a test device and its link with the host, answers most control codes at once, and
 * parks hold requests in held_ until a release, an abort or a tick empties it. A release or a tick
 * queues the deferred call with a fill byte, and that call then fills and completes every parked
 * hold. held_ and tickTimes_ share mutex_, while the claim flag makes Create refuse opens until
 * Cleanup clears it. The destructor undoes setup in reverse: tick, deferred call, link, then
 * device.
 */
#include "platform/devhost/tests/test_driver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/byte_order.h"

namespace vantor::devhost::testing {

using common::LoadLittleEndian;
using common::StoreLittleEndian;

TestDriver::TestDriver(DriverHost& host) : host_(host) {
  if (host_.CreateDevice({kDeviceName, this, RequestTable()}, device_) != os::kStatusSuccess ||
      host_.CreateSymbolicLink(kLinkName, kDeviceName) != os::kStatusSuccess) {
    throw std::runtime_error("test device not created");
  }
  // The fill byte travels as the deferred call's first pointer argument, cast through uintptr_t,
  // so nothing is allocated; fill 0x5C becomes pointer value 0x5C.
  releaseCall_ =
      std::make_unique<DeferredCall>(device_->DeferredCalls(), [this](void* fill, void*) {
        ReleaseHeld(static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(fill)));
      });
}

TestDriver::~TestDriver() {
  // The tick goes first so it can no longer queue the deferred call, and the deferred call goes
  // before the device it was made from.
  DisconnectTick();
  releaseCall_.reset();
  host_.DeleteSymbolicLink(kLinkName);
  host_.DeleteDevice(*device_);
}

const std::vector<RequestSpec>& TestDriver::RequestTable() {
  static const std::vector<RequestSpec> table = {
      {kEcho, 8, 16}, {kHold, 16, 16}, {kRelease, 4, 4},
      {kAbort, 0, 4}, {kClaim, 0, 4},  {kAdd, 8, 4, RequestCallers::kKernelOnly},
  };
  return table;
}

IoStatus TestDriver::Create(FileObject&) {
  // Once any handle claims, every later open fails until a Cleanup clears the flag.
  return claimed_.load() ? os::kStatusAccessViolation : os::kStatusSuccess;
}

void TestDriver::Cleanup(FileObject&) {
  // The sleep comes before the claim is cleared, so a close that returns early would still see the
  // claim held.
  std::this_thread::sleep_for(cleanupDelay_.load());
  claimed_.store(false);
  cleanups_.fetch_add(1);
}

void TestDriver::DeviceControl(IoRequest& request) {
  auto buffer = request.SystemBuffer();
  switch (request.Code()) {
    case kEcho: {
      const std::uint64_t id = request.File() != nullptr ? request.File()->Id() : 0;
      StoreLittleEndian<std::uint64_t>(buffer.data() + 8, id);
      request.Complete(os::kStatusSuccess, 16);
      return;
    }
    case kHold: {
      // Each file gets one parked hold; a second one completes at once with the busy word in bytes
      // 12 to 15.
      if (request.File() != nullptr && request.File()->PendingRequests(kHold) > 0) {
        StoreLittleEndian<std::uint32_t>(buffer.data() + kHoldStatusOffset, kDriverHoldBusy);
        request.Complete(os::kStatusSuccess, 16);
        return;
      }
      std::lock_guard lock(mutex_);
      // The request is left uncompleted here; the kept pending record lets another thread complete
      // it later.
      held_.push_back(request.MarkPending());
      return;
    }
    case kRelease: {
      const auto fill = static_cast<std::uintptr_t>(buffer[0]);
      releaseCall_->Queue(reinterpret_cast<void*>(fill), nullptr);
      StoreLittleEndian<std::uint32_t>(buffer.data(), kDriverOk);
      request.Complete(os::kStatusSuccess, 4);
      return;
    }
    case kAbort: {
      std::vector<PendingRequest> held;
      {
        std::lock_guard lock(mutex_);
        // The list is swapped out under the lock and completed outside it, so completions never
        // run while mutex_ is held.
        held.swap(held_);
      }
      for (const auto& pending : held) pending->Complete(os::kStatusCancelled);
      StoreLittleEndian<std::uint32_t>(buffer.data(), kDriverOk);
      request.Complete(os::kStatusSuccess, 4);
      return;
    }
    case kClaim:
      claimed_.store(true);
      StoreLittleEndian<std::uint32_t>(buffer.data(), kDriverOk);
      request.Complete(os::kStatusSuccess, 4);
      return;
    case kAdd: {
      const auto sum = LoadLittleEndian<std::uint32_t>(buffer.data()) +
                       LoadLittleEndian<std::uint32_t>(buffer.data() + 4);
      StoreLittleEndian<std::uint32_t>(buffer.data(), sum);
      request.Complete(os::kStatusSuccess, 4);
      return;
    }
    default:
      request.Complete(os::kStatusInvalidParameter);
  }
}

void TestDriver::ReleaseHeld(std::uint8_t fill) {
  std::vector<PendingRequest> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (const auto& pending : held) {
    auto buffer = pending->SystemBuffer();
    // Bytes 0 to 11 take the fill and the status word sits at 12, which makes 16 bytes returned.
    std::memset(buffer.data(), fill, kHoldStatusOffset);
    StoreLittleEndian<std::uint32_t>(buffer.data() + kHoldStatusOffset, kDriverOk);
    pending->Complete(os::kStatusSuccess, 16);
  }
}

IoStatus TestDriver::ConnectTick(InterruptLine& line) {
  InterruptSettings settings;
  settings.vector = line.Vector();
  return line.Connect(
      settings,
      [this] {
        // Ticks count from 1 and only the low byte becomes the fill, so tick 257 fills with 0x01.
        const std::uint32_t tick = ticks_.fetch_add(1) + 1;
        {
          std::lock_guard lock(mutex_);
          tickTimes_.push_back(host_.QueryPerformanceCounter());
        }
        releaseCall_->Queue(reinterpret_cast<void*>(std::uintptr_t{tick & 0xFF}), nullptr);
        return true;
      },
      tick_);
}

void TestDriver::DisconnectTick() {
  if (tick_ != nullptr) tick_->Disconnect();
  tick_.reset();
}

std::size_t TestDriver::HeldCount() {
  std::lock_guard lock(mutex_);
  // Entries the host has already completed, such as cancelled ones, stay in held_ and are skipped
  // here.
  return static_cast<std::size_t>(std::count_if(
      held_.begin(), held_.end(), [](const auto& pending) { return !pending->IsCompleted(); }));
}

std::vector<PendingRequest> TestDriver::HeldRequests() {
  std::lock_guard lock(mutex_);
  // The returned copy keeps the records reachable after held_ has been swapped empty.
  return held_;
}

std::vector<Ticks> TestDriver::TickTimes() {
  std::lock_guard lock(mutex_);
  return tickTimes_;
}

}  // namespace vantor::devhost::testing
