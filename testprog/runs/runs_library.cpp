/*
 * Forwards every RunsLibrary call to the matching libLinkora export, passing records by address
 * together with their size. Line moves go to the library as they are. Circle and helix moves are
 * first copied word by word into the library's record structs. For each shape, relative selects
 * the Rel or the Abs export. SendSegment turns a slot into the move of its type and sends it.
 */
#include "testprog/runs/runs_library.h"

#include "common/status_code.h"

namespace vantor::testprog {
namespace {

// The build stops if a move's size drifts from what the library receives: a line move is sent raw
// as 36 bytes, and circle and helix moves must match their records' sizes.
static_assert(sizeof(LineMove) == 36);
static_assert(sizeof(CircleMove) == sizeof(LinkoraCircleRecord));
static_assert(sizeof(HelixMove) == sizeof(LinkoraHelixRecord));

// The move records are the library's, word for word.
LinkoraCircleRecord AsCircleRecord(const CircleMove& move) {
  // The record is zeroed first, so any member not set below is 0.
  LinkoraCircleRecord record{};
  record.Plane = move[0];
  record.Direction = move[1];
  record.CircleValue[0] = move[2];
  record.CircleValue[1] = move[3];
  // End positions come from words 4 to 12, so a circle move is the plane, the direction, two
  // circle values, then nine end positions.
  for (std::size_t i = 0; i < 9; ++i) record.EndPosition[i] = move[4 + i];
  return record;
}

LinkoraHelixRecord AsHelixRecord(const HelixMove& move) {
  LinkoraHelixRecord record{};
  record.Plane = move[0];
  record.Direction = move[1];
  for (std::size_t i = 0; i < 3; ++i) record.HelixValue[i] = move[2 + i];
  // The three helix values come from words 2 to 4, and the nine end positions from words 5 to 13.
  for (std::size_t i = 0; i < 9; ++i) record.EndPosition[i] = move[5 + i];
  return record;
}

}  // namespace

LinkoraStatus LinkoraRunsLibrary::CanInitialize(LinkoraCanInitRecord& record) {
  return mctl_specfct_CanInitialize(&record, sizeof record);
}
LinkoraStatus LinkoraRunsLibrary::CncInitialize(LinkoraCncInitRecord& record) {
  return mctl_specfct_CncInitialize(&record, sizeof record);
}
LinkoraStatus LinkoraRunsLibrary::Initialize(const std::string& initialisationFile) {
  return mctl_Initialize(initialisationFile.c_str());
}
LinkoraStatus LinkoraRunsLibrary::GetConfiguration(LinkoraConfigurationRecord& record) {
  return mctl_GetConfiguration(&record, sizeof record);
}
LinkoraStatus LinkoraRunsLibrary::Declare(const LinkoraDeclareChannel& channel) {
  return cpctl_Declare(&channel, sizeof channel);
}
LinkoraStatus LinkoraRunsLibrary::CanExit() { return mctl_specfct_CanExit(); }
LinkoraStatus LinkoraRunsLibrary::CncExit() { return mctl_specfct_CncExit(); }
LinkoraStatus LinkoraRunsLibrary::Exit() { return mctl_Exit(); }
LinkoraStatus LinkoraRunsLibrary::Reset() { return mctl_Reset(); }
LinkoraStatus LinkoraRunsLibrary::Reference(std::uint32_t axisMask) {
  return mctl_Reference(axisMask);
}
LinkoraStatus LinkoraRunsLibrary::ReferenceBreak() { return mctl_ReferenceBreak(); }
LinkoraStatus LinkoraRunsLibrary::SetMotionState(std::uint32_t state) {
  return mctl_SetMotionState(state);
}

LinkoraStatus LinkoraRunsLibrary::MoveLine(bool relative, const LineMove& move) {
  // Only the export differs between relative and absolute; the same bytes are sent either way.
  return relative ? mctl_MoveRel(move.data(), sizeof move) : mctl_MoveAbs(move.data(), sizeof move);
}
LinkoraStatus LinkoraRunsLibrary::MoveCircle(bool relative, const CircleMove& move) {
  const LinkoraCircleRecord record = AsCircleRecord(move);
  return relative ? mctl_CircleRel(&record, sizeof record) : mctl_CircleAbs(&record, sizeof record);
}
LinkoraStatus LinkoraRunsLibrary::MoveHelix(bool relative, const HelixMove& move) {
  const LinkoraHelixRecord record = AsHelixRecord(move);
  return relative ? mctl_HelixRel(&record, sizeof record) : mctl_HelixAbs(&record, sizeof record);
}

LinkoraStatus LinkoraRunsLibrary::EnablePath() { return mctl_cp_EnablePath(0); }
LinkoraStatus LinkoraRunsLibrary::DisablePath() { return mctl_cp_DisablePath(0); }
LinkoraStatus LinkoraRunsLibrary::StartPath() { return mctl_cp_StartPath(0); }
LinkoraStatus LinkoraRunsLibrary::EndPath() { return mctl_cp_EndPath(0); }
LinkoraStatus LinkoraRunsLibrary::EventToSet(const std::string& eventName) {
  return mctl_cp_EventToSet(eventName.c_str());
}
LinkoraStatus LinkoraRunsLibrary::EnableDllPathBuffer() { return mctl_cp_EnableDllPathBuffer(0); }
LinkoraStatus LinkoraRunsLibrary::DisableDllPathBuffer() { return mctl_cp_DisableDllPathBuffer(0); }
LinkoraStatus LinkoraRunsLibrary::TransferDllPathBuffer(std::uint32_t& recordNumber) {
  // The library writes the record number back through the reference.
  return mctl_cp_TransferDllPathBuffer(&recordNumber);
}

LinkoraStatus SendSegment(RunsLibrary& library, const SegmentSlot& slot) {
  // An unused slot makes no call and reports success, so a run over all slots passes over the
  // gaps.
  if (!slot.used) return common::kLibrarySuccess;
  switch (slot.type) {
    case SegmentType::kLine:
      return library.MoveLine(slot.relative, ToLineMove(slot));
    case SegmentType::kCircle:
      return library.MoveCircle(slot.relative, ToCircleMove(slot));
    case SegmentType::kHelix:
      return library.MoveHelix(slot.relative, ToHelixMove(slot));
  }
  // This is reached only for a type value outside the three cases, and it too reports success
  // without a call.
  return common::kLibrarySuccess;
}

}  // namespace vantor::testprog
