// What the status displays show of a diagnosis snapshot (the complete
// status followed by the handling axes' error list), read with every count
// and index bounded: the bytes may come from a log file of any origin.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/status_code.h"
#include "common/status_log.h"

namespace vantor::interface::ui {

inline constexpr std::size_t kMostAxes = 8;
inline constexpr std::size_t kMostHandlingAxes = 6;
inline constexpr std::size_t kMostPdoEntries = 5;

// The controller status boxes, in box order: words 0..16, 20..29 and 36 of
// the complete status.
inline constexpr std::size_t kControllerBoxCount = 28;
// The boxes of an axis status group, in box order: the fourteen conditions
// (NmtError .. SwitchOnDisabled, ParInvalid), PosSweWarning, NegSweWarning
// and SlaveError.
inline constexpr std::size_t kAxisBoxCount = 17;
inline constexpr std::size_t kParInvalidBox = 13;
inline constexpr std::size_t kSlaveErrorBox = 16;
inline constexpr std::size_t kHandwheelFlagCount = 6;

using AxisBoxes = std::array<bool, kAxisBoxCount>;

enum class AxisMode : std::uint8_t { kNone, kInterpolation, kPosition, kVelocity, kOther };

// One axis of the list, CNC or handling.
struct AxisView {
  bool handling = false;
  // A handling axis whose drive could not be read shows its node id and
  // version text alone.
  bool statusValid = true;
  std::uint32_t nodeId = 0;
  AxisBoxes current{};
  AxisBoxes past{};  // CNC axes only
  std::int16_t amplifierNumber = 0;
  common::StatusCode operationError = 0;
  bool moveActive = false;
  bool targetReached = false;
  bool hwConnect = false;
  AxisMode mode = AxisMode::kNone;
  std::string version;
  std::size_t slaveCount = 0;  // CNC axes only; bounded so that every axis + slave < 8
};

struct SlaveView {
  std::uint32_t nodeId = 0;
  std::int16_t amplifierNumber = 0;
  common::StatusCode operationError = 0;
  std::string version;
};

struct PdoEntryView {
  std::uint32_t nodeId = 0;
  std::uint32_t objectId = 0;
  bool transmit = false;
  common::StatusCode operationError = 0;
};

struct HandwheelView {
  bool present = false;
  std::uint32_t nodeId = 0;
  std::string model;
  std::array<bool, kHandwheelFlagCount> flags{};  // Init, Active, OK, Latched, F1, F2
};

// The flags of the controller, its message objects and its PDOs.
struct ControllerView {
  std::array<bool, kControllerBoxCount> status{};
  bool pastSynObjError = false;
  bool pastTimeStampObjError = false;
  bool currentSynObjError = false;
  bool currentTimeStampObjError = false;
  bool pdoPastError = false;
  bool pdoCurrentError = false;
};

struct VersionView {
  std::string deviceName;
  std::string driver;
  std::string kernel;
  std::string library;
};

class StatusSnapshot {
 public:
  StatusSnapshot() = default;
  explicit StatusSnapshot(std::span<const std::uint8_t, common::status_log::kSnapshotSize> bytes);

  // The leading CNC axes with a node id (at most 8) and handling axes with
  // one (at most 6).
  std::size_t AxisCount() const;
  std::size_t HandlingAxisCount() const;
  // The leading PDO error entries with a node id, at most 5.
  std::size_t PdoEntryCount() const;

  ControllerView Controller() const;
  // CNC axis `axis` (below 8) or handling axis `axis` (below 6); an index
  // past the end gives an empty view.
  AxisView CncAxis(std::size_t axis) const;
  AxisView HandlingAxis(std::size_t axis) const;
  // Slave `slave` of CNC axis `axis`; empty unless slave < the axis's
  // bounded slave count.
  SlaveView Slave(std::size_t axis, std::size_t slave) const;
  PdoEntryView PdoEntry(std::size_t entry) const;
  HandwheelView Handwheel() const;
  VersionView Versions() const;

  const common::status_log::SnapshotBytes& Bytes() const { return bytes_; }

 private:
  std::uint32_t Word(std::size_t offset) const;
  std::int16_t Short(std::size_t offset) const;
  std::uint8_t Byte(std::size_t offset) const;
  // The text of a field of `length` bytes, up to its first zero byte.
  std::string Text(std::size_t offset, std::size_t length) const;
  AxisBoxes DriveBoxes(std::size_t block, std::size_t negWarning, std::size_t posWarning) const;

  common::status_log::SnapshotBytes bytes_{};
};

}  // namespace vantor::interface::ui
