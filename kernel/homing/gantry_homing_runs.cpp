/*
 * Homes a gantry pair, with the node's drive as master and its first axis as slave, through SDO
 * writes and raw control RPDO frames. RunGantryHoming picks the sequence by the node's
 * gantryPdoHoming flag. RunHoming steers the runs by controlword frames and polls statuswords,
 * while RunHomingWithGantryPdo maps two extra axis-chain bytes into the control PDO and walks the
 * drives through the switch phases. Both check the drive states first, home where the drives
 * stand, couple, search at the pair's smallest speeds and end in the working mode. FirstFailure
 * keeps the first failing step's result and puts the kept drive results back when it goes out of
 * scope.
 */
#include "kernel/homing/gantry_homing_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/drives/axis_services.h"
#include "kernel/drives/pdo_motion.h"
#include "kernel/homing/homing_steps.h"
#include "kernel/homing/kept_drive_results.h"

namespace vantor::canopen {

using common::StatusCode;

namespace {

namespace pdo = pdo_mapping_request;

constexpr std::uint16_t kHomeOffset = 0x607C;
constexpr std::uint16_t kHomingSpeeds = 0x6099;
constexpr std::uint8_t kSwitchSpeedSubindex = 1;
constexpr std::uint8_t kZeroSpeedSubindex = 2;
constexpr std::uint16_t kHomingAcceleration = 0x609A;
// The two bytes behind the controlword in the gantry control PDO.
constexpr std::uint8_t kGantryByteA = 15;
constexpr std::uint8_t kGantryByteB = 16;
// Statusword bits of the gantry phases: both on the switch, both past it.
constexpr std::uint16_t kOnSwitchPhase = 0x0800;
constexpr std::uint16_t kPastSwitchPhase = 0x8000;
constexpr std::uint8_t kControlPdoTransmissionType = 0;

struct SearchMethod {
  std::uint8_t configured;
  std::uint8_t search;
};
// Maps the configured method to the one used for the gantry search run.
constexpr std::array<SearchMethod, 4> kSearchMethods{{{1, 17}, {2, 18}, {3, 19}, {6, 21}}};

bool Failed(StatusCode result) noexcept { return result != common::kKernelSuccess; }

// A value for a 32-bit drive object, truncated toward zero and held to the
// signed range.
std::uint32_t Truncated(double value) noexcept {
  // NaN and infinities go out as 0. For example, 1200.7 gives 1200, -3.9 gives -3, and 5e9 is held
  // to 2147483647; a negative value leaves as its two's complement word.
  if (!std::isfinite(value)) return 0;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>(std::fmin(std::fmax(std::trunc(value), kLowest), kHighest)));
}

// One gantry pair's services: the node (the master drive) and its one
// axis (the slave drive).
class GantryPair {
 public:
  // The constructor dereferences the table entry unchecked, so every caller looks the node up with
  // ByNumber first; index_ is the 0-based index of the 1-based number.
  GantryPair(ServiceContext& context, std::uint32_t nodeNumber, const HomingRun& run) noexcept
      : context_(context),
        index_(nodeNumber - 1),
        node_(*context.nodes.nodes[nodeNumber - 1]),
        run_(run) {}

  // -1 picks the node's drive; any other value picks the first axis, the only slave used.
  const HomingParameters& Homing(std::int32_t drive) const noexcept {
    return drive < 0 ? node_.drive.homing : node_.axes[0].drive.homing;
  }
  bool HasSlave() const noexcept { return node_.axisCount > 0; }
  NodeObject& node() noexcept { return node_; }

