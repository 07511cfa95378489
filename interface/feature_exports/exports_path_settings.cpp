// Exports of the path's settings: the path coordinates, the path ramp, the
// cylinder radius, the look-ahead fill levels, the working-plane rotation
// and the path velocity factor.
#include <array>
#include <cstddef>
#include <cstring>

#include "interface/include/linkora.h"
#include "interface/requests/export_frame.h"
#include "interface/requests/motion_payloads.h"
#include "interface/requests/motion_request.h"

namespace vantor::interface {
namespace {

using common::CommandCode;
using common::ConstCommunicationBlockView;

// The ramp record is four 32-bit values, so callers pass a size of 16 bytes; the radius record is
// a single value of 4 bytes.
constexpr std::size_t kRampValues = 4;
constexpr std::uint32_t kRampRecordSize = kRampValues * sizeof(std::int32_t);
constexpr std::uint32_t kRadiusRecordSize = sizeof(std::int32_t);

// Plane sits in the first word and Angle in the second, the same order SetPlaneRotation writes
// them and GetPlaneRotation reads them.
static_assert(sizeof(LinkoraPlaneRotation) == 8);
static_assert(offsetof(LinkoraPlaneRotation, Angle) == 4);

// GetRamp and SetRamp both check the size before the pointer, so a null array with the wrong size
// is reported as a size mismatch.
[[nodiscard]] common::StatusCode GetRamp(std::int32_t* ramp, std::uint32_t size) {
  if (size != kRampRecordSize) return common::kLibraryRecordSizeMismatch;
  if (ramp == nullptr) return common::kLibraryCallParameterInvalid;
  // The answer holds the four values at an 8-byte stride, so i = 0..3 reads offsets 0, 8, 16 and
  // 24.
  return ReadMotionAnswer(CommandCode::GetRamp,
                          [&](ConstCommunicationBlockView answer, ChannelCounts) {
                            for (std::size_t i = 0; i < kRampValues; ++i)
                              ramp[i] = AnswerWireValue(answer, 8 * i);
                          });
}

[[nodiscard]] common::StatusCode SetRamp(const std::int32_t* ramp, std::uint32_t size) {
  if (size != kRampRecordSize) return common::kLibraryRecordSizeMismatch;
  if (ramp == nullptr) return common::kLibraryCallParameterInvalid;
  // The four values go out in the caller's order through Payload::Wire; this passes
  // PathBufferUse::Ignore, as do SetCylinderPar and SetPlaneRotation, while ChangeLookAheadBuffer
  // passes Refuse.
  return SendMotionCommand(CommandCode::SetRamp, PathBufferUse::Ignore, [&](ChannelCounts) {
    Payload payload;
    for (std::size_t i = 0; i < kRampValues; ++i) payload.Wire(ramp[i]);
    return payload;
  });
}

[[nodiscard]] common::StatusCode SetCylinderPar(std::uint32_t coordinate,
                                                const std::int32_t* radius, std::uint32_t size) {
  if (size != kRadiusRecordSize) return common::kLibraryRecordSizeMismatch;
  if (radius == nullptr) return common::kLibraryCallParameterInvalid;
  return SendMotionCommand(CommandCode::SetCylinderPar, PathBufferUse::Ignore, [&](ChannelCounts) {
    Payload payload;
    // The payload is the coordinate word, four zero bytes, then the radius as a wire value.
    payload.U32(coordinate).Zeros(4).Wire(*radius);
    return payload;
  });
}

[[nodiscard]] common::StatusCode ChangeLookAheadBuffer(std::uint32_t pairSelect,
                                                       std::uint32_t levelSelect) {
  return SendMotionCommand(CommandCode::ChangeLookAheadBuffer, PathBufferUse::Refuse,
                           [&](ChannelCounts) {
                             Payload payload;
                             // Each selector is reduced to a zero test before FlagWord, so only
                             // zero versus non-zero matters: selectors 1 and 7 send the same word.
                             payload.U32(FlagWord(pairSelect == 0)).U32(FlagWord(levelSelect == 0));
                             return payload;
                           });
}

[[nodiscard]] common::StatusCode GetLookAheadBufferStatus(std::uint32_t pairSelect,
                                                          std::uint32_t* status) {
  // A null pointer is refused before any request is built; there is no size argument for this
  // single word.
  if (status == nullptr) return common::kLibraryCallParameterInvalid;
  // The request carries the pair selector reduced the same way; the status is derived from the
  // answer word at offset 4, with a zero word and a non-zero word giving the two different
  // FlagWord results.
  return ExchangeMotionCommand(
      CommandCode::GetLookAheadBufferStatus, PathBufferUse::Ignore,
      [&](ChannelCounts) { return OneWordPayload(FlagWord(pairSelect == 0)); },
      [&](ConstCommunicationBlockView answer, ChannelCounts) {
        *status = FlagWord(AnswerWord(answer, 4) == 0);
      });
}

[[nodiscard]] common::StatusCode SetPlaneRotation(const LinkoraPlaneRotation* rotation,
                                                  std::uint32_t size) {
  if (size != sizeof(LinkoraPlaneRotation)) return common::kLibraryRecordSizeMismatch;
  if (rotation == nullptr) return common::kLibraryCallParameterInvalid;
  return SendMotionCommand(CommandCode::SetPlaneRotPar, PathBufferUse::Ignore, [&](ChannelCounts) {
    Payload payload;
    // The signed angle goes out as its bit pattern and GetPlaneRotation casts it back, so an angle
    // of -90 survives the round trip unchanged.
    payload.U32(rotation->Plane).U32(static_cast<std::uint32_t>(rotation->Angle));
    return payload;
  });
}

[[nodiscard]] common::StatusCode GetPlaneRotation(LinkoraPlaneRotation* rotation,
                                                  std::uint32_t size) {
  if (size != sizeof(LinkoraPlaneRotation)) return common::kLibraryRecordSizeMismatch;
  if (rotation == nullptr) return common::kLibraryCallParameterInvalid;
  return ReadMotionAnswer(CommandCode::GetPlaneRotPar,
                          [&](ConstCommunicationBlockView answer, ChannelCounts) {
                            // Plane comes from the answer's word at offset 0 and Angle from the
                            // word at offset 4.
                            rotation->Plane = AnswerWord(answer, 0);
                            rotation->Angle = static_cast<std::int32_t>(AnswerWord(answer, 4));
                          });
}

}  // namespace
}  // namespace vantor::interface

