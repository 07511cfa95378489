/*
 * Implements LibraryFigureCalls by forwarding each call to one mctl_ export of the interface
 * library and returning its result code unchanged. Records go out as a pointer plus their byte
 * size, and the static_asserts in figure_library.h fix those sizes. LeaveHWLS and the path calls
 * get a trailing argument of 0 on every call.
 */
#include "config/figures/figure_library.h"

namespace vantor::corvel::figures {

std::uint32_t LibraryFigureCalls::GetDestinationPos(Position& position) {
  // data() points at the nine int32 values, and sizeof(Position) is 36.
  return mctl_GetDestinationPos(position.data(), sizeof(Position));
}
std::uint32_t LibraryFigureCalls::GetPosition(Position& position) {
  return mctl_GetPosition(position.data(), sizeof(Position));
}
std::uint32_t LibraryFigureCalls::GetStatus(LinkoraMotionControlStatus& status) {
  // The library fills the caller's status record in place.
  return mctl_GetStatus(&status, sizeof(status));
}
std::uint32_t LibraryFigureCalls::GetVelocity(LinkoraVelocityRecord& velocity) {
  return mctl_GetVelocity(&velocity, sizeof(velocity));
}
std::uint32_t LibraryFigureCalls::SetVelocity(const LinkoraVelocityRecord& velocity) {
  return mctl_SetVelocity(&velocity, sizeof(velocity));
}
std::uint32_t LibraryFigureCalls::SetTeachMode(std::uint32_t on) { return mctl_SetTeachMode(on); }
std::uint32_t LibraryFigureCalls::MoveRel(const Position& position) {
  return mctl_MoveRel(position.data(), sizeof(Position));
}
std::uint32_t LibraryFigureCalls::MoveAbs(const Position& position) {
  return mctl_MoveAbs(position.data(), sizeof(Position));
}
std::uint32_t LibraryFigureCalls::CircleAbs(const LinkoraCircleRecord& circle) {
  return mctl_CircleAbs(&circle, sizeof(circle));
}
std::uint32_t LibraryFigureCalls::SetMotionState(std::uint32_t state) { return mctl_SetMotionState(state); }
std::uint32_t LibraryFigureCalls::Reset() { return mctl_Reset(); }
// The second argument is always 0, so callers cannot choose it.
std::uint32_t LibraryFigureCalls::LeaveHwls(std::uint32_t axisMask) { return mctl_LeaveHWLS(axisMask, 0); }
std::uint32_t LibraryFigureCalls::SetPathBufferSize(std::int32_t size) { return mctl_cp_SetBufferSize(size); }
// The four path calls likewise always pass 0.
std::uint32_t LibraryFigureCalls::EnablePath() { return mctl_cp_EnablePath(0); }
std::uint32_t LibraryFigureCalls::DisablePath() { return mctl_cp_DisablePath(0); }
std::uint32_t LibraryFigureCalls::StartPath() { return mctl_cp_StartPath(0); }
std::uint32_t LibraryFigureCalls::EndPath() { return mctl_cp_EndPath(0); }

}  // namespace vantor::corvel::figures
