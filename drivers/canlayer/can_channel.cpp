/*
 * Serves one CAN channel's device-control requests. These cover claiming the device for one file
 * handle, starting and stopping runs, cyclic exchanges, watchdog and LED control, and timing,
 * version and test-port queries. The shared driver request table decides each code's lengths,
 * status-word position and which driver serves it. Owners and the use count sit under
 * requestMutex_; run state, interval statistics, LED mode and the test-port shadow sit under
 * interruptMutex_. Where both are taken, the request lock comes first.
 */
#include "drivers/canlayer/can_channel.h"

#include "common/byte_order.h"
#include "common/driver_requests.h"
#include "drivers/canlayer/controller_registers.h"

namespace vantor::canlayer {
namespace {

using common::DriverStatus;

// Answers a request of the table: its status word where the table puts
// one, and the table's output length.
void Answer(devhost::IoRequest& request, DriverStatus status) {
  // The status word goes little-endian at the row's offset. The completion always reports the
  // row's full output length, whatever the status.
  const common::DriverRequest* row = common::FindDriverRequest(request.Code());
  if (row == nullptr) {
    request.Complete(os::kStatusInvalidParameter);
    return;
  }
  if (row->HasStatusWord()) {
    common::StoreLittleEndian<std::uint32_t>(request.SystemBuffer().data() + row->statusOffset,
                                             status);
  }
  request.Complete(os::kStatusSuccess, row->outputLength);
}

std::uint64_t FileId(const devhost::IoRequest& request) {
  // A request without a file object is counted as file id 0.
  return request.File() != nullptr ? request.File()->Id() : 0;
}

}  // namespace

void UpdateIntervalMinMax(IntervalStatistics& statistics, devhost::Ticks now) noexcept {
  // The first call only stores a stamp. For stamps 100, 130, 150 the minimum and maximum become 30
  // and then the minimum becomes 20.
  if (statistics.lastStamp != 0) {
    // The difference is truncated to 32 bits.
    const auto interval = static_cast<std::uint32_t>(now - statistics.lastStamp);
    // Minimum and maximum both 0 mark statistics that have no interval yet.
    if (statistics.minimum == 0 && statistics.maximum == 0) {
      statistics.minimum = statistics.maximum = interval;
    } else if (interval < statistics.minimum) {
      statistics.minimum = interval;
    } else if (interval > statistics.maximum) {
      statistics.maximum = interval;
    }
  }
  statistics.lastStamp = now;
}

CanChannel::CanChannel(devhost::DriverHost& host, devhost::DeviceObject& device, ControllerBus& bus,
                       devhost::CardLock& card, CanFrontEnd& frontEnd, CanChannelSettings settings)
    : host_(host),
      frontEnd_(frontEnd),
      settings_(settings),
      controller_(bus, card),
      machines_(controller_, settings.reportOverwrittenFrames),
      exchangeDpc_(std::make_unique<devhost::DeferredCall>(
          device.DeferredCalls(), [this](void*, void*) { ExchangeDpc(); })),
      deviceStartStamp_(host.QueryPerformanceCounter()) {}

CanChannel::~CanChannel() {
  {
    Lock requests(requestMutex_);
    // A still active run is ended and the interrupt disconnected under the request lock before the
    // deferred call is torn down.
    if (RunActive()) EndRun();
    if (interrupt_ != nullptr) interrupt_->Disconnect();
  }
  // The deferred call is taken off its queue and a running one waited for;
  // whatever it did not complete is cancelled here.
  exchangeDpc_.reset();
  CancelHeldRequests(0);
}

void CanChannel::SetResources(const common::ChannelResources& resources) {
  Lock requests(requestMutex_);
  resources_ = resources;
}

bool CanChannel::RunActive() const {
  Lock interrupt(interruptMutex_);
  return runActive_;
}

int CanChannel::UseCount() const {
  Lock requests(requestMutex_);
  return useCount_;
}

devhost::IoStatus CanChannel::Create(devhost::FileObject&) {
  Lock requests(requestMutex_);
  // While a claim is held only handles opened before it reach the device.
  return claimOwner_ != 0 ? os::kStatusAccessViolation : os::kStatusSuccess;
}

void CanChannel::Cleanup(devhost::FileObject& file) {
  Lock requests(requestMutex_);
  // Only the holder's close drops the claim, in every front-end. Dropping it
  // on any close would let a handle opened before the claim lift another
  // user's claim by closing, and the device would open for everybody while
  // the claimant still relies on holding it alone.
  if (claimOwner_ == file.Id()) claimOwner_ = 0;
  // A run ends only on its own starter's close; other handles leave it running.
  if (runOwner_ == file.Id() && RunActive()) EndRun();
  // Requests this file still holds are cancelled, so none outlive its handle.
  CancelHeldRequests(file.Id());
}

bool CanChannel::DeviceControl(devhost::IoRequest& request) {
  namespace c = common;
  const std::uint32_t code = request.Code();
  const common::DriverRequest* row = common::FindDriverRequest(code);
  if (row == nullptr) {
    request.Complete(os::kStatusInvalidParameter);
    return true;
  }
  // The host checks lengths against the device's table; every record view
  // below relies on them, so a table that strayed is refused here too.
  if (!row->LengthsMatch(request.InputLength(), request.OutputLength())) {
    request.Complete(os::kStatusInvalidBufferSize);
    return true;
  }
  switch (code) {
    case c::IOCTL_CAN_CLAIM:
      Claim(request);
      return true;
    case c::IOCTL_CAN_RELEASE:
      Release(request);
      return true;
    case c::IOCTL_CAN_START_RUN:
      StartRun(request);
      return true;
    case c::IOCTL_CAN_STOP_RUN:
      StopRun(request);
      return true;
    case c::IOCTL_CAN_CYCLIC_EXCHANGE:
      SubmitExchange(request);
      return true;
    case c::IOCTL_CAN_ABORT_EXCHANGE:
      AbortExchange(request);
      return true;
    case c::IOCTL_CAN_WATCHDOG_ENABLE:
      WatchdogEnable(request);
      return true;
    case c::IOCTL_CAN_WATCHDOG_DISABLE:
      WatchdogDisable(request);
      return true;
    case c::IOCTL_CAN_LED_PER_EXCHANGE:
      SetLedMode(request, false);
      return true;
    case c::IOCTL_CAN_LED_PER_CYCLE:
      SetLedMode(request, true);
      return true;
    case c::IOCTL_CAN_GET_RUN_TIME:
      GetRunTime(request);
      return true;
    case c::IOCTL_CAN_TESTPORT_CLEAR:
      TestPortRequest(request, false);
      return true;
    case c::IOCTL_CAN_GET_LATENCY_TIME:
      GetLatencyTime(request);
      return true;
    case c::IOCTL_CAN_TESTPORT_TOGGLE:
      TestPortRequest(request, true);
      return true;
    case c::IOCTL_CAN_GET_VERSION:
      GetVersion(request);
      return true;
    default:
      break;
  }
  switch (row->servedBy) {
    case common::RequestServedBy::ParallelPortDriver:
      // Returning false leaves the request uncompleted for the parallel-port driver's handling.
      if (settings_.role == CanDriverRole::kParallelPort) return false;
      request.Complete(os::kStatusNotImplemented);
      return true;
    case common::RequestServedBy::ChannelOneDriver:
      // Channel 2's share of the card is only for the channel-2 driver.
      if (settings_.role != CanDriverRole::kChannelOne ||
          request.From() != devhost::IoRequest::Origin::kKernel) {
        request.Complete(os::kStatusInvalidParameter);
        return true;
      }
      ChannelTwoRequest(request);
      return true;
    case common::RequestServedBy::AllDrivers:
      break;
  }
  // Rows served by all drivers but not matched by a case above end here as invalid.
  request.Complete(os::kStatusInvalidParameter);
  return true;
}

void CanChannel::Claim(devhost::IoRequest& request) {
  Lock requests(requestMutex_);
  const std::uint64_t caller = FileId(request);
  // A repeated claim by the current owner succeeds again.
  if (claimOwner_ != 0 && claimOwner_ != caller) {
    Answer(request, common::kDriverClaimedByOther);
    return;
  }
  claimOwner_ = caller;
  Answer(request, common::kDriverSuccess);
}

void CanChannel::Release(devhost::IoRequest& request) {
  Lock requests(requestMutex_);
  // Releasing an unclaimed device also succeeds.
  if (claimOwner_ != 0 && claimOwner_ != FileId(request)) {
    Answer(request, common::kDriverNotOwner);
    return;
  }
  claimOwner_ = 0;
  Answer(request, common::kDriverSuccess);
}

void CanChannel::WatchdogEnable(devhost::IoRequest& request) {
  Lock requests(requestMutex_);
  if (!RunActive()) return Answer(request, common::kDriverNoRun);
  // The watchdog can only be armed by the file that started the active run.
  if (runOwner_ != FileId(request)) return Answer(request, common::kDriverNotOwner);
  {
    Lock interrupt(interruptMutex_);
    // Clearing the watchdog-off bit turns the watchdog on; the register is changed under the
    // interrupt lock.
    controller_.ClearPort2Bits(reg::kPort2WatchdogOff);
  }
  Answer(request, common::kDriverSuccess);
}

void CanChannel::WatchdogDisable(devhost::IoRequest& request) {
  Lock requests(requestMutex_);
  // Disarming needs no run; during a run only its owner may do it.
  if (RunActive() && runOwner_ != FileId(request)) return Answer(request, common::kDriverNotOwner);
  {
    Lock interrupt(interruptMutex_);
    controller_.SetPort2Bits(reg::kPort2WatchdogOff);
  }
  Answer(request, common::kDriverSuccess);
}

void CanChannel::SetLedMode(devhost::IoRequest& request, bool perCycle) {
  Lock requests(requestMutex_);
  if (!RunActive()) return Answer(request, common::kDriverNoRun);
  if (runOwner_ != FileId(request)) return Answer(request, common::kDriverNotOwner);
  {
    Lock interrupt(interruptMutex_);
    ledPerCycle_ = perCycle;
  }
  Answer(request, common::kDriverSuccess);
}

void CanChannel::GetRunTime(devhost::IoRequest& request) {
  namespace rt = common::run_time_record;
  auto record = *common::ByteView<common::kRunTimeRecordSize>::Over(request.SystemBuffer());
  // The client divides ticks by the frequency: 3,000,000 ticks at 10,000,000 per second is 0.3 s.
  record.Set(rt::kTicksSinceStart,
             static_cast<std::uint64_t>(host_.QueryPerformanceCounter() - deviceStartStamp_));
  record.Set(rt::kCounterFrequency,
             static_cast<std::uint64_t>(devhost::DriverHost::PerformanceFrequency()));
  Answer(request, common::kDriverSuccess);
}

void CanChannel::GetLatencyTime(devhost::IoRequest& request) {
  namespace lr = common::latency_record;
  DriverStatus status = common::kDriverSuccess;
  std::uint32_t cycleMicroseconds = 0;
  IntervalStatistics interrupts;
  IntervalStatistics completions;
  {
    // Values are copied under the lock and written to the buffer after it is released.
    Lock interrupt(interruptMutex_);
    if (!runActive_) {
      status = common::kDriverNoRun;
    } else if (!run_.latencyMeasurement) {
      status = common::kDriverLatencyNotMeasured;
    }
    cycleMicroseconds = cycleMicroseconds_;
    interrupts = interruptIntervals_;
    completions = completionIntervals_;
  }
  // On failure the record is left untouched, but Answer still reports the full output length.
  if (status == common::kDriverSuccess) {
    auto record = *common::ByteView<common::kLatencyRecordSize>::Over(request.SystemBuffer());
    record.Set(lr::kCycleMicroseconds, cycleMicroseconds);
    record.Set(lr::kInterruptIntervalMin, interrupts.minimum);
    record.Set(lr::kInterruptIntervalMax, interrupts.maximum);
    record.Set(lr::kCompletionIntervalMin, completions.minimum);
    record.Set(lr::kCompletionIntervalMax, completions.maximum);
    record.Set(lr::kCounterFrequency,
               static_cast<std::uint64_t>(devhost::DriverHost::PerformanceFrequency()));
  }
  Answer(request, status);
}

void CanChannel::TestPortRequest(devhost::IoRequest& request, bool toggle) {
  // Bit 3 marks each completion until a client clears it; bit 4 is the
  // client's own mark.
  constexpr std::uint8_t kCompletionMarkBit = 3;
  constexpr std::uint8_t kClientMarkBit = 4;
  DriverStatus status = common::kDriverSuccess;
  {
    Lock interrupt(interruptMutex_);
    if (!runActive_) {
      status = common::kDriverNoRun;
    } else if (toggle) {
      ToggleTestPortBit(kClientMarkBit);
    } else {
      SetTestPortBit(kCompletionMarkBit, false);
    }
  }
  Answer(request, status);
}

void CanChannel::GetVersion(devhost::IoRequest& request) {
  namespace vr = common::driver_version_record;
  auto record = *common::ByteView<common::kDriverVersionRecordSize>::Over(request.SystemBuffer());
  record.Set(vr::kInterfaceKind, settings_.version.interfaceKind);
  record.Set(vr::kMajor, settings_.version.major);
  record.Set(vr::kMinor, settings_.version.minor);
  record.Set(vr::kZero, settings_.version.zero);
  record.Set(vr::kBuild, settings_.version.build);
  Answer(request, common::kDriverSuccess);
}

void CanChannel::SetTestPortBit(std::uint8_t bit, bool on) {
  // Without a test port, both the shadow and the port stay unchanged.
  if (!settings_.testPort) return;
  const auto mask = static_cast<std::uint8_t>(1u << bit);
  // The port takes a whole byte, so the shadow keeps the other bits. For bit 4 with shadow 0x08,
  // setting gives 0x18.
  testPortShadow_ = on ? static_cast<std::uint8_t>(testPortShadow_ | mask)
                       : static_cast<std::uint8_t>(testPortShadow_ & ~mask);
  // The value returned by Raise is kept alive until the port write is done.
  const auto raised = controller_.Card().Raise();
  host_.Hardware().PortOut8(*settings_.testPort, testPortShadow_);
}

void CanChannel::ToggleTestPortBit(std::uint8_t bit) {
  // The current state is read from the shadow, not from the port.
  SetTestPortBit(bit, (testPortShadow_ & (1u << bit)) == 0);
}

}  // namespace vantor::canlayer