using namespace vantor;
using common::CommandCode;
using interface::PathBufferUse;

LINKORA_EXPORT LinkoraStatus mctl_GetPathCoor(uint32_t* pathCoordinateMask) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetPathCoor", [&] {
    // The mask pointer goes to ReadWordAnswer as given, with no null check in this export; the
    // path-coordinate read and write both pass PathBufferUse::Refuse, unlike the velocity-factor
    // pair, which passes Ignore.
    return interface::ReadWordAnswer(CommandCode::GetPathCoor, PathBufferUse::Refuse,
                                     pathCoordinateMask);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_SetPathCoor(uint32_t pathCoordinateMask) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetPathCoor", [&] {
    return interface::SendWordCommand(CommandCode::SetPathCoor, PathBufferUse::Refuse,
                                      pathCoordinateMask);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_GetRamp(int32_t* ramp, uint32_t size) {
  static std::mutex lock;
  // The ramp exports only forward to the helpers above, so their size and null checks run inside
  // RunExport under the export's lock.
  return interface::RunExport(lock, "mctl_GetRamp", [&] { return interface::GetRamp(ramp, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_SetRamp(const int32_t* ramp, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetRamp", [&] { return interface::SetRamp(ramp, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_SetCylinderPar(uint32_t coordinate, const int32_t* radius,
                                                 uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetCylinderPar",
                              [&] { return interface::SetCylinderPar(coordinate, radius, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_ChangeLookAheadBuffer(uint32_t pairSelect, uint32_t levelSelect) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_ChangeLookAheadBuffer", [&] {
    // Both selectors travel together in one request; neither is range-checked beyond the zero test
    // in the helper.
    return interface::ChangeLookAheadBuffer(pairSelect, levelSelect);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_GetLookAheadBufferStatus(uint32_t pairSelect, uint32_t* status) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetLookAheadBufferStatus", [&] {
    return interface::GetLookAheadBufferStatus(pairSelect, status);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_SetPlaneRotPar(const LinkoraPlaneRotation* rotation,
                                                 uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetPlaneRotPar",
                              [&] { return interface::SetPlaneRotation(rotation, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_GetPlaneRotPar(LinkoraPlaneRotation* rotation, uint32_t size) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetPlaneRotPar",
                              [&] { return interface::GetPlaneRotation(rotation, size); });
}

LINKORA_EXPORT LinkoraStatus mctl_SetPathVelFac(uint32_t factor) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_SetPathVelFac", [&] {
    // The factor is sent as one word, unchanged; no range is checked here.
    return interface::SendWordCommand(CommandCode::SetPathVelFac, PathBufferUse::Ignore, factor);
  });
}

LINKORA_EXPORT LinkoraStatus mctl_GetPathVelFac(uint32_t* factor) {
  static std::mutex lock;
  return interface::RunExport(lock, "mctl_GetPathVelFac", [&] {
    return interface::ReadWordAnswer(CommandCode::GetPathVelFac, PathBufferUse::Ignore, factor);
  });
}
