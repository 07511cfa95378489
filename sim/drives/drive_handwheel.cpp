// Hand operation of the drive: the handwheel gateway's transmit PDO lands
// in 0x205D sub 12 (buttons) and sub 13 (pulse counter) of every linked
// drive; the selected drive moves by the pulses counted, within its travel
// limits 0x607D, at the handwheel's own velocity and acceleration limits,
// and the latch key stores where the drive stands (drive_objects.h).
#include "sim/drives/drive_model.h"

#include <algorithm>

namespace vantor::sim::drives {

void DriveModel::HookHandwheel() {
  canopen::ObjectDictionary& objects = Objects();
  if (objects.Find(object::kHandwheel, handwheel::kLinked) == nullptr) return;
  // Linking, unlinking and switching hand operation start without latched
  // positions.
  for (const std::uint8_t sub : {handwheel::kLinked, handwheel::kActive}) {
    objects.OnWritten(object::kHandwheel, sub,
                      [this](const canopen::ObjectEntry&, canopen::WriteOrigin) {
                        handwheelLatched_ = false;
                        Publish();
                      });
  }
}

bool DriveModel::HandwheelLinked() const {
  return Objects().Unsigned(object::kHandwheel, handwheel::kLinked) == 1;
}

bool DriveModel::HandwheelSelected() const {
  const canopen::ObjectDictionary& settings = HandSettings();
  const auto selector = static_cast<std::uint8_t>(
      settings.Unsigned(object::kHandwheel, handwheel::kSelector) & handwheel::kSelectorMask);
  const auto buttons = static_cast<std::uint8_t>(
      Objects().Unsigned(object::kHandwheel, handwheel::kButtons) & handwheel::kSelectorMask);
  if (selector == 0) return false;
  // Mode 0: one button per axis; any other: the buttons together are a code.
  if (settings.Unsigned(object::kHandwheel, handwheel::kSelectionMode) == 0) {
    return (buttons & selector) != 0;
  }
  return buttons == selector;
}

bool DriveModel::HandwheelDriving() const {
  return HandwheelLinked() && Objects().Unsigned(object::kHandwheel, handwheel::kActive) == 1 &&
         stateMachine_.State() == DriveState::kOperationEnabled &&
         Mode() == OperationMode::kProfilePosition &&
         (controlword_ & controlword::kNewSetPoint) != 0;
}

std::uint8_t DriveModel::HandwheelFlags() const {
  if (!HandwheelLinked()) return 0;
  const auto buttons = Objects().Unsigned(object::kHandwheel, handwheel::kButtons);
  std::uint8_t flags = 0;
  if (HandwheelDriving() && HandwheelSelected()) flags |= handwheel::kFlagSelected;
  if (handwheelLatched_) flags |= handwheel::kFlagLatched;
  if ((buttons & handwheel::kKeyF1) != 0) flags |= handwheel::kFlagF1;
  if ((buttons & handwheel::kKeyF2) != 0) flags |= handwheel::kFlagF2;
  return flags;
}

RampLimits DriveModel::ProfileLimits() const {
  RampLimits limits{UnsignedValue(object::kProfileVelocity, 0),
                    UnsignedValue(object::kProfileAcceleration, 0),
                    UnsignedValue(object::kProfileDeceleration, 0)};
  if (HandwheelDriving()) {
    const canopen::ObjectDictionary& settings = HandSettings();
    const auto velocity =
        static_cast<double>(settings.Unsigned(object::kHandwheel, handwheel::kVelocityLimit));
    const auto acceleration =
        static_cast<double>(settings.Unsigned(object::kHandwheel, handwheel::kAccelerationLimit));
    if (velocity > 0.0) limits.velocity = velocity;
    if (acceleration > 0.0) limits.acceleration = limits.deceleration = acceleration;
  }
  return limits;
}

void DriveModel::OnHandwheelFrame() {
  const auto buttons =
      static_cast<std::uint16_t>(Objects().Unsigned(object::kHandwheel, handwheel::kButtons));
  const bool latchPressed = (buttons & ~handwheelButtons_ & handwheel::kKeyLatch) != 0;
  handwheelButtons_ = buttons;
  if (latchPressed && HandwheelLinked()) {
    Objects().SetUnsigned(object::kHandwheel, handwheel::kLatchedPosition,
                          static_cast<std::uint32_t>(ReportedPosition()));
    handwheelLatched_ = true;
  }
  const auto counter =
      static_cast<std::uint16_t>(Objects().Unsigned(object::kHandwheel, handwheel::kCounter));
  // The first frame only tells where the counter stands.
  const std::uint16_t previous = handwheelCounter_.value_or(counter);
  handwheelCounter_ = counter;
  const auto pulses = static_cast<std::int16_t>(static_cast<std::uint16_t>(counter - previous));
  if (pulses == 0 || !FollowsHandwheelFrames() || !HandwheelDriving() || !HandwheelSelected()) {
    return;
  }
  const double increments = std::max<double>(
      1.0, static_cast<double>(
               HandSettings().Unsigned(object::kHandwheel, handwheel::kIncrementsPerPulse)));
  const double lower = static_cast<double>(SignedValue(object::kSoftwarePositionLimit, 1)) + zero_;
  const double upper = static_cast<double>(SignedValue(object::kSoftwarePositionLimit, 2)) + zero_;
  const double from = profileTarget_.value_or(axis_.position);
  profileTarget_ =
      std::clamp(from + pulses * increments, std::min(lower, upper), std::max(lower, upper));
  Schedule();
}

}  // namespace vantor::sim::drives
