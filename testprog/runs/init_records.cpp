/*
 * Fills the library's CAN and CNC initialisation records from the dialog's choice. CanInitHolder
 * copies the name and the resolved program paths into its own strings and points its record at
 * them and at its hardware block. CncInitHolder sizes its coordinate and axis lists and points its
 * record at them. Each record is therefore only valid while its holder lives and stays in place.
 */
#include "testprog/runs/init_records.h"

#include <cstring>

namespace vantor::testprog {
namespace {

// The hardware record's values the dialog does not offer.
constexpr std::uint32_t kMeasureLatencyTime = 1;
constexpr std::int16_t kLookAheadDesiredPositions = 20;
constexpr std::uint32_t kInterruptCycle = 3000;
constexpr std::uint32_t kGlobalSyncPeriod = 300000;
constexpr std::uint32_t kSyncMaxWaitTime = 1000;
// What the library itself takes for the two fields a short record lacks;
// the timer resolutions stay off.
constexpr std::uint32_t kRealTimeThreadWaitTime = 1500;
constexpr std::uint32_t kPopupMenuActive = 1;

// Coordinates 1 to 3 are linear path coordinates.
constexpr int kLinearPathCoordinates = 3;
constexpr double kSoftwareLimit = 2000000.0;

// Stores the low byte first: 0x1234 becomes 0x34 followed by 0x12.
void StoreShort(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Byte 3 is never written and keeps the zero from the record's value-initialisation.
void FillFixedValues(LinkoraCncInitRecord& record) {
  std::uint8_t* fixed = record.FixedValues;
  StoreShort(fixed + 0, 8275);
  fixed[2] = 0;
  StoreShort(fixed + 4, 2431);
  StoreShort(fixed + 6, 39);
  StoreShort(fixed + 8, 0x4000);
  fixed[10] = 11;
  fixed[11] = 8;
  fixed[12] = 8;
  fixed[13] = 8;
}

}  // namespace

// Returns program unchanged when it is empty, already contains a '/', or no folder is given;
// otherwise "Motrix" with folder "bin" becomes "bin/Motrix".
std::string ResolveProgramPath(const std::string& program, const std::string& programFolder) {
  if (program.empty() || program.find('/') != std::string::npos || programFolder.empty()) {
    return program;
  }
  return programFolder + "/" + program;
}

// The strings are built in the initialiser list, before the body takes their data(), and never
// change afterwards; the deleted copy also removes the implicit move, so the record's pointers
// stay valid.
CanInitHolder::CanInitHolder(const InitialiseChoice& choice, const std::string& programFolder)
    : deviceName_(choice.driverName),
      kernelPath_(ResolveProgramPath(choice.kernelProgram, programFolder)),
      watchPath_(ResolveProgramPath(choice.watchProgram, programFolder)) {
  hardware_.CanInterface = choice.interfaceType;
  hardware_.KernelModus = choice.channel;
  hardware_.BaudRateForCan = choice.bitRate;
  hardware_.MeasureLatenzTime = kMeasureLatencyTime;
  hardware_.LookAheadDesPosiMaxNo = kLookAheadDesiredPositions;
  hardware_.InterruptCycle = kInterruptCycle;
  hardware_.TimeForGlobalSynPeriod = kGlobalSyncPeriod;
  hardware_.SynMaxWaitTime = kSyncMaxWaitTime;
  record_.DeclareMode = 0;
  // The dialog's flag becomes 1 or 0 in the record.
  record_.KernelShared = choice.kernelShared ? 1 : 0;
  record_.HardwareParameters = &hardware_;
  record_.DeviceName = deviceName_.data();
  record_.KernelPath = kernelPath_.data();
  record_.WatchPath = watchPath_.data();
  record_.WindowsTimerRes = 0;
  record_.PathWindowsTimerRes = 0;
  record_.RealTimeThreadIntWaitTime = kRealTimeThreadWaitTime;
  record_.PopupMenuActive = kPopupMenuActive;
}

// The shared-kernel flag is set even when a count is zero; the record then keeps only that flag,
// with no lists attached.
CncInitHolder::CncInitHolder(const InitialiseChoice& choice) {
  record_.CncKernelShared = 1;
  if (choice.coordinates == 0 || choice.axes == 0 || choice.interpolatedAxes == 0) return;
  record_.Coor32BitFormat = 1;
  record_.CoorNo = choice.coordinates;
  record_.InterAxisNo = choice.interpolatedAxes;
  record_.AxisNo = choice.axes;
  record_.LinearTeachInVel = 20000;
  record_.RotationTeachInVel = 40000;
  record_.LinearFastVel = 50000;
  record_.RotationFastVel = 100000;
  record_.LinearProcessVel = 20000;
  record_.RotationProcessVel = 40000;
  record_.CircleVelFac = 1.0;
  record_.RadiusRoundingError = 10.0;
  record_.AngleRoundingError = 0.000001;
  record_.RadiusError = 100.0;
  record_.PathVelFac = 1.0;
  record_.CarryAxisVelFac = 0;
  record_.PathError = 100.0;
  record_.MaxOverride = 1.4;
  record_.AngleToRadianFac = 0.00000484813681109536;
  record_.NoMoveVel = 10.0;
  record_.MoveEndMaxWaitTime = 3000000.0;
  record_.MaxTimeForCalAverageVel = 0.05;
  record_.CalFollowError = 0;
  record_.FollowErrorSafetyFac = 2.0;
  record_.SafetyDistance = 500.0;
  record_.AmplifyMaxNoBufferedDesCoor = 16;
  record_.MaxNoBufferedPathVec = 20;
  record_.CanMsgMaxWaitTime = 0.02;
  record_.ResetNodeDelayTime = 0.1;
  record_.SynNodeNo = 1;
  record_.CartesianCoor = 1;
  record_.AxisCorrectionEnable = 0;
  FillFixedValues(record_);

  // Example: 5 coordinates make indices 0 to 2 linear path coordinates and leave 3 and 4 as
  // neither; every software limit is off but preset to plus and minus 2000000.
  coordinates_.resize(choice.coordinates);
  for (std::size_t i = 0; i < coordinates_.size(); ++i) {
    const bool linear = static_cast<int>(i) < kLinearPathCoordinates;
    coordinates_[i].LinearCoor = linear ? 1 : 0;
    coordinates_[i].PathCoor = linear ? 1 : 0;
    coordinates_[i].SweEnable = 0;
    coordinates_[i].PosSwe = kSoftwareLimit;
    coordinates_[i].NegSwe = -kSoftwareLimit;
  }
  axes_.resize(choice.axes);
  // Axis i gets CAN node i+1, so the nodes run from 1 up to the axis count.
  for (std::size_t i = 0; i < axes_.size(); ++i) {
    axes_[i].CanNodeNo = static_cast<std::uint32_t>(i + 1);
  }
  // The lists are taken only after their final resize; resizing them later would leave these
  // pointers dangling.
  record_.CoordinateList = coordinates_.data();
  record_.AxisList = axes_.data();
  record_.HandlingAxisList = nullptr;
}

}  // namespace vantor::testprog
