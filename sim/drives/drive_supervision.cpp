// How the drive stops on its own terms: the quick stop as its option code
// 0x605A says, and its reaction (0x6007) when the node loses its master:
// a lost life guarding, or an NMT stop, reset communication or reset node.
#include "sim/drives/drive_model.h"

namespace vantor::sim::drives {

namespace {
// Option codes 5 to 8 stay in quick stop active once the axis stands.
constexpr std::int16_t kFirstHoldingQuickStopCode = 5;
// Codes 1 and 5 stop on the profile deceleration, the others on the quick
// stop deceleration.
bool StopsOnProfileDeceleration(std::int16_t code) { return code == 1 || code == 5; }
}  // namespace

std::int16_t DriveModel::QuickStopOptionCode() const {
  return static_cast<std::int16_t>(SignedValue(object::kQuickStopOptionCode, 0));
}

ControlConditions DriveModel::Conditions() const {
  ControlConditions conditions;
  conditions.enableRefused = enableRefused_ || !configurationError_.empty();
  conditions.quickStopHolds = QuickStopOptionCode() >= kFirstHoldingQuickStopCode;
  conditions.enableFromReadyToSwitchOn = config_.behaviour.enableFromReadyToSwitchOn;
  conditions.faultReactionActive = faultReactionRamp_;
  return conditions;
}

double DriveModel::QuickStopDeceleration() const {
  return StopsOnProfileDeceleration(QuickStopOptionCode())
             ? UnsignedValue(object::kProfileDeceleration, 0)
             : UnsignedValue(object::kQuickStopDeceleration, 0);
}

void DriveModel::SettleQuickStop() {
  if (stateMachine_.State() != DriveState::kQuickStopActive) return;
  if (!AxisStands()) return;
  if (QuickStopOptionCode() >= kFirstHoldingQuickStopCode) return;
  stateMachine_.EndQuickStop();
  StopMotion();
}

void DriveModel::OnLifeGuardingLost(SimTime now) {
  now_ = std::max(now_, now);
  // The node has sent the life guarding emergency already.
  ReactToLostMaster(std::nullopt);
}

void DriveModel::OnMasterConnectionEnded(canopen::NmtCommand command, SimTime now) {
  now_ = std::max(now_, now);
  // Only a drive whose power stage drives has a connection to abort.
  const DriveState state = stateMachine_.State();
  if (state == DriveState::kOperationEnabled || state == DriveState::kQuickStopActive) {
    ReactToLostMaster(emergency::kConnectionEnded);
  }
  resetNodeArrived_ = command == canopen::NmtCommand::kResetNode;
}

void DriveModel::ReactToLostMaster(std::optional<std::uint16_t> faultEmergency) {
  const auto option = static_cast<std::int16_t>(SignedValue(object::kAbortConnectionOption, 0));
  switch (option) {
    case abort_connection::kFault:
      if (faultEmergency) {
        EnterFault(*faultEmergency);
      } else {
        stateMachine_.EnterFault();
        StartFaultReaction();
      }
      break;
    case abort_connection::kDisableVoltage:
      stateMachine_.DisableVoltage();
      StopMotion();
      break;
    case abort_connection::kQuickStop: {
      const bool wasEnabled = stateMachine_.State() == DriveState::kOperationEnabled;
      stateMachine_.QuickStop();
      // A stop under way goes on as it is.
      if (wasEnabled) {
        RampFromTheAxis();
      } else if (!StopRampRunning()) {
        StopMotion();
      }
      SettleQuickStop();
      break;
    }
    default:
      return;
  }
  UpdateSyncWatch();
  Schedule();
  Publish();
}

}  // namespace vantor::sim::drives
