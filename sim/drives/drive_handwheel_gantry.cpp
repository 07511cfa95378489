// Hand operation of a gantry pair (drive_objects.h, object 0x205D): the
// drives ask for the gateway's frame once per SYNC, so master and slave
// take the same pulses in the same cycle; the slave follows them with the
// settings of its master, coupled beside the bus, and reports where it
// stands against its master.
#include <algorithm>
#include <cmath>

#include "sim/canopen/pdo_engine.h"
#include "sim/drives/drive_model.h"

namespace vantor::sim::drives {

namespace {

constexpr double kLowestDifference = -128.0;
constexpr double kHighestDifference = 127.0;

// The receive PDO that takes the handwheel's counter: its identifier and
// length, or nothing while none is mapped and valid.
struct FramePdo {
  std::uint16_t cobId = 0;
  std::uint8_t length = 0;
};

std::optional<FramePdo> HandwheelFramePdo(const canopen::ObjectDictionary& objects) {
  using canopen::PdoDirection;
  for (int pdo = 1; pdo <= canopen::kPdoCount; ++pdo) {
    const std::uint16_t mapping = canopen::PdoMappingIndex(PdoDirection::kReceive, pdo);
    const auto count = static_cast<std::uint8_t>(objects.Unsigned(mapping, 0));
    unsigned bits = 0;
    bool takesCounter = false;
    for (std::uint8_t sub = 1; sub <= count && sub <= canopen::kMaxMappedObjects; ++sub) {
      const auto entry = static_cast<std::uint32_t>(objects.Unsigned(mapping, sub));
      bits += entry & 0xFFu;
      takesCounter = takesCounter ||
                     entry == canopen::MappingEntry(object::kHandwheel, handwheel::kCounter, 16);
    }
    if (!takesCounter) continue;
    const auto cobId = static_cast<std::uint32_t>(objects.Unsigned(
        canopen::PdoCommunicationIndex(PdoDirection::kReceive, pdo), canopen::object::kPdoCobIdSub));
    if ((cobId & canopen::cob::kInvalidBit) != 0) continue;
    return FramePdo{static_cast<std::uint16_t>(cobId & canopen::cob::kIdentifierMask),
                    static_cast<std::uint8_t>((bits + 7) / 8)};
  }
  return std::nullopt;
}

}  // namespace

void DriveModel::MeetNodes(const std::function<NodeApplication*(canopen::NodeId)>& byNodeId) {
  if (!config_.gantryMaster) return;
  auto* master = dynamic_cast<DriveModel*>(byNodeId(*config_.gantryMaster));
  if (master == nullptr || master == this) return;
  gantryMaster_ = master;
  master->gantrySlaves_.push_back(this);
}

void DriveModel::RequestHandwheelFrame() {
  const canopen::ObjectDictionary& objects = Objects();
  if (objects.Find(object::kHandwheel, handwheel::kFrameAsItComes) == nullptr) return;
  if (objects.Unsigned(object::kHandwheel, handwheel::kFrameAsItComes) != 0) return;
  if (!HandwheelLinked() || objects.Unsigned(object::kHandwheel, handwheel::kActive) != 1) return;
  const std::optional<FramePdo> frame = HandwheelFramePdo(objects);
  if (frame) node_.RequestRemotePdo(frame->cobId, frame->length);
}

bool DriveModel::FollowsHandwheelFrames() const {
  const bool slave = Objects().Unsigned(object::kAxisChain, chain::kState) == 1;
  return !slave || Objects().Unsigned(object::kHandwheel, handwheel::kSlaveFollows) != 0;
}

const canopen::ObjectDictionary& DriveModel::HandSettings() const {
  return gantryMaster_ != nullptr ? gantryMaster_->Objects() : Objects();
}

void DriveModel::PublishHandwheelPair() {
  canopen::ObjectDictionary& objects = Objects();
  if (objects.Find(object::kHandwheel, handwheel::kPairDifference) == nullptr) return;
  objects.SetUnsigned(object::kHandwheel, handwheel::kPairFlagByte, HandwheelFlags());
  double difference = 0.0;
  if (gantryMaster_ != nullptr) {
    difference = static_cast<double>(ReportedPosition()) -
                 static_cast<double>(gantryMaster_->ReportedPosition());
  }
  const auto held =
      static_cast<std::int8_t>(std::clamp(difference, kLowestDifference, kHighestDifference));
  objects.SetUnsigned(object::kHandwheel, handwheel::kPairDifference,
                      static_cast<std::uint8_t>(held));
}

}  // namespace vantor::sim::drives