  // ---- Writes ----------------------------------------------------------------------------
  StatusCode Both(std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                  std::uint32_t value) noexcept {
    // Node and axes in one call; SlaveOnly makes the same call with false.
    return SdoDownloadToNodeAxes(context_, true, index_, index, subindex, size, value);
  }
  StatusCode NodeOnly(std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                      std::uint32_t value) noexcept {
    return SdoDownloadToNode(context_, index_, index, subindex, size, value);
  }
  StatusCode SlaveOnly(std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                       std::uint32_t value) noexcept {
    return SdoDownloadToNodeAxes(context_, false, index_, index, subindex, size, value);
  }
  // Each drive its own value.
  template <typename ValueOf>
  StatusCode Each(std::uint16_t index, std::uint8_t subindex, std::uint8_t size,
                  ValueOf&& valueOf) noexcept {
    // Record 0 holds the node's value and record 1 the slave's; without a slave, the span length
    // sends only the first.
    std::array<SdoRecord, 2> records{MakeSdoRecord(index, subindex, size, valueOf(-1)),
                                     MakeSdoRecord(index, subindex, size, valueOf(0))};
    return SdoDownloadToNodeAxesEach(
        context_, true, false, index_,
        std::span<const SdoRecord>(records.data(), HasSlave() ? 2 : 1));
  }

  StatusCode Uncouple() noexcept {
    return Both(object::kAxisChain, axis_chain::kState, 1, axis_chain::kUncoupled);
  }
  StatusCode Couple() noexcept {
    // The slave is set to follow only once the node took the leader state.
    const StatusCode leader =
        NodeOnly(object::kAxisChain, axis_chain::kState, 1, axis_chain::kLeader);
    if (Failed(leader)) return leader;
    return SlaveOnly(object::kAxisChain, axis_chain::kState, 1, axis_chain::kFollower);
  }
  StatusCode SetHomingMode() noexcept {
    // The homing mode with the home-on-current-position method homes both drives where they stand.
    const StatusCode mode = Both(object::kModesOfOperation, 0, 1, ds402::kHomingMode);
    if (Failed(mode)) return mode;
    return Both(object::kHomingMethod, 0, 1, ds402::kHomeOnCurrentPosition);
  }
  StatusCode RestoreMethods() noexcept {
    return Each(object::kHomingMethod, 0, 1, [&](std::int32_t d) { return Homing(d).method; });
  }
  // The smaller of both drives' values, so that the pair keeps together.
  StatusCode WriteSmallestSpeeds() noexcept {
    struct Speed {
      std::uint16_t index;
      std::uint8_t subindex;
      double HomingParameters::*value;
    };
    constexpr std::array<Speed, 3> kSpeeds{
        {{kHomingSpeeds, kSwitchSpeedSubindex, &HomingParameters::switchSearchSpeed},
         {kHomingSpeeds, kZeroSpeedSubindex, &HomingParameters::zeroSearchSpeed},
         {kHomingAcceleration, 0, &HomingParameters::acceleration}}};
    // For example, a node switch speed of 1200.7 and a slave's 900.2 give 900 on both. Switch
    // speed, zero speed and acceleration are written in that order, and the first failed write
    // ends it.
    for (const Speed& speed : kSpeeds) {
      double smallest = Homing(-1).*speed.value;
      if (HasSlave()) smallest = std::min(smallest, Homing(0).*speed.value);
      const StatusCode written = Both(speed.index, speed.subindex, 4, Truncated(smallest));
      if (Failed(written)) return written;
    }
    return common::kKernelSuccess;
  }
  // Each drive gets its own truncated values back; it stops at the first failed object.
  StatusCode RestoreSpeeds() noexcept {
    StatusCode written = Each(kHomingSpeeds, kSwitchSpeedSubindex, 4, [&](std::int32_t d) {
      return Truncated(Homing(d).switchSearchSpeed);
    });
    if (Failed(written)) return written;
    written = Each(kHomingSpeeds, kZeroSpeedSubindex, 4,
                   [&](std::int32_t d) { return Truncated(Homing(d).zeroSearchSpeed); });
    if (Failed(written)) return written;
    return Each(kHomingAcceleration, 0, 4,
                [&](std::int32_t d) { return Truncated(Homing(d).acceleration); });
  }
  StatusCode RestoreOffsets() noexcept {
    return Each(kHomeOffset, 0, 4, [&](std::int32_t d) { return Truncated(Homing(d).homeOffset); });
  }
  // Both drives in their working mode, enabled.
  StatusCode BackToWork() noexcept {
    std::uint32_t interpolated = 0;
    {
      HostLock lock(context_.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      interpolated = context_.host.InterpolatedNodeCount();
    }
    // Nodes numbered up to the host's interpolated count run interpolated, the rest profile
    // position. With a count of 3, number 3 (index_ 2) is interpolated and number 4 is not. The
    // lock covers only the read of the count, not the SDO writes.
    const std::uint8_t mode =
        index_ + 1 <= interpolated ? ds402::kInterpolatedPositionMode : ds402::kProfilePositionMode;
    const StatusCode written = Both(object::kModesOfOperation, 0, 1, mode);
    if (Failed(written)) return written;
    return Both(object::kControlword, 0, 2, ds402::kEnableOperation);
  }

  // ---- Controlword frames ----------------------------------------------------------------
  // The control PDO of both drives carries the controlword alone.
  StatusCode MapControlwordOnly() noexcept {
    return MapObjectToRpdo(context_, index_, node_.controlRpdo, kControlPdoTransmissionType, 16,
                           object::kControlword, 0);
  }
  StatusCode ControlwordByPdo(std::uint16_t controlword) noexcept {
    // Remapped on every call, since MapControlPdo may have left the three-entry mapping on the
    // same PDO, and a 2-byte frame needs the controlword-only one.
    const StatusCode mapped = MapControlwordOnly();
    if (Failed(mapped)) return mapped;
    // Low byte first: 0x1F goes out as {0x1F, 0x00}.
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(controlword),
                                            static_cast<std::uint8_t>(controlword >> 8)};
    return SendRawFrame(context_, index_, MakeRpdoCobId(node_.controlRpdo, node_.nodeId), 2, bytes);
  }
  StatusCode MapControlPdo() noexcept {
    // The controlword and then the two gantry bytes, 32 bits in all, matching the 4-byte
    // ControlFrame.
    const std::array<std::uint32_t, 3> entries{
        pdo::MappingEntry(object::kControlword, 0, 16),
        pdo::MappingEntry(object::kAxisChain, kGantryByteA, 8),
        pdo::MappingEntry(object::kAxisChain, kGantryByteB, 8)};
    return MapObjectsToRpdo(context_, index_, node_.controlRpdo, kControlPdoTransmissionType,
                            entries);
  }
  // Sends without mapping, so MapControlPdo must have run before.
  StatusCode ControlFrame(std::uint16_t controlword, std::uint8_t a, std::uint8_t b) noexcept {
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(controlword),
                                            static_cast<std::uint8_t>(controlword >> 8), a, b};
    return SendRawFrame(context_, index_, MakeRpdoCobId(node_.controlRpdo, node_.nodeId), 4, bytes);
  }

