// What the test figures ask of the interface library, one call per export,
// so that tests can script them; LibraryFigureCalls goes to the library.
#pragma once

#include <array>
#include <cstdint>

#include "interface/include/linkora.h"

namespace vantor::corvel::figures {

using Position = std::array<std::int32_t, 9>;
// Pins the byte sizes that the calls pass along with each record; Position is nine 32-bit
// integers. A change to any of these layouts stops compilation here.
static_assert(sizeof(Position) == 36);
static_assert(sizeof(LinkoraCircleRecord) == 52);
static_assert(sizeof(LinkoraVelocityRecord) == 32);
static_assert(sizeof(LinkoraMotionControlStatus) == 116);

// Each method returns the library's raw 32-bit result, which Failed judges by its low 16 bits
// only. For example, 0x00010000 counts as success and 0x00000001 as failure.
class FigureLibrary {
 public:
  // A virtual destructor, so an implementation can be deleted through a FigureLibrary pointer.
  virtual ~FigureLibrary() = default;
  // Getters fill the caller's record in place.
  virtual std::uint32_t GetDestinationPos(Position& position) = 0;
  virtual std::uint32_t GetPosition(Position& position) = 0;
  virtual std::uint32_t GetStatus(LinkoraMotionControlStatus& status) = 0;
  virtual std::uint32_t GetVelocity(LinkoraVelocityRecord& velocity) = 0;
  virtual std::uint32_t SetVelocity(const LinkoraVelocityRecord& velocity) = 0;
  virtual std::uint32_t SetTeachMode(std::uint32_t on) = 0;
  virtual std::uint32_t MoveRel(const Position& position) = 0;
  virtual std::uint32_t MoveAbs(const Position& position) = 0;
  virtual std::uint32_t CircleAbs(const LinkoraCircleRecord& circle) = 0;
  virtual std::uint32_t SetMotionState(std::uint32_t state) = 0;
  virtual std::uint32_t Reset() = 0;
  virtual std::uint32_t LeaveHwls(std::uint32_t axisMask) = 0;
  virtual std::uint32_t SetPathBufferSize(std::int32_t size) = 0;
  virtual std::uint32_t EnablePath() = 0;
  virtual std::uint32_t DisablePath() = 0;
  virtual std::uint32_t StartPath() = 0;
  virtual std::uint32_t EndPath() = 0;
};

// The calls through the library's exports.
class LibraryFigureCalls final : public FigureLibrary {
 public:
  // Each override forwards its arguments to one library export and returns that export's result
  // unchanged.
  std::uint32_t GetDestinationPos(Position& position) override;
  std::uint32_t GetPosition(Position& position) override;
  std::uint32_t GetStatus(LinkoraMotionControlStatus& status) override;
  std::uint32_t GetVelocity(LinkoraVelocityRecord& velocity) override;
  std::uint32_t SetVelocity(const LinkoraVelocityRecord& velocity) override;
  std::uint32_t SetTeachMode(std::uint32_t on) override;
  std::uint32_t MoveRel(const Position& position) override;
  std::uint32_t MoveAbs(const Position& position) override;
  std::uint32_t CircleAbs(const LinkoraCircleRecord& circle) override;
  std::uint32_t SetMotionState(std::uint32_t state) override;
  std::uint32_t Reset() override;
  std::uint32_t LeaveHwls(std::uint32_t axisMask) override;
  std::uint32_t SetPathBufferSize(std::int32_t size) override;
  std::uint32_t EnablePath() override;
  std::uint32_t DisablePath() override;
  std::uint32_t StartPath() override;
  std::uint32_t EndPath() override;
};

// A library result is a failure when its low 16 bits are not 0.
inline bool Failed(std::uint32_t code) { return (code & 0xFFFFu) != 0; }

}  // namespace vantor::corvel::figures
