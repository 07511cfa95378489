/*
 * Builds a simulated two-bus card with DS402 drive stations on can0, then runs the CANopen kernel
 * cycle in this process against the loaded driver. The constructor adds the drives through Models.
 * StartBus must succeed before any wait does work, because cycleRunning_ turns true only at its
 * end. WaitForAll and Sleep drive RunCycle, which steps the global slot and then the node slots on
 * the exchange record, hands the record to the driver and advances the clock until it comes back.
 * Each way the cycle stops (test deadline, driver silence, wait deadline, scripted end) also
 * completes the pending slots, so that waiting services return.
 */
#include "kernel/canopen/tests/real_bus_fixture.h"

#include <algorithm>
#include <variant>

#include "drivers/host/tarnis1_entry.h"
#include "kernel/canopen/global_slot.h"
#include "sim/drives/ds402_state_machine.h"

namespace vantor::canopen::testing {

namespace {

// One bus cycle in clock ticks. RunCycle lets an exchange take exchangeAnswerCycles_ of these.
constexpr devhost::Ticks kCycleTicks = devhost::MicrosecondsToTicks(kBusCycleMicroseconds);
// The drives boot within this after the run starts.
constexpr sim::SimTime kDriveBootTime = 5 * sim::kNanosecondsPerMillisecond;
constexpr std::uint16_t kControlwordIndex = 0x6040;

// The card and its two buses; the drives are added by the fixture so that
// it can reach their models.
constexpr std::string_view kBusMachine = R"({
  "buses": [ { "name": "can0" }, { "name": "can1" } ],
  "pci_cards": [ { "name": "pci0", "channels": [ { "bus": "can0" }, { "bus": "can1" } ] } ]
})";

}  // namespace

// The count is clamped before the vector is made, so asking for more than kMaxBusDrives gives that
// many default drives.
RealBusFixture::RealBusFixture(std::size_t driveCount)
    : RealBusFixture(std::vector<BusDrive>(std::min(driveCount, kMaxBusDrives))) {}

RealBusFixture::RealBusFixture(const std::vector<BusDrive>& drives)
    : DriverHostFixture(kBusMachine), driveCount_(std::min(drives.size(), kMaxBusDrives)) {
  // The fixture keeps raw pointers to the drive and its station, while ownership passes from the
  // drive to its station and from the station to the machine.
  Models([this, &drives](sim::Machine& machine) {
    for (std::size_t k = 0; k < driveCount_; ++k) {
      sim::canopen::NodeOptions options;
      // Drive k gets node id k + 1, which is why Drive and DriveNode index by id - 1.
      options.nodeId = static_cast<std::uint8_t>(k + 1);
      options.bootTime = kDriveBootTime;
      options.guarding = drives[k].guarding;
      // As the machine description gives a drive: its firmware names itself.
      options.identity.softwareVersion = sim::drives::ModuleText(drives[k].config.variant);
      auto station = std::make_unique<sim::canopen::NodeStation>(options);
      auto drive = std::make_unique<sim::drives::DriveModel>(station->Node(), drives[k].config);
      drives_[k] = drive.get();
      stations_[k] = station.get();
      station->AdoptApplication(std::move(drive));
      machine.AddStation("can0", std::move(station));
    }
    return 0;
  });
}

void RealBusFixture::StartBus() {
  ASSERT_EQ(tarnis1::Tarnis1DriverEntry(*host_, machine_->Resources(), driver_),
            os::kStatusSuccess);
  owner_ = Open("tarnis1");
  ASSERT_EQ(Status(owner_, common::IOCTL_CAN_CLAIM), common::kDriverSuccess);
  frontends::testing::RunRecordFields run;  // d = 4, N = 5
  run.mode = 1;                             // the buffered cycle
  ASSERT_EQ(StartRun(owner_, run), common::kDriverSuccess);
  // Presets the record's driver status to success; the slot checks read it each cycle.
  exchange_.Set(common::exchange_buffer::kStatus, common::kDriverSuccess);
  // Ten ms covers the drives' 5 ms boot, after which each drive must report pre-operational.
  Advance(devhost::MillisecondsToTicks(10));
  for (std::size_t k = 0; k < driveCount_; ++k) {
    const auto id = static_cast<std::uint8_t>(k + 1);
    ASSERT_EQ(Models([&](sim::Machine&) { return DriveNode(id).State(); }),
              sim::canopen::NmtState::kPreOperational)
        << "drive " << int{id} << " did not boot";
  }
  cycleRunning_ = true;
}