  // ---- Reads -----------------------------------------------------------------------------
  // The statusword of a drive (-1 the node, 0 its slave); the node's
  // identifiers are back afterwards.
  StatusCode Statusword(std::int32_t drive, std::uint16_t& statusword) noexcept {
    // SwitchToAxis points the node's addressing at one drive under the lock; the keeper puts the
    // node's identifiers back on every return.
    AddressingKeeper keeper(context_);
    {
      HostLock lock(context_.host);
      if (!lock.held()) return kernel::kCycleNotRunning;
      SwitchToAxis(node_, drive);
    }
    std::uint32_t value = 0;
    const StatusCode read = SdoUploadFromNode(context_, index_, object::kStatusword, 0, 2, value);
    // Written even when the read fails; callers look at it only on success.
    statusword = static_cast<std::uint16_t>(value);
    if (read == kernel::kCycleNotRunning) return read;
    HostLock lock(context_.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // A failed read other than a cycle stop answers with the node's last result, not the read's
    // code.
    return read == common::kKernelSuccess ? read : node_.request.lastResult;
  }
  // False: the kernel data lock was not to be had.
  [[nodiscard]] bool SetDriveResult(std::int32_t drive, StatusCode result) noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return false;
    if (drive < 0) {
      node_.request.lastResult = result;
    } else {
      node_.axes[static_cast<std::size_t>(drive)].axisResult = result;
    }
    return true;
  }
  // A lock that cannot be had counts as the cycle not running.
  bool CycleRunning() noexcept {
    HostLock lock(context_.host);
    if (!lock.held()) return false;
    return context_.host.IsCycleRunning();
  }
  // Drive loops run d from 0 and address drive d - 1, so d 0 is the node and d 1 the slave.
  std::int32_t DriveCount() const noexcept { return HasSlave() ? 2 : 1; }
  const HomingRun& run() const noexcept { return run_; }

