/*
 * Sets up the stop-on-input process data on the bus in steps run in order by
 * ConfigureStopOnInputPdos. In modes 2 and 3, the input drive's transmit PDO 3 is mapped to send
 * its input byte on the parameters' COB-ID. Every stopping drive's receive PDO 4 then takes that
 * COB-ID into the stop-on-input object's input byte. Every interpolated drive's feedback transmit
 * PDO 1 is rewritten with or without that byte as a fourth entry. Finally, MapInputTpdo205C
 * handles the nodes with axes. The machine and the node mask are read under the host lock and the
 * bus writes run outside it. The first failing step's status is returned and the later steps are
 * skipped.
 */
#include "kernel/stop_on_input/stop_on_input_pdos.h"

#include <array>
#include <optional>

#include "kernel/canopen/canopen_constants.h"
#include "kernel/canopen/kernel_status.h"
#include "kernel/canopen/node_services.h"
#include "kernel/canopen/pdo_setup.h"
#include "kernel/canopen/request_record.h"
#include "kernel/drives/pdo_layout.h"
#include "kernel/stop_on_input/stop_on_input_drives.h"

namespace vantor::canopen {

namespace {

using common::StatusCode;
namespace pdo = pdo_mapping_request;

// PDO numbers the mode uses: the input drive's transmit PDO 3, the stopping drives' receive PDO 4
// and the interpolated drives' feedback transmit PDO 1.
constexpr std::uint16_t kSourceTpdo = 3;
constexpr std::uint16_t kStopInputRpdo = 4;
constexpr std::uint16_t kFeedbackTpdo = 1;
// Transmission type given to receive PDO 4 while the mode is on; switching off writes kSwitchedOff
// instead.
constexpr std::uint8_t kOnReceiptType = 0xFF;
constexpr std::uint16_t kSendInhibitTime = 10;
// Inhibit time left in the source layout when switching off; switching on replaces it with
// kSendInhibitTime.
constexpr std::uint16_t kSwitchedOffInhibitTime = 65000;

bool Failed(StatusCode result) { return result != common::kKernelSuccess; }

// Nothing when the kernel data lock is not to be had.
std::optional<NodeMask> NodesWithAxes(ServiceContext& context) {
  // The lock lives only for this read, so the mask is a snapshot taken before the bus writes that
  // use it.
  HostLock lock(context.host);
  if (!lock.held()) return std::nullopt;
  return context.nodes.NodesWithAxes();
}

// Modes 2 and 3: the input drive sends its input byte (its own drive the
// stop-on-input object's, a slave drive its digital inputs). An own drive
// that is the only interpolated axis has nobody to send to.
[[nodiscard]] StatusCode MapInputSourceTpdo(ServiceContext& context, const StopOnInputParameters& p,
                                            const StopOnInputMachine& machine, bool on) {
  // A negative input axis, or one at or past the interpolated count, fails before any lock is
  // taken or any write is made.
  if (p.inputAxis < 0 || static_cast<std::uint32_t>(p.inputAxis) >= machine.interpolatedCount) {
    return common::kKernelOperationFailed;
  }
  const bool ownDrive = p.inputSlave == kOwnDrivePass;
  // Its own drive is the input and, in either mode, StoppingDrivesOfInput then leaves no stopping
  // drive (one axis minus the input axis is none), so nothing is mapped.
  if (ownDrive && machine.interpolatedCount == 1) return common::kKernelSuccess;
  // Off layout: transmission switched off and no entries. Switching on turns it into every-sync,
  // inhibit 10 and one 8-bit entry.
  PdoSetup layout{true, kSourceTpdo, transmission_type::kSwitchedOff, kSwitchedOffInhibitTime,
                  0,    {}};
  if (on) {
    layout.transmissionType = transmission_type::kEverySync;
    layout.inhibitTime = kSendInhibitTime;
    layout.entryCount = 1;
    // An own drive forwards the stop-on-input object's input byte (subindex 8). A slave drive
    // forwards its digital inputs, subindex 0.
    layout.entries[0] = ownDrive
                            ? pdo::MappingEntry(object::kStopOnInput, stop_on_input::kInputByte, 8)
                            : pdo::MappingEntry(object::kDigitalInputs, 0, 8);
  }
  // Declared before SwitchToAxis and kept until the function returns, so its lifetime spans both
  // the switch and the PDO configuration.
  const AddressingKeeper keeper(context);
  // One bit for the input axis, e.g. input axis 2 gives 0b100.
  const NodeMask source = NodeMask{1} << p.inputAxis;
  if (!ownDrive) {
    // The data lock is held only around the switch and is released before the bus writes. Without
    // the lock, the result is kCycleNotRunning.
    HostLock lock(context.host);
    if (!lock.held()) return kernel::kCycleNotRunning;
    // A missing node table entry skips the switch, and the configuration still runs.
    if (NodeObject* node = context.nodes.nodes[static_cast<std::size_t>(p.inputAxis)]) {
      SwitchToAxis(*node, p.inputSlave);
    }
  }
  return ConfigurePdoOnNodes(
      context, source, layout, [&](const NodeObject&) { return p.sourceCobId; }, false);
}

}  // namespace

// Mode 1: every interpolated axis stops. Mode 2: every axis except the input axis, and only when
// the input is an own drive, so a slave input leaves its axis's own drive stopping. Mode 3: every
// axis outside the mask, e.g. three axes with mask 0x2 give 0b111 & ~0b010 = 0b101. Any other mode
// gives no drives.
NodeMask StoppingDrivesOfInput(const StopOnInputParameters& p,
                               const StopOnInputMachine& machine) noexcept {
  const NodeMask all = machine.AxesInPass(kOwnDrivePass);
  switch (p.Mode()) {
    case StopOnInputMode::InputModule:
      return all;
    case StopOnInputMode::OneDrive:
      if (p.inputSlave == kOwnDrivePass && p.inputAxis >= 0) {
        return all & ~(NodeMask{1} << p.inputAxis);
      }
      return all;
    case StopOnInputMode::AxisMask:
      return all & ~static_cast<NodeMask>(p.axisMask);
    default:
      return 0;
  }
}

StatusCode ConfigureStopOnInputPdos(ServiceContext& context, const StopOnInputParameters& p,
                                    bool on) noexcept {
  // Without the lock nothing is written and the cycle is reported as not running.
  const std::optional<StopOnInputMachine> read = ReadStopOnInputMachine(context);
  if (!read) return kernel::kCycleNotRunning;
  const StopOnInputMachine& machine = *read;
  const NodeMask interpolated = machine.AxesInPass(kOwnDrivePass);
  // Only modes 2 and 3 have a drive as the input source.
  if (p.Mode() == StopOnInputMode::OneDrive || p.Mode() == StopOnInputMode::AxisMask) {
    if (const StatusCode r = MapInputSourceTpdo(context, p, machine, on); Failed(r)) return r;
  }
  // Switching off leaves the stopping drives' receive PDO switched off with no entries.
  PdoSetup receive{false, kStopInputRpdo, transmission_type::kSwitchedOff, 0, 0, {}};
  if (on) {
    receive.transmissionType = kOnReceiptType;
    receive.entryCount = 1;
    receive.entries[0] = pdo::MappingEntry(object::kStopOnInput, stop_on_input::kInputByte, 8);
  }
  if (const StatusCode r = ConfigurePdoOnNodes(
          context, StoppingDrivesOfInput(p, machine), receive,
          [&](const NodeObject&) { return p.sourceCobId; }, false);
      Failed(r)) {
    return r;
  }
  // Four entries are listed but only three are counted while off, so the input byte is carried
  // only when the mode is on.
  PdoSetup feedback{true,
                    kFeedbackTpdo,
                    transmission_type::kEverySync,
                    kSendInhibitTime,
                    3,
                    {pdo::MappingEntry(object::kPositionActual, 0, 32),
                     pdo::MappingEntry(object::kStatusword, 0, 16),
                     pdo::MappingEntry(object::kDigitalInputs, 0, 8),
                     pdo::MappingEntry(object::kStopOnInput, stop_on_input::kInputByte, 8)}};
  if (on) feedback.entryCount = 4;
  if (const StatusCode r = ConfigurePdoOnNodes(
          context, interpolated, feedback,
          [](const NodeObject& node) { return node.feedbackTpdoCobId; }, true);
      Failed(r)) {
    return r;
  }
  // The slave drives report their input byte too, on their own transmit
  // PDO 1 beside the chain's state.
  const std::optional<NodeMask> withAxes = NodesWithAxes(context);
  if (!withAxes) return kernel::kCycleNotRunning;
  // Only interpolated nodes that also carry axes get the mapping.
  return MapInputTpdo205C(context, on, interpolated & *withAxes);
}

}  // namespace vantor::canopen
