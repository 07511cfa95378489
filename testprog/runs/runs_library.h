// The exports that initialisation, exit, homing, the single moves and the
// path test call, behind one interface: the program calls the library,
// tests call a script.
#pragma once

#include <cstdint>
#include <string>

#include "interface/include/linkora.h"
#include "testprog/runs/segment_slots.h"

namespace vantor::testprog {

// Every call the commands make to the library goes through this interface and returns the
// library's status. LinkoraRunsLibrary forwards each one to its export, and any other
// implementation can stand in for it without the commands changing.
class RunsLibrary {
 public:
  virtual ~RunsLibrary() = default;

  // Records are taken by non-const reference and passed to the library by address, so a call may
  // write into them.
  virtual LinkoraStatus CanInitialize(LinkoraCanInitRecord& record) = 0;
  virtual LinkoraStatus CncInitialize(LinkoraCncInitRecord& record) = 0;
  virtual LinkoraStatus Initialize(const std::string& initialisationFile) = 0;
  virtual LinkoraStatus GetConfiguration(LinkoraConfigurationRecord& record) = 0;
  virtual LinkoraStatus Declare(const LinkoraDeclareChannel& channel) = 0;
  virtual LinkoraStatus CanExit() = 0;
  virtual LinkoraStatus CncExit() = 0;
  virtual LinkoraStatus Exit() = 0;
  virtual LinkoraStatus Reset() = 0;
  virtual LinkoraStatus Reference(std::uint32_t axisMask) = 0;
  virtual LinkoraStatus ReferenceBreak() = 0;
  // 0 continue, 1 stop, 2 break, 3 abort.
  virtual LinkoraStatus SetMotionState(std::uint32_t state) = 0;

  // For each shape, relative chooses between the relative and the absolute export, and the move
  // array travels as the library's record of that shape.
  virtual LinkoraStatus MoveLine(bool relative, const LineMove& move) = 0;
  virtual LinkoraStatus MoveCircle(bool relative, const CircleMove& move) = 0;
  virtual LinkoraStatus MoveHelix(bool relative, const HelixMove& move) = 0;

  // The path calls take no argument here; LinkoraRunsLibrary passes the same fixed value to each
  // of the exports.
  virtual LinkoraStatus EnablePath() = 0;
  virtual LinkoraStatus DisablePath() = 0;
  virtual LinkoraStatus StartPath() = 0;
  virtual LinkoraStatus EndPath() = 0;
  virtual LinkoraStatus EventToSet(const std::string& eventName) = 0;
  virtual LinkoraStatus EnableDllPathBuffer() = 0;
  virtual LinkoraStatus DisableDllPathBuffer() = 0;
  // recordNumber is an out-parameter that the library fills.
  virtual LinkoraStatus TransferDllPathBuffer(std::uint32_t& recordNumber) = 0;
};

// The real exports of libLinkora.
class LinkoraRunsLibrary final : public RunsLibrary {
 public:
  // Each override is a single call of one export and keeps no state of its own.
  LinkoraStatus CanInitialize(LinkoraCanInitRecord& record) override;
  LinkoraStatus CncInitialize(LinkoraCncInitRecord& record) override;
  LinkoraStatus Initialize(const std::string& initialisationFile) override;
  LinkoraStatus GetConfiguration(LinkoraConfigurationRecord& record) override;
  LinkoraStatus Declare(const LinkoraDeclareChannel& channel) override;
  LinkoraStatus CanExit() override;
  LinkoraStatus CncExit() override;
  LinkoraStatus Exit() override;
  LinkoraStatus Reset() override;
  LinkoraStatus Reference(std::uint32_t axisMask) override;
  LinkoraStatus ReferenceBreak() override;
  LinkoraStatus SetMotionState(std::uint32_t state) override;
  LinkoraStatus MoveLine(bool relative, const LineMove& move) override;
  LinkoraStatus MoveCircle(bool relative, const CircleMove& move) override;
  LinkoraStatus MoveHelix(bool relative, const HelixMove& move) override;
  LinkoraStatus EnablePath() override;
  LinkoraStatus DisablePath() override;
  LinkoraStatus StartPath() override;
  LinkoraStatus EndPath() override;
  LinkoraStatus EventToSet(const std::string& eventName) override;
  LinkoraStatus EnableDllPathBuffer() override;
  LinkoraStatus DisableDllPathBuffer() override;
  LinkoraStatus TransferDllPathBuffer(std::uint32_t& recordNumber) override;
};

// Sends a slot as its move (relative or absolute by the slot); an unused
// slot sends nothing and succeeds.
LinkoraStatus SendSegment(RunsLibrary& library, const SegmentSlot& slot);

}  // namespace vantor::testprog