 private:
  ServiceContext& context_;
  std::uint32_t index_;
  NodeObject& node_;
  const HomingRun& run_;
};

// Keeps the first failure and the drives' results as it left them; later
// failures do not replace it, and the clean-up does not hide its cause.
struct FirstFailure {
  FirstFailure(ServiceContext& context, NodeObject& node) noexcept : context(context), node(node) {}
  // Runs as the homing function returns, after the clean-up and the way back, so those steps'
  // results cannot hide the first cause.
  ~FirstFailure() {
    const TidyUp tidyUp(context.host);
    causes.PutBackFailures(context, node);
  }
  // Not copyable: each copy would put the failures back again when destroyed.
  FirstFailure(const FirstFailure&) = delete;
  FirstFailure& operator=(const FirstFailure&) = delete;

  // A cycle stop becomes the result but takes no snapshot of the drives' results. The return value
  // tells whether this step went through, whatever failed before.
  bool Keep(StatusCode step) noexcept {
    if (Failed(step) && !Failed(result)) {
      result = step;
      if (step != kernel::kCycleNotRunning) causes.Keep(context, node);
    }
    return !Failed(step);
  }
  bool Ok() const noexcept { return !Failed(result); }

  ServiceContext& context;
  NodeObject& node;
  StatusCode result = common::kKernelSuccess;
  KeptDriveResults causes;
};

// How a wait on both drives judges a statusword: the bit that marks a
// drive done in the present phase.
struct PollOutcome {
  // With finished set, the wait ended early through a failure, a break or a cycle stop, and result
  // tells which. Otherwise every drive set the done bit and the caller sends the next command.
  StatusCode result = common::kKernelSuccess;
  bool finished = false;
};

// Polls the drives not yet done until all are, the cycle stops or the
// break is set; `halt` stops the pair on every failure. The node drive's
// own result ends in its last result.
template <typename Halt>
PollOutcome PollUntilDone(GantryPair& pair, std::array<bool, 2>& done, std::uint16_t doneBit,
                          Halt&& halt, StatusCode& nodeDrive) noexcept {
  // No timeout: only all drives done, a cycle stop, the break or a failing drive end the loop.
  for (;;) {
    if (!pair.CycleRunning()) return {kernel::kCycleNotRunning, true};
    if (pair.run().BreakSet()) {
      // A break halts the pair first; only a cycle stop during the halt replaces
      // kKernelHomingBroken.
      if (halt() == kernel::kCycleNotRunning) return {kernel::kCycleNotRunning, true};
      return {common::kKernelHomingBroken, true};
    }
    bool all = true;
    // done persists across passes, so a drive that set the bit is not read again, and only a drive
    // still lacking it clears `all`.
    for (std::int32_t d = 0; d < pair.DriveCount(); ++d) {
      if (done[d]) continue;
      std::uint16_t statusword = 0;
      const StatusCode read = pair.Statusword(d - 1, statusword);
      if (read == kernel::kCycleNotRunning) return {read, true};
      // The failure goes on that drive, and also into nodeDrive when it is the node's (d 0),
      // before the pair is halted.
      if (Failed(read)) {
        if (!pair.SetDriveResult(d - 1, read)) return {kernel::kCycleNotRunning, true};
        if (d == 0) nodeDrive = read;
        if (halt() == kernel::kCycleNotRunning) return {kernel::kCycleNotRunning, true};
        return {read, true};
      }
      // A homing error bit, or any state but operation enabled, is an internal homing error on
      // that drive; the caller gets kKernelOperationFailed.
      if ((statusword & ds402::kHomingError) != 0 ||
          (statusword & ds402::kStateMask) != ds402::kOperationEnabled) {
        if (!pair.SetDriveResult(d - 1, common::kKernelHomingInternalError)) {
          return {kernel::kCycleNotRunning, true};
        }
        if (d == 0) nodeDrive = common::kKernelHomingInternalError;
        if (halt() == kernel::kCycleNotRunning) return {kernel::kCycleNotRunning, true};
        return {common::kKernelOperationFailed, true};
      }
      done[d] = (statusword & doneBit) != 0;
      all = all && done[d];
    }
    if (all) return {common::kKernelSuccess, false};
  }
}

