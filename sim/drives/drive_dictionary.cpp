/*
 * Builds the CANopen object dictionary of one simulated drive from its DriveConfig.
 * AddDriveObjects calls the helper groups in a fixed order: profile objects, interpolation
 * objects, option objects, maker objects, stop-reaction objects, the value-range checks, and the
 * current-firmware records for any variant but kCompact. Each entry is added with its index,
 * subindex, data type, access, mappability and power-on value. Records get their highest subindex
 * as a constant at sub 0. Values from the configuration (start position, servo windows, position
 * factor, maximum acceleration, quick stop option code, the variant and the gantry and homed-state
 * switches) become power-on values or decide which entries exist. Write checks registered with
 * OnWriteCheck answer each written value with an SDO abort code, kNone to accept it.
 */
#include "sim/drives/drive_dictionary.h"

#include <cstdint>

#include "sim/drives/drive_objects.h"

namespace vantor::sim::drives {

namespace {

using canopen::Access;
using canopen::DataType;
using canopen::ObjectDictionary;
using canopen::ObjectEntry;

// Named flags so that each Add call says whether its entry may be mapped into a PDO.
constexpr bool kMappable = true;
constexpr bool kNotMappable = false;

// Defaults of a freshly delivered drive, in increments and increments per
// second (squared).
constexpr std::uint32_t kDefaultMaxVelocity = 500000;
// Quick stop ramp of a fresh drive, equal to the default of DriveConfig::maxAcceleration.
constexpr std::uint32_t kDefaultQuickStopDeceleration = 5000000;
constexpr std::uint32_t kDefaultProfileVelocity = 100000;
// Serves as the power-on value of both the profile acceleration and the profile deceleration.
constexpr std::uint32_t kDefaultProfileAcceleration = 1000000;
constexpr std::uint32_t kDefaultSwitchSearchSpeed = 20000;
constexpr std::uint32_t kDefaultZeroSearchSpeed = 5000;
constexpr std::uint32_t kDefaultHomingAcceleration = 500000;
// A fault stops the axis on the quick stop ramp before the power stage
// switches off.
constexpr std::int16_t kDefaultFaultReactionOptionCode = 2;
// With the exponent below the period is 1000 × 10^-6 s = 1 ms.
constexpr std::uint16_t kDefaultInterpolationPeriodUnits = 1000;  // with 10^-6: 1 ms
// Stored in an Integer8 entry, so the byte 0xFA reads as 250 − 256 = −6.
constexpr std::uint8_t kMicrosecondsExponent = 0xFA;              // -6
constexpr std::uint32_t kInterpolationBufferCapacity = 64;
// DS402 sets bit n−1 for mode n: pp (1) bit 0, pv (3) bit 2, hm (6) bit 5, ip (7) bit 7, so 0x01 +
// 0x04 + 0x20 + 0x80 = 0xA5. Bit 16 lies in the maker-specific range.
constexpr std::uint32_t kSupportedModesBits =
    0x000000A5 | 0x00010000;  // pp, pv, hm, ip; leave mode
// Power-on value of the homing method object, used until the master writes another method.
constexpr std::int8_t kDefaultHomingMethod = 17;
// A move has reached its target once the axis stood this close to it for
// this long.
constexpr std::uint32_t kDefaultPositionWindow = 10;
// In milliseconds, to match the ms unit of the position window time entry.
constexpr std::uint16_t kDefaultPositionWindowTimeMs = 10;

// Sub 0 of a record holds its highest subindex as a constant. Subs below it are not added by this
// call, and some records here leave gaps.
void AddRecordCount(ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t highest) {
  dictionary.Add({index, 0, DataType::kUnsigned8, Access::kConst, kNotMappable, highest});
}

// Entries without an explicit value start at 0.
void AddValue(ObjectDictionary& dictionary, std::uint16_t index, std::uint8_t sub, DataType type,
              Access access, bool mappable, std::uint64_t value = 0) {
  dictionary.Add({index, sub, type, access, mappable, value});
}

// Carries a negative value as its two's-complement bit pattern, e.g. −1 becomes
// 0xFFFFFFFFFFFFFFFF.
std::uint64_t Signed(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// DS402 profile objects. The entries that depend on the configuration are the position demand and
// actual, the following-error window and timeout, the position factor and the maximum
// acceleration.
void AddProfileObjects(ObjectDictionary& dictionary, const DriveConfig& config) {
  using namespace object;
  AddValue(dictionary, kControlword, 0, DataType::kUnsigned16, Access::kReadWrite, kMappable);
  // At power-on the drive stands in switch on disabled with the remote bit set.
  AddValue(dictionary, kStatusword, 0, DataType::kUnsigned16, Access::kReadOnly, kMappable,
           statusword::kSwitchOnDisabled | statusword::kRemote);
  AddValue(dictionary, kModesOfOperation, 0, DataType::kInteger8, Access::kReadWrite, kMappable);
  AddValue(dictionary, kModesOfOperationDisplay, 0, DataType::kInteger8, Access::kReadOnly,
           kMappable);
  // Demand and actual both start at startPosition, so the following error is 0 at power-on.
  AddValue(dictionary, kPositionDemand, 0, DataType::kInteger32, Access::kReadOnly, kMappable,
           Signed(config.startPosition));
  AddValue(dictionary, kPositionActual, 0, DataType::kInteger32, Access::kReadOnly, kMappable,
           Signed(config.startPosition));
  // Following-error limits come from the servo parameters rather than fixed defaults.
  AddValue(dictionary, kFollowingErrorWindow, 0, DataType::kUnsigned32, Access::kReadWrite,
           kNotMappable, config.servo.followingErrorWindow);
  AddValue(dictionary, kFollowingErrorTimeOut, 0, DataType::kUnsigned16, Access::kReadWrite,
           kNotMappable, config.servo.followingErrorTimeOutMs);
  AddValue(dictionary, kFollowingErrorActual, 0, DataType::kInteger32, Access::kReadOnly,
           kMappable);
  AddValue(dictionary, kPositionWindow, 0, DataType::kUnsigned32, Access::kReadWrite, kNotMappable,
           kDefaultPositionWindow);
  AddValue(dictionary, kPositionWindowTime, 0, DataType::kUnsigned16, Access::kReadWrite,
           kNotMappable, kDefaultPositionWindowTimeMs);

  AddValue(dictionary, kVelocityActual, 0, DataType::kInteger32, Access::kReadOnly, kMappable);
  AddValue(dictionary, kTargetPosition, 0, DataType::kInteger32, Access::kReadWrite, kMappable);
  AddValue(dictionary, kHomeOffset, 0, DataType::kInteger32, Access::kReadWrite, kMappable);
  // The default software limits are ±1073741823 (2^30 − 1). Writes to them are checked in
  // AddValueRangeChecks.
  AddRecordCount(dictionary, kSoftwarePositionLimit, 2);
  AddValue(dictionary, kSoftwarePositionLimit, 1, DataType::kInteger32, Access::kReadWrite,
           kNotMappable, Signed(-1073741823));
  AddValue(dictionary, kSoftwarePositionLimit, 2, DataType::kInteger32, Access::kReadWrite,
           kNotMappable, 1073741823);
  AddValue(dictionary, kPolarity, 0, DataType::kUnsigned8, Access::kReadWrite, kNotMappable);
  AddValue(dictionary, kMaxProfileVelocity, 0, DataType::kUnsigned32, Access::kReadWrite,
           kNotMappable, kDefaultMaxVelocity);
  AddValue(dictionary, kProfileVelocity, 0, DataType::kUnsigned32, Access::kReadWrite, kMappable,
           kDefaultProfileVelocity);
  AddValue(dictionary, kEndVelocity, 0, DataType::kUnsigned32, Access::kReadWrite, kMappable);
  AddValue(dictionary, kProfileAcceleration, 0, DataType::kUnsigned32, Access::kReadWrite,
           kMappable, kDefaultProfileAcceleration);
  // Deceleration starts equal to the acceleration, so a default move ramps symmetrically.
  AddValue(dictionary, kProfileDeceleration, 0, DataType::kUnsigned32, Access::kReadWrite,
           kMappable, kDefaultProfileAcceleration);
  AddValue(dictionary, kQuickStopDeceleration, 0, DataType::kUnsigned32, Access::kReadWrite,
           kNotMappable, kDefaultQuickStopDeceleration);
  AddValue(dictionary, kVelocityScaling, 0, DataType::kUnsigned8, Access::kReadWrite, kNotMappable);
  // Numerator and divisor come from the configuration, since the drive keeps them across a reset
  // node.
  AddRecordCount(dictionary, kPositionFactor, 2);
  AddValue(dictionary, kPositionFactor, 1, DataType::kUnsigned32, Access::kReadWrite, kNotMappable,
           config.positionFactorNumerator);
  AddValue(dictionary, kPositionFactor, 2, DataType::kUnsigned32, Access::kReadWrite, kNotMappable,
           config.positionFactorDivisor);
  AddValue(dictionary, kHomingMethod, 0, DataType::kInteger8, Access::kReadWrite, kNotMappable,
           kDefaultHomingMethod);
  AddRecordCount(dictionary, kHomingSpeeds, 2);
  AddValue(dictionary, kHomingSpeeds, 1, DataType::kUnsigned32, Access::kReadWrite, kNotMappable,
           kDefaultSwitchSearchSpeed);
  AddValue(dictionary, kHomingSpeeds, 2, DataType::kUnsigned32, Access::kReadWrite, kNotMappable,
           kDefaultZeroSearchSpeed);
  AddValue(dictionary, kHomingAcceleration, 0, DataType::kUnsigned32, Access::kReadWrite,
           kNotMappable, kDefaultHomingAcceleration);
  AddValue(dictionary, kMaxAcceleration, 0, DataType::kUnsigned32, Access::kReadWrite, kNotMappable,
           config.maxAcceleration);
  AddValue(dictionary, kDigitalInputs, 0, DataType::kUnsigned8, Access::kReadOnly, kMappable);
  AddValue(dictionary, kDigitalOutputs, 0, DataType::kUnsigned8, Access::kReadWrite, kMappable);
  AddValue(dictionary, kTargetVelocity, 0, DataType::kInteger32, Access::kReadWrite, kMappable);
  // Constant, so no write can change the advertised modes.
  AddValue(dictionary, kSupportedModes, 0, DataType::kUnsigned32, Access::kConst, kNotMappable,
           kSupportedModesBits);
}

// Interpolated-position objects. They are the same for every variant and configuration.
void AddInterpolationObjects(ObjectDictionary& dictionary) {
  using namespace object;
  AddValue(dictionary, kInterpolationSubMode, 0, DataType::kInteger16, Access::kReadWrite,
           kNotMappable);
  // Three data subs: one 32-bit value, then two 16-bit values.
  AddRecordCount(dictionary, kInterpolationData, 3);
  AddValue(dictionary, kInterpolationData, 1, DataType::kInteger32, Access::kReadWrite, kMappable);
  AddValue(dictionary, kInterpolationData, 2, DataType::kInteger16, Access::kReadWrite, kMappable);
  AddValue(dictionary, kInterpolationData, 3, DataType::kInteger16, Access::kReadWrite, kMappable);
  AddRecordCount(dictionary, kInterpolationPeriod, 2);
  // 16 bits here, where plain DS402 has 8: the kernel writes microseconds.
  AddValue(dictionary, kInterpolationPeriod, 1, DataType::kUnsigned16, Access::kReadWrite,
           kNotMappable, kDefaultInterpolationPeriodUnits);
  AddValue(dictionary, kInterpolationPeriod, 2, DataType::kInteger8, Access::kReadWrite,
           kNotMappable, kMicrosecondsExponent);
  // Sub 1 reports a capacity of 64 and sub 5 a fixed 8, both read-only. Sub 2 starts at 4. Sub 6
  // is write-only, so it can be written but not read back.
  AddRecordCount(dictionary, kInterpolationBuffer, 6);
  AddValue(dictionary, kInterpolationBuffer, 1, DataType::kUnsigned32, Access::kReadOnly,
           kNotMappable, kInterpolationBufferCapacity);
  // 8 bits here: the kernel writes the buffered depth as one byte.
  AddValue(dictionary, kInterpolationBuffer, 2, DataType::kUnsigned8, Access::kReadWrite,
           kNotMappable, 4);
  AddValue(dictionary, kInterpolationBuffer, 3, DataType::kUnsigned8, Access::kReadWrite,
           kNotMappable);
  AddValue(dictionary, kInterpolationBuffer, 4, DataType::kUnsigned16, Access::kReadWrite,
           kNotMappable);
  AddValue(dictionary, kInterpolationBuffer, 5, DataType::kUnsigned8, Access::kReadOnly,
           kNotMappable, 8);
  AddValue(dictionary, kInterpolationBuffer, 6, DataType::kUnsigned8, Access::kWriteOnly,
           kNotMappable);
}

// Option records whose shape depends on the variant. kCompact gets fewer subs and no gantry
// entries.
void AddOptionObjects(ObjectDictionary& dictionary, const DriveConfig& config) {
  using namespace object;
  const bool compact = config.variant == DriveVariant::kCompact;
  // The count says 6, but only subs 4, 5 and, on non-compact drives, 6 exist.
  AddRecordCount(dictionary, kPositionOption, 6);
  AddValue(dictionary, kPositionOption, 4, DataType::kUnsigned8, Access::kReadWrite, kNotMappable);
  AddValue(dictionary, kPositionOption, 5, DataType::kUnsigned16, Access::kReadWrite, kNotMappable,
           100);
  // The older firmware keeps the option byte at sub 4 only.
  if (!compact) {
    AddValue(dictionary, kPositionOption, 6, DataType::kUnsigned8, Access::kReadWrite,
             kNotMappable);
  }
  // The highest sub drops from 21 to 18 on kCompact, where the gantry entries below are left out.
  AddRecordCount(dictionary, kDriveOptions, compact ? 18 : 21);
  AddValue(dictionary, kDriveOptions, option::kDriveOption, DataType::kUnsigned8,
           Access::kReadWrite, kNotMappable);
  // Reads 1 on the dual power stage and 0 on every other variant. It is read-only, so the master
  // cannot change it.
  AddValue(dictionary, kDriveOptions, option::kPowerStageVariant, DataType::kUnsigned8,
           Access::kReadOnly, kNotMappable, config.variant == DriveVariant::kDual ? 1 : 0);
  AddValue(dictionary, kDriveOptions, option::kHomeSwitchDistance, DataType::kInteger32,
           Access::kReadWrite, kNotMappable);
  AddValue(dictionary, kDriveOptions, option::kInputPortMode, DataType::kUnsigned8,
           Access::kReadWrite, kNotMappable, 1);
  if (!compact) {
    AddValue(dictionary, kDriveOptions, option::kGantryPdoHoming, DataType::kUnsigned8,
             Access::kReadOnly, kNotMappable, config.gantryPdoHoming ? 1 : 0);
    AddValue(dictionary, kDriveOptions, option::kGantryStartUp, DataType::kUnsigned8,
             Access::kReadOnly, kNotMappable, 1);
  }
}

// Maker-specific objects that every variant has. Only the gantry phase report and the homed-state
// sub depend on the configuration.
void AddMakerObjects(ObjectDictionary& dictionary, const DriveConfig& config) {
  using namespace object;
  AddValue(dictionary, kMaxVelocity, 0, DataType::kUnsigned32, Access::kReadWrite, kNotMappable,
           kDefaultMaxVelocity);
  AddValue(dictionary, kDirection, 0, DataType::kUnsigned8, Access::kReadWrite, kNotMappable);
  // Every sub from chain::kState to chain::kError inclusive becomes a read-write byte starting at
  // 0, so changing those constants changes how many entries exist.
  AddRecordCount(dictionary, kAxisChain, chain::kLastSub);
  for (std::uint8_t sub = chain::kState; sub <= chain::kError; ++sub) {
    AddValue(dictionary, kAxisChain, sub, DataType::kUnsigned8, Access::kReadWrite, kNotMappable);
  }
  AddValue(dictionary, kAxisChain, chain::kStatuswordMirror, DataType::kUnsigned16,
           Access::kReadOnly, kMappable);
  AddValue(dictionary, kAxisChain, chain::kPositionMirror, DataType::kInteger32, Access::kReadOnly,
           kMappable, Signed(config.startPosition));
  // These four subs are numbered directly rather than through chain:: names, and each holds 32
  // bits.
  for (const std::uint8_t sub : {7, 9, 10, 11}) {
    AddValue(dictionary, kAxisChain, sub, DataType::kUnsigned32, Access::kReadWrite, kNotMappable);
  }
  // The phase report exists only on non-compact firmware. Its value follows
  // DriveConfig::reportsGantryPhases.
  if (config.variant != DriveVariant::kCompact) {
    AddValue(dictionary, kAxisChain, chain::kReportsPhases, DataType::kUnsigned8, Access::kReadOnly,
             kNotMappable, config.reportsGantryPhases ? 1 : 0);
  }
  AddValue(dictionary, kAxisChain, chain::kPhaseByteA, DataType::kUnsigned8, Access::kReadWrite,
           kMappable);
  AddValue(dictionary, kAxisChain, chain::kPhaseByteB, DataType::kUnsigned8, Access::kReadWrite,
           kMappable);
  // Sub 1 exists only when the configuration says the firmware keeps its own homed state. Without
  // it the mark at sub 0 is what keeps the zero over a reset node.
  if (config.reportsHomedState) {
    AddValue(dictionary, kHomedMark, homedmark::kHomedState, DataType::kUnsigned8,
             Access::kReadOnly, kNotMappable);
  }
  // The kernel writes the mark at subindex 0 (one byte) before a reset node,
  // to drives without sub 1 only.
  dictionary.Add(
      {kHomedMark, homedmark::kMark, DataType::kUnsigned8, Access::kReadWrite, kNotMappable, 0});
  // Read-only and mappable, so the master can only receive the clock through a PDO or read it.
  AddValue(dictionary, kDriveClock, 0, DataType::kUnsigned32, Access::kReadOnly, kMappable);
  AddValue(dictionary, kLimitSwitchBridge, 0, DataType::kUnsigned8, Access::kReadWrite,
           kNotMappable);
  AddValue(dictionary, kHandwheelWordH, 0, DataType::kUnsigned8, Access::kReadWrite, kNotMappable);
}

// A/D and distance regulator, stop-on-input, handwheel and home shift: the
// current firmware only.
void AddCurrentFirmwareObjects(ObjectDictionary& dictionary) {
  using namespace object;
  // One entry of a maker record: its subindex, its type and whether it can be mapped.
  struct Sub {
    std::uint8_t sub;
    DataType type;
    bool mappable;
  };
  // Adds the record count and then each listed sub as a read-write entry starting at 0. Subs not
  // listed stay absent even when they lie below the count.
  const auto addRecord = [&dictionary](std::uint16_t index, std::uint8_t highest,
                                       std::initializer_list<Sub> subs) {
    AddRecordCount(dictionary, index, highest);
    for (const Sub& sub : subs) {
      AddValue(dictionary, index, sub.sub, sub.type, Access::kReadWrite, sub.mappable);
    }
  };
  using DT = DataType;
  // The count says 22, but subs 18 and 19 are not added.
  addRecord(
      kAnalogueInput, 22,
      {{1, DT::kUnsigned8, false},   {2, DT::kUnsigned16, false},  {3, DT::kUnsigned16, false},
       {4, DT::kUnsigned16, true},   {5, DT::kUnsigned16, false},  {6, DT::kUnsigned16, false},
       {7, DT::kUnsigned16, false},  {8, DT::kUnsigned16, false},  {9, DT::kUnsigned16, false},
       {10, DT::kUnsigned16, false}, {11, DT::kUnsigned16, false}, {12, DT::kUnsigned8, false},
       {13, DT::kUnsigned8, true},   {14, DT::kUnsigned32, false}, {15, DT::kUnsigned8, false},
       {16, DT::kUnsigned16, false}, {17, DT::kUnsigned8, true},   {20, DT::kUnsigned8, false},
       {21, DT::kUnsigned8, true},   {22, DT::kUnsigned8, true}});
  // Stop-on-input record. Its subs 1 to 13 are all present.
  addRecord(kStopOnInput, 13,
            {{1, DT::kUnsigned8, false},
             {2, DT::kUnsigned8, false},
             {3, DT::kUnsigned32, false},
             {4, DT::kUnsigned8, false},
             {5, DT::kInteger32, false},
             {6, DT::kUnsigned8, false},
             {7, DT::kUnsigned8, false},
             {8, DT::kUnsigned8, true},
             {9, DT::kUnsigned8, false},
             {10, DT::kUnsigned8, false},
             {11, DT::kUnsigned8, false},
             {12, DT::kUnsigned16, false},
             {13, DT::kUnsigned8, true}});
  // Handwheel record. Its subs 1 to 23 are all present.
  addRecord(
      kHandwheel, 23,
      {{1, DT::kUnsigned8, false},   {2, DT::kUnsigned8, false},   {3, DT::kUnsigned16, false},
       {4, DT::kUnsigned32, false},  {5, DT::kUnsigned32, false},  {6, DT::kUnsigned16, false},
       {7, DT::kUnsigned16, false},  {8, DT::kUnsigned16, false},  {9, DT::kUnsigned16, false},
       {10, DT::kUnsigned16, false}, {11, DT::kUnsigned16, false}, {12, DT::kUnsigned16, true},
       {13, DT::kUnsigned16, true},  {14, DT::kUnsigned16, true},  {15, DT::kUnsigned16, false},
       {16, DT::kUnsigned16, true},  {17, DT::kInteger32, false},  {18, DT::kUnsigned8, false},
       {19, DT::kUnsigned8, true},   {20, DT::kUnsigned8, true},   {21, DT::kUnsigned8, false},
       {22, DT::kUnsigned8, false},  {23, DT::kUnsigned8, true}});
  // The firmware reports its handwheel support at sub 1 once the kernel asks.
  dictionary.SetDefaultUnsigned(kHandwheel, 1, 1);
  // These defaults replace the 0 that addRecord gave the entries. They therefore come after the
  // records are added.
  dictionary.SetDefaultUnsigned(kHandwheel, handwheel::kSlaveFollows, 1);
  dictionary.SetDefaultUnsigned(kHandwheel, handwheel::kFrameAsItComes, 1);
  dictionary.SetDefaultUnsigned(kStopOnInput, 1, 1);
  // The A/D record's sub 1 stays 0 at power-on.
  dictionary.SetDefaultUnsigned(kAnalogueInput, 1, 0);
  // Sent with the handwheel lamp word to the gateway.
  AddValue(dictionary, kManufacturerStatus, 0, DataType::kUnsigned32, Access::kReadOnly, kMappable);
  // Home-shift record with a one-byte trigger and a signed 32-bit shift in increments.
  AddRecordCount(dictionary, kHomeShift, 2);
  AddValue(dictionary, kHomeShift, homeshift::kTrigger, DataType::kUnsigned8, Access::kReadWrite,
           kNotMappable);
  AddValue(dictionary, kHomeShift, homeshift::kIncrements, DataType::kInteger32, Access::kReadWrite,
           kNotMappable);
}

// The drive's reactions to a quick stop and to a lost master.
void AddStopReactionObjects(ObjectDictionary& dictionary, const DriveConfig& config) {
  using namespace object;
  // The power-on code comes from the configured behaviour. Later writes pass through the check
  // below.
  AddValue(dictionary, kQuickStopOptionCode, 0, DataType::kInteger16, Access::kReadWrite,
           kNotMappable, Signed(config.behaviour.quickStopOptionCode));
  // Reads the written bytes as a little-endian int16: bytes 06 00 give 6, and FF FF give −1. It
  // accepts only codes that IsSupportedQuickStopOptionCode allows.
  dictionary.OnWriteCheck(kQuickStopOptionCode, 0, [](std::span<const std::uint8_t> value) {
    const auto code = static_cast<std::int16_t>(value[0] | (value[1] << 8));
    return IsSupportedQuickStopOptionCode(code) ? canopen::SdoAbortCode::kNone
                                                : canopen::SdoAbortCode::kValueRange;
  });
  // Power-on value 2: on a fault the axis stops on the quick stop ramp before the power stage
  // switches off.
  AddValue(dictionary, kFaultReactionOptionCode, 0, DataType::kInteger16, Access::kReadWrite,
           kNotMappable, Signed(kDefaultFaultReactionOptionCode));
  // The same two-byte decoding as above, checked against IsFaultReactionOptionCode (0 to 4).
  dictionary.OnWriteCheck(kFaultReactionOptionCode, 0, [](std::span<const std::uint8_t> value) {
    const auto code = static_cast<std::int16_t>(value[0] | (value[1] << 8));
    return IsFaultReactionOptionCode(code) ? canopen::SdoAbortCode::kNone
                                           : canopen::SdoAbortCode::kValueRange;
  });
  // Starts at abort_connection::kQuickStop. Writes must lie between kNoAction and kQuickStop
  // inclusive.
  AddValue(dictionary, kAbortConnectionOption, 0, DataType::kInteger16, Access::kReadWrite,
           kNotMappable, Signed(abort_connection::kQuickStop));
  dictionary.OnWriteCheck(kAbortConnectionOption, 0, [](std::span<const std::uint8_t> value) {
    const auto code = static_cast<std::int16_t>(value[0] | (value[1] << 8));
    return code >= abort_connection::kNoAction && code <= abort_connection::kQuickStop
               ? canopen::SdoAbortCode::kNone
               : canopen::SdoAbortCode::kValueRange;
  });
}

// The value of a 32-bit object as written (shorter values read as their
// bytes, zero-extended).
std::int64_t LittleEndianInteger32(std::span<const std::uint8_t> value) {
  // Assembles up to four bytes, lowest first. Extra bytes are ignored.
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < value.size() && i < 4; ++i) raw |= std::uint32_t{value[i]} << (8 * i);
  // Only a full four-byte value can come out negative: 00 00 00 80 gives −2147483648, while a
  // two-byte FF FF gives 65535.
  return static_cast<std::int32_t>(raw);
}

// Values a drive refuses as out of range, as a real one does: a ramp of 0
// (it would never move or never stop), a position factor dividing by 0,
// and software limits whose minimum lies above their maximum.
void AddValueRangeChecks(ObjectDictionary& dictionary) {
  using namespace object;
  // Any nonzero bit pattern passes; only an all-zero value is refused.
  const auto notZero = [](std::span<const std::uint8_t> value) {
    return LittleEndianInteger32(value) != 0 ? canopen::SdoAbortCode::kNone
                                             : canopen::SdoAbortCode::kValueRange;
  };
  // The five ramps that must never be 0.
  for (const std::uint16_t index : {kProfileAcceleration, kProfileDeceleration,
                                    kQuickStopDeceleration, kHomingAcceleration, kMaxAcceleration}) {
    dictionary.OnWriteCheck(index, 0, notZero);
  }
  // Only the divisor is guarded. A numerator of 0 is still accepted.
  dictionary.OnWriteCheck(kPositionFactor, 2, notZero);
  // Compares the new minimum with the maximum stored at the time of the write, and passes when
  // that entry is absent; equal limits are allowed. To move both limits past each other, write
  // them in the right order. With limits −100/100 and a target of 200/300, writing the minimum 200
  // first is refused, so the maximum 300 must be written first.
  dictionary.OnWriteCheck(kSoftwarePositionLimit, 1, [&dictionary](std::span<const std::uint8_t> value) {
    const ObjectEntry* maximum = dictionary.Find(kSoftwarePositionLimit, 2);
    return maximum == nullptr || LittleEndianInteger32(value) <= maximum->Signed()
               ? canopen::SdoAbortCode::kNone
               : canopen::SdoAbortCode::kValueRange;
  });
  // The mirror check: a new maximum below the stored minimum is refused.
  dictionary.OnWriteCheck(kSoftwarePositionLimit, 2, [&dictionary](std::span<const std::uint8_t> value) {
    const ObjectEntry* minimum = dictionary.Find(kSoftwarePositionLimit, 1);
    return minimum == nullptr || LittleEndianInteger32(value) >= minimum->Signed()
               ? canopen::SdoAbortCode::kNone
               : canopen::SdoAbortCode::kValueRange;
  });
}

}  // namespace

// Fault reaction codes 0 to 4 inclusive are accepted.
bool IsFaultReactionOptionCode(std::int64_t code) { return code >= 0 && code <= 4; }

// Builds the whole dictionary. Each group adds its own indices, and the range checks come after
// the profile objects they guard.
void AddDriveObjects(ObjectDictionary& dictionary, const DriveConfig& config) {
  AddProfileObjects(dictionary, config);
  AddInterpolationObjects(dictionary);
  AddOptionObjects(dictionary, config);
  AddMakerObjects(dictionary, config);
  AddStopReactionObjects(dictionary, config);
  AddValueRangeChecks(dictionary);
  // The compact firmware gets no A/D, stop-on-input, handwheel or home-shift objects.
  if (config.variant != DriveVariant::kCompact) AddCurrentFirmwareObjects(dictionary);
}

}  // namespace vantor::sim::drives