void RealBusFixture::RunCycle() {
  // Whole-test deadline: the cycle stops without an exchange, so a service that never ends still
  // returns.
  if (cycles_ >= maxTestCycles_) {
    ADD_FAILURE() << "the test outlived its deadline of " << maxTestCycles_ << " cycles";
    cycleRunning_ = false;
    CompletePendingRequests(*activeTable_, activeGlobal_);
    return;
  }
  if (beforeExchange_) beforeExchange_(exchange_);
  CycleContext context{exchange_, *activeTable_, elapsedMicroseconds_, activeGlobal_};
  context.homing = homing_;
  // The global slot writes its records before the node slots do, all into the one record that is
  // then sent.
  RunGlobalSlotStep(context);
  RunNodeSteps(context);
  const auto reply = Exchange(owner_, exchange_);
  // Allows at most exchangeAnswerCycles_ bus cycles of virtual time, 4 x 2560 microseconds by
  // default.
  const bool answered =
      AdvanceUntil([&] { return reply->Done(); }, exchangeAnswerCycles_ * kCycleTicks);
  ++cycles_;
  // The reply must be done, successful and exactly kExchangeBufferSize bytes long. Anything else
  // ends the cycle as an exchange time-out would.
  if (!answered || reply->Status() != os::kStatusSuccess ||
      reply->Information() != common::kExchangeBufferSize) {
    ADD_FAILURE() << "the driver did not give the exchange record back in cycle " << cycles_
                  << " (done " << reply->Done() << ", status " << reply->Status() << ")";
    cycleRunning_ = false;
    CompletePendingRequests(*activeTable_, activeGlobal_);
    return;
  }
  const std::vector<std::uint8_t> data = reply->Data();
  std::copy(data.begin(), data.end(), exchange_.WriteData());
  // The driver's reported cycle time becomes the elapsed time handed to the next cycle's context.
  elapsedMicroseconds_ = exchange_.Get(common::exchange_buffer::kCycleMicroseconds);
  if (afterExchange_) afterExchange_(exchange_);
}

void RealBusFixture::WaitForAll(std::span<CompletionSignal* const> signals) noexcept {
  // Records a wait made with kernel data locked, so tests can check waitedWhileLocked_.
  if (lockDepth_ != 0) waitedWhileLocked_ = true;
  ++waits_;
  const auto allSet = [&] {
    return std::all_of(signals.begin(), signals.end(),
                       [](CompletionSignal* s) { return static_cast<TestSignal*>(s)->IsSet(); });
  };
  // Runs cycles until every signal is set, the cycle stops, or maxWaitCycles_ cycles have passed.
  for (int cycle = 0; cycle < maxWaitCycles_ && cycleRunning_ && !allSet(); ++cycle) {
    // The scripted end hits only the wait whose 1-based number (waits_ is raised on entry) equals
    // *endCycleInWait_, and only after that wait has run one cycle. Resetting the option makes it
    // fire once.
    if (endCycleInWait_ && waits_ == *endCycleInWait_ && cycle >= 1) {
      endCycleInWait_.reset();
      if (onCycleEnd_) onCycleEnd_();
      cycleRunning_ = false;
      CompletePendingRequests(*activeTable_, activeGlobal_);
      return;
    }
    RunCycle();
  }
  // A failure is reported only while the cycle still runs; a wait cut short by a stopped cycle
  // returns quietly.
  if (!allSet() && cycleRunning_) {
    ADD_FAILURE() << "a wait outlived its deadline of " << maxWaitCycles_ << " cycles";
    cycleRunning_ = false;
    CompletePendingRequests(*activeTable_, activeGlobal_);
  }
}

// The kernel sleeps while its cycle goes on.
void RealBusFixture::Sleep(std::uint32_t milliseconds) noexcept {
  sleeps_.push_back(milliseconds);
  // Rounds up to whole cycles: 1 ms gives 1, 10 ms gives (10000 + 2559) / 2560 = 4, and 0 ms gives
  // none.
  const std::uint32_t cycles =
      (milliseconds * 1000 + kBusCycleMicroseconds - 1) / kBusCycleMicroseconds;
  for (std::uint32_t k = 0; k < cycles && cycleRunning_; ++k) RunCycle();
}

std::uint64_t RealBusFixture::MonotonicMilliseconds() noexcept {
  // Truncates the virtual clock to whole milliseconds.
  return static_cast<std::uint64_t>(clock_.Now() / devhost::MillisecondsToTicks(1));
}

std::uint16_t RealBusFixture::DriveState(std::uint8_t id) {
  return Models([&](sim::Machine&) { return sim::drives::StateBits(Drive(id).State()); });
}

std::vector<std::uint16_t> RealBusFixture::LoggedControlwords(std::uint8_t id) {
  return Models([&](sim::Machine&) {
    std::vector<std::uint16_t> words;
    for (const sim::canopen::NodeEvent& event : DriveNode(id).Log().Events()) {
      const auto* access = std::get_if<sim::canopen::SdoAccess>(&event.detail);
      // Keeps only downloads to the controlword at subindex 0 that the drive did not abort.
      if (access != nullptr && access->direction == sim::canopen::SdoDirection::kDownload &&
          access->index == kControlwordIndex && access->subindex == 0 &&
          access->abort == sim::canopen::SdoAbortCode::kNone) {
        words.push_back(static_cast<std::uint16_t>(access->value));
      }
    }
    return words;
  });
}

// Unlike LoggedControlwords, this keeps every logged access, including uploads and aborted ones.
std::vector<sim::canopen::SdoAccess> RealBusFixture::SdoAccessesOf(std::uint8_t id) {
  return Models([&](sim::Machine&) {
    std::vector<sim::canopen::SdoAccess> accesses;
    for (const sim::canopen::NodeEvent& event : DriveNode(id).Log().Events()) {
      if (const auto* access = std::get_if<sim::canopen::SdoAccess>(&event.detail)) {
        accesses.push_back(*access);
      }
    }
    return accesses;
  });
}

// Sets the point from which LoggedControlwords and SdoAccessesOf count.
void RealBusFixture::ClearDriveLog(std::uint8_t id) {
  Models([&](sim::Machine&) {
    DriveNode(id).Log().Clear();
    return 0;
  });
}

}  // namespace vantor::canopen::testing