[[nodiscard]] StatusCode WaitGantryHomingDone(GantryPair& pair) noexcept {
  // Without a slave, the second drive counts as done from the start.
  std::array<bool, 2> done{false, !pair.HasSlave()};
  StatusCode nodeDrive = common::kKernelSuccess;
  const PollOutcome outcome = PollUntilDone(
      pair, done, ds402::kHomingAttained, [&] { return pair.ControlwordByPdo(ds402::kHalt); },
      nodeDrive);
  if (outcome.result == kernel::kCycleNotRunning) return outcome.result;
  // On an early end, the node's last result becomes nodeDrive. That stays success when only the
  // slave failed, and the slave's own result keeps the cause.
  if (outcome.finished) {
    if (!pair.SetDriveResult(-1, nodeDrive)) return kernel::kCycleNotRunning;
    return outcome.result;
  }
  return pair.ControlwordByPdo(ds402::kEnableOperation);
}

[[nodiscard]] StatusCode WaitGantryHomingDonePdo(GantryPair& pair) noexcept {
  // A pair set to home on the current position has no phases to wait for.
  if (pair.Homing(-1).method == ds402::kHomeOnCurrentPosition) return common::kKernelSuccess;
  const auto halt = [&] { return pair.ControlFrame(ds402::kHalt, 1, 1); };
  // A drive with gantryWait 0 counts as done in the first phase; done is reset after every phase,
  // so only the first phase skips it.
  std::array<bool, 2> done{pair.node().gantryWait == 0,
                           !pair.HasSlave() || pair.node().axes[0].gantryWait == 0};
  // Start with both gantry bytes 0; if that fails, the pair is halted with both bytes 1 and the
  // start's failure is returned.
  if (const StatusCode started = pair.ControlFrame(ds402::kStartHoming, 0, 0); Failed(started)) {
    if (halt() == kernel::kCycleNotRunning) return kernel::kCycleNotRunning;
    return started;
  }
  struct Phase {
    std::uint16_t doneBit;
    std::uint16_t controlword;
    std::uint8_t a;
    std::uint8_t b;
  };
  // Each phase waits for its bit, then sends its frame. On the switch it sends start homing with
  // bytes 1 and 0, and past the switch start homing with 1 and 1. Once homing is attained it sends
  // enable operation with 1 and 1.
  constexpr std::array<Phase, 3> kPhases{{{kOnSwitchPhase, ds402::kStartHoming, 1, 0},
                                          {kPastSwitchPhase, ds402::kStartHoming, 1, 1},
                                          {ds402::kHomingAttained, ds402::kEnableOperation, 1, 1}}};
  StatusCode nodeDrive = common::kKernelSuccess;
  for (const Phase& phase : kPhases) {
    const PollOutcome outcome = PollUntilDone(pair, done, phase.doneBit, halt, nodeDrive);
    if (outcome.result == kernel::kCycleNotRunning) return outcome.result;
    if (outcome.finished) {
      if (!pair.SetDriveResult(-1, nodeDrive)) return kernel::kCycleNotRunning;
      return outcome.result;
    }
    const StatusCode sent = pair.ControlFrame(phase.controlword, phase.a, phase.b);
    // The last phase's frame decides the answer; a failed frame in an earlier phase ends the wait
    // as well.
    if (&phase == &kPhases.back() || Failed(sent)) return sent;
    done = {false, !pair.HasSlave()};
  }
  return common::kKernelSuccess;
}

