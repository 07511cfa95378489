// The exports the status bars and the status dialog read, behind one
// interface: the program calls the library, tests call a script.
#pragma once

#include <array>
#include <cstdint>

#include "common/complete_status_record.h"
#include "interface/include/linkora.h"

namespace vantor::testprog {

// Every method fills the caller's record or value and returns the raw LinkoraStatus; the caller
// decides from that code whether the read counts.
class StatusLibrary {
 public:
  // Lets an implementation be destroyed through a StatusLibrary pointer.
  virtual ~StatusLibrary() = default;
  virtual LinkoraStatus GetVelocity(LinkoraVelocityRecord& record) = 0;
  virtual LinkoraStatus GetBufferStatus(LinkoraPathBufferStatus& record) = 0;
  virtual LinkoraStatus GetCheckTime(LinkoraTimingRecord& record) = 0;
  // Nine words are read, though the position bar shows at most the first eight.
  virtual LinkoraStatus GetPosition(std::array<std::int32_t, 9>& position) = 0;
  virtual LinkoraStatus GetAxisPosition(std::array<std::int32_t, 9>& position) = 0;
  // OverrideRule::Tick asks this only when the slider stands away from the last known value.
  virtual LinkoraStatus SetOverride(std::uint32_t percent) = 0;
  // This read can be refused; the slider then keeps the last value it knew.
  virtual LinkoraStatus GetOverride(std::uint32_t& percent) = 0;
  // Fills the common record from which the CNC status view takes its indicators and texts.
  virtual LinkoraStatus GetCompleteStatus(common::CompleteStatusRecord& record) = 0;
  virtual LinkoraStatus GetStatus(LinkoraMotionControlStatus& record) = 0;
  virtual LinkoraStatus GetAxisStatus(std::int32_t axis, LinkoraAxisStatus& record) = 0;
};

// Each method calls the matching export and keeps no state of its own.
class LinkoraStatusLibrary final : public StatusLibrary {
 public:
  LinkoraStatus GetVelocity(LinkoraVelocityRecord& record) override;
  LinkoraStatus GetBufferStatus(LinkoraPathBufferStatus& record) override;
  LinkoraStatus GetCheckTime(LinkoraTimingRecord& record) override;
  LinkoraStatus GetPosition(std::array<std::int32_t, 9>& position) override;
  LinkoraStatus GetAxisPosition(std::array<std::int32_t, 9>& position) override;
  LinkoraStatus SetOverride(std::uint32_t percent) override;
  LinkoraStatus GetOverride(std::uint32_t& percent) override;
  LinkoraStatus GetCompleteStatus(common::CompleteStatusRecord& record) override;
  LinkoraStatus GetStatus(LinkoraMotionControlStatus& record) override;
  LinkoraStatus GetAxisStatus(std::int32_t axis, LinkoraAxisStatus& record) override;
};

}  // namespace vantor::testprog