[[nodiscard]] StatusCode WriteGantryHomingParameters(GantryPair& pair) noexcept {
  // The search run: homing mode, each drive's search method, the pair's smallest speeds, and home
  // offset 0 on both.
  StatusCode written = pair.Both(object::kModesOfOperation, 0, 1, ds402::kHomingMode);
  if (Failed(written)) return written;
  written = pair.Each(object::kHomingMethod, 0, 1,
                      [&](std::int32_t d) { return GantrySearchMethod(pair.Homing(d).method); });
  if (Failed(written)) return written;
  written = pair.WriteSmallestSpeeds();
  if (Failed(written)) return written;
  return pair.Both(kHomeOffset, 0, 4, 0);
}

// Sets up the second run, still at the smallest speeds: own methods and own home offsets.
[[nodiscard]] StatusCode WriteGantryHomeOffsets(GantryPair& pair) noexcept {
  const StatusCode method = pair.RestoreMethods();
  if (Failed(method)) return method;
  return pair.RestoreOffsets();
}

}  // namespace

// A linear lookup: configured 2 gives 18 and 6 gives 21, while an unlisted method such as 5 comes
// back unchanged.
std::uint8_t GantrySearchMethod(std::uint8_t configured) noexcept {
  for (const SearchMethod& entry : kSearchMethods) {
    if (entry.configured == configured) return entry.search;
  }
  return configured;
}

StatusCode CheckGantryDriveStates(ServiceContext& context, std::uint32_t nodeNumber) noexcept {
  if (context.nodes.ByNumber(nodeNumber) == nullptr) return common::kKernelOperationFailed;
  // No run steps happen here, so an empty HomingRun serves the pair.
  const HomingRun none{};
  GantryPair pair(context, nodeNumber, none);
  StatusCode result = common::kKernelSuccess;
  // Every drive is read and gets its own result, so a passing drive has an earlier failure
  // overwritten. Any failing drive makes the answer kKernelOperationFailed.
  for (std::int32_t d = 0; d < pair.DriveCount(); ++d) {
    std::uint16_t statusword = 0;
    StatusCode drive = pair.Statusword(d - 1, statusword);
    if (drive == kernel::kCycleNotRunning) return drive;
    // A readable statusword is judged by HomingStartStateResult; a failed read keeps the read's
    // code as the drive's result.
    if (!Failed(drive)) drive = HomingStartStateResult(statusword);
    if (!pair.SetDriveResult(d - 1, drive)) return kernel::kCycleNotRunning;
    if (Failed(drive)) result = common::kKernelOperationFailed;
  }
  return result;
}

StatusCode RunHoming(ServiceContext& context, std::uint32_t nodeNumber,
                     const HomingRun& run) noexcept {
  if (context.nodes.ByNumber(nodeNumber) == nullptr) return common::kKernelOperationFailed;
  const StatusCode states = CheckGantryDriveStates(context, nodeNumber);
  if (Failed(states)) return states;
  GantryPair pair(context, nodeNumber, run);
  // Lives to the end of the function, so every return below, including the cycle-stop ones, puts
  // the kept results back.
  FirstFailure failure(context, pair.node());
  using Step = StatusCode (*)(GantryPair&) noexcept;
  // False when the cycle stopped. The runs stop at their first failure;
  // the clean-up and the way back do all they can.
  const auto runSteps = [&](std::span<const Step> steps, bool stopAtFailure) {
    for (Step step : steps) {
      const StatusCode result = step(pair);
      if (result == kernel::kCycleNotRunning) return false;
      // With stopAtFailure false, a failed step is kept if it is the first one, and the next step
      // still runs.
      if (!failure.Keep(result) && stopAtFailure) return true;
    }
    return true;
  };
  // Uncoupled, both drives home where they stand, then they are coupled as leader and follower.
  constexpr Step kCoupling[] = {
      [](GantryPair& p) noexcept { return p.Uncouple(); },
      [](GantryPair& p) noexcept { return p.ControlwordByPdo(ds402::kEnableOperation); },
      [](GantryPair& p) noexcept { return p.SetHomingMode(); },
      [](GantryPair& p) noexcept { return p.ControlwordByPdo(ds402::kStartHoming); },
      [](GantryPair& p) noexcept { return p.Couple(); },
  };
  // A search run with the gantry search flag set, then a second run with the own methods and
  // offsets, then uncoupled and homed where they stand once more.
  constexpr Step kRuns[] = {
      [](GantryPair& p) noexcept {
        return p.Both(object::kAxisChain, axis_chain::kGantrySearch, 4, 1);
      },
      [](GantryPair& p) noexcept { return p.ControlwordByPdo(ds402::kEnableOperation); },
      // The pair is left in homing mode with lowered speeds when this fails:
      // the clean-up below brings the configured values back.
      [](GantryPair& p) noexcept { return WriteGantryHomingParameters(p); },
      [](GantryPair& p) noexcept { return p.ControlwordByPdo(ds402::kStartHoming); },
      [](GantryPair& p) noexcept { return WaitGantryHomingDone(p); },
      [](GantryPair& p) noexcept {
        return p.Both(object::kAxisChain, axis_chain::kGantrySearch, 4, 0);
      },
      [](GantryPair& p) noexcept { return p.ControlwordByPdo(ds402::kEnableOperation); },
      [](GantryPair& p) noexcept { return WriteGantryHomeOffsets(p); },
      [](GantryPair& p) noexcept { return p.ControlwordByPdo(ds402::kStartHoming); },
      [](GantryPair& p) noexcept { return WaitGantryHomingDone(p); },
      [](GantryPair& p) noexcept { return p.Uncouple(); },
      [](GantryPair& p) noexcept { return p.ControlwordByPdo(ds402::kEnableOperation); },
      [](GantryPair& p) noexcept { return p.SetHomingMode(); },
      [](GantryPair& p) noexcept { return p.ControlwordByPdo(ds402::kStartHoming); },
  };
  // Clean-up: coupled again, every homing value as configured.
  constexpr Step kCleanUp[] = {
      [](GantryPair& p) noexcept { return p.Couple(); },
      [](GantryPair& p) noexcept { return p.RestoreSpeeds(); },
      [](GantryPair& p) noexcept { return p.RestoreOffsets(); },
  };
  constexpr Step kBack[] = {
      [](GantryPair& p) noexcept { return p.RestoreMethods(); },
      [](GantryPair& p) noexcept { return p.BackToWork(); },
  };
  // A cycle stop leaves at once, without clean-up or the way back.
  if (!runSteps(kCoupling, true)) return kernel::kCycleNotRunning;
  // In test mode a pair that took its coupling goes straight back to work.
  if (run.testMode == 0 || !failure.Ok()) {
    // A failed coupling skips the runs but still gets the clean-up.
    if (failure.Ok() && !runSteps(kRuns, true)) return kernel::kCycleNotRunning;
    if (!runSteps(kCleanUp, false)) return kernel::kCycleNotRunning;
  }
  // The own methods and the working mode follow on every path the cycle allows, failed or not.
  if (!runSteps(kBack, false)) return kernel::kCycleNotRunning;
  // The first failing step's result, or success when every step went through.
  return failure.result;
}

StatusCode RunHomingWithGantryPdo(ServiceContext& context, std::uint32_t nodeNumber,
                                  const HomingRun& run) noexcept {
  if (context.nodes.ByNumber(nodeNumber) == nullptr) return common::kKernelOperationFailed;
  const StatusCode states = CheckGantryDriveStates(context, nodeNumber);
  if (Failed(states)) return states;
  GantryPair pair(context, nodeNumber, run);
  FirstFailure failure(context, pair.node());
  bool stopped = false;
  // stopped latches any cycle stop; it is read after the body so that a stopped cycle skips the
  // coupling and the way back.
  const auto keep = [&](StatusCode result) {
    stopped = stopped || result == kernel::kCycleNotRunning;
    return failure.Keep(result);
  };
  const auto body = [&]() -> bool {  // true: go on to the coupling (step 6)
    // The methods are untouched at this point, so the pair only gets coupled again.
    if (!keep(pair.Uncouple()) || !keep(pair.ControlwordByPdo(ds402::kEnableOperation))) {
      return true;
    }
    // Homing where they stand failed: the own methods go back before the coupling.
    if (!keep(pair.SetHomingMode()) || !keep(pair.ControlwordByPdo(ds402::kStartHoming))) {
      keep(pair.RestoreMethods());
      return true;
    }
    // A failed coupling returns true, so the coupling is tried once more after the body.
    if (!keep(pair.Couple())) return true;
    // Coupled with methods back: in test mode, or when this restore failed, the pair goes straight
    // to work without a second coupling.
    if (!keep(pair.RestoreMethods())) return false;
    if (run.testMode != 0) return false;
    // The search with the gantry PDO: three-entry control PDO, drives enabled, homing mode,
    // smallest speeds and the phase waits. Then the pair is uncoupled and homed where it stands by
    // frames with both gantry bytes 1. The && chain stops at the first failing step.
    const bool ran =
        keep(pair.MapControlPdo()) && keep(pair.ControlFrame(ds402::kEnableOperation, 0, 0)) &&
        keep(pair.Both(object::kModesOfOperation, 0, 1, ds402::kHomingMode)) &&
        keep(pair.WriteSmallestSpeeds()) && keep(WaitGantryHomingDonePdo(pair)) &&
        keep(pair.Uncouple()) && keep(pair.ControlFrame(ds402::kEnableOperation, 1, 1)) &&
        keep(pair.SetHomingMode()) && keep(pair.ControlFrame(ds402::kStartHoming, 1, 1));
    static_cast<void>(ran);
    // After a cycle stop nothing more is sent here, and the caller returns kCycleNotRunning.
    if (stopped) return false;
    // Clean-up after the run, failed or not: controlword-only mapping for later ControlwordByPdo
    // frames, own speeds and methods, then the coupling.
    keep(pair.MapControlwordOnly());
    keep(pair.RestoreSpeeds());
    keep(pair.RestoreMethods());
    return true;
  };
  const bool couple = body();
  if (stopped) return kernel::kCycleNotRunning;
  if (couple) keep(pair.Couple());
  // Runs on every path the cycle allows, also after failures.
  keep(pair.BackToWork());
  if (stopped) return kernel::kCycleNotRunning;
  return failure.result;
}

StatusCode RunGantryHoming(ServiceContext& context, std::uint32_t nodeNumber,
                           const HomingRun& run) noexcept {
  const NodeObject* node = context.nodes.ByNumber(nodeNumber);
  if (node == nullptr) return common::kKernelOperationFailed;
  // GantryHomingCheck::StoreFlags sets the flag only for nodes whose sub 20 read exactly 1.
  return node->gantryPdoHoming != 0 ? RunHomingWithGantryPdo(context, nodeNumber, run)
                                    : RunHoming(context, nodeNumber, run);
}

}  // namespace vantor::canopen
