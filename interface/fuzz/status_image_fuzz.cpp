// Feeds arbitrary complete status images and counts, as another process may
// leave them in the communication block, to the status builders. Whatever
// the image, every condition field is 0 or 1 and agrees with its bit, the
// limit-switch masks name only configured axes and coordinates, and the
// summary fields agree with the masks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/fuzz_input.h"
#include "interface/diagnosis/status_evaluation.h"

namespace {

using namespace vantor;
using common::FuzzRequire;

// Pairs a condition field that should hold 0 or 1 with the flag word and the bit index that must
// mirror it.
struct Twin {
  std::uint32_t field;
  std::uint32_t flags;
  int bit;
};

// Each pair passes only when the field is 0 or 1 and equals its bit. For example, field 1 with
// flags 0x4 and bit 2 passes, while field 1 with bit 2 clear fails.
void RequireTwins(std::initializer_list<Twin> twins) {
  for (const auto& twin : twins) {
    FuzzRequire(twin.field <= 1);
    FuzzRequire(((twin.flags >> twin.bit) & 1u) == twin.field);
  }
}

// Builds a mask of the low count bits, so a count of 3 gives 0x7. Counts of 32 or more give all
// bits, because shifting a 32-bit value by 32 or more is undefined.
std::uint32_t MaskBelow(std::uint32_t count) {
  return count >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << count) - 1;
}

// The counts here come from BoundedStatusCounts, so the masks are checked against the bounded axis
// and coordinate numbers, not the raw bytes.
void CheckController(const LinkoraMotionControlStatus& s, interface::StatusCounts counts) {
  namespace bit = interface::controller_bit;
  const std::uint32_t f = s.Flags;
  RequireTwins({{s.InMotion, f, bit::kInMotion},
                {s.InStopMode, f, bit::kInStopMode},
                {s.InTeachMode, f, bit::kInTeachMode},
                {s.InTestMode, f, bit::kInTestMode},
                {s.CurrentOff, f, bit::kCurrentOff},
                {s.InPathMotion, f, bit::kInPathMotion},
                {s.IsMoving, f, bit::kIsMoving},
                {s.PathStart, f, bit::kPathStart},
                {s.NeedReferenceRun, f, bit::kNeedReferenceRun},
                {s.BreakError, f, bit::kBreakError},
                {s.HWLSActive, f, bit::kHwlsActive},
                {s.SWLSActive, f, bit::kSwlsActive},
                {s.HWLSDuringMotion, f, bit::kHwlsDuringMotion},
                {s.AfterRunError, f, bit::kAfterRunError},
                {s.PowerFail, f, bit::kPowerFail},
                {s.SCFail, f, bit::kScFail},
                {s.HardwareFail, f, bit::kHardwareFail},
                {s.CommunicationFail, f, bit::kCommunicationFail},
                {s.IsInitialized, s.Flags2, bit::kIsInitialized},
                {s.CtrlSpecError, s.Flags2, bit::kCtrlSpecError}});
  // These two fields hold these values for every image, so a failure here means the builder's
  // output changed, not the image.
  FuzzRequire(s.SCFail == 0 && s.IsInitialized == 1);
  // Bits 22 to 24 of Flags must stay clear whatever the image holds.
  FuzzRequire((s.Flags & ((1u << 22) | (1u << 23) | (1u << 24))) == 0);
  const std::uint32_t axes = MaskBelow(counts.axes), coordinates = MaskBelow(counts.coordinates);
  // With counts.axes 3 the allowed mask is 0x7, so a bit 3 set in either hardware limit mask
  // fails.
  FuzzRequire(((s.NegHWLSMask | s.PosHWLSMask) & ~axes) == 0);
  FuzzRequire(((s.NegSWLSMask | s.PosSWLSMask) & ~coordinates) == 0);
  // Each summary is 1 exactly when its negative or positive mask has any bit set, and 0 when both
  // are empty.
  FuzzRequire(s.HWLSActive == ((s.NegHWLSMask | s.PosHWLSMask) != 0 ? 1u : 0u));
  FuzzRequire(s.SWLSActive == ((s.NegSWLSMask | s.PosSWLSMask) != 0 ? 1u : 0u));
  // Main voltage missing now is also missing "past or current".
  FuzzRequire(((s.Flags2 >> bit::kPowerState) & 1u) <= s.PowerFail);
}

// Takes no counts, because BuildAxisStatus receives only the image and the axis index.
void CheckAxis(const LinkoraAxisStatus& s) {
  namespace bit = interface::axis_bit;
  const std::uint32_t f = s.Flags;
  RequireTwins({{s.InMotion, f, bit::kInMotion},
                {s.InStopMode, f, bit::kInStopMode},
                {s.CurrentOff, f, bit::kCurrentOff},
                {s.IsMoving, f, bit::kIsMoving},
                {s.NeedReferenceRun, f, bit::kNeedReferenceRun},
                {s.HWLSNegActive, f, bit::kHwlsNegActive},
                {s.HWLSPosActive, f, bit::kHwlsPosActive},
                {s.HWLSDuringmotion, f, bit::kHwlsDuringMotion},
                {s.SWLSNegActive, f, bit::kSwlsNegActive},
                {s.SWLSPosActive, f, bit::kSwlsPosActive},
                {s.AfterRunError, f, bit::kAfterRunError},
                {s.CommunicationFail, f, bit::kCommunicationFail},
                {s.PowerFail, f, bit::kPowerFail},
                {s.CurrentLimiter, f, bit::kCurrentLimiter},
                {s.IsInitialized, s.Flags2, bit::kIsInitialized},
                {s.Ready, s.Flags2, bit::kReady},
                {s.HardwareSpecError, s.Flags2, bit::kHardwareSpecError}});
  // Whatever the image, the built axis status reports itself as initialised and ready.
  FuzzRequire(s.IsInitialized == 1 && s.Ready == 1);
  // A drive at its current limit fails the drive check.
  FuzzRequire(s.CurrentLimiter <= s.HardwareSpecError);
  // A single axis never takes the path's stop.
  FuzzRequire(!((s.Flags2 >> bit::kSingleAxis) & 1u) || s.InStopMode == 0);
}

}  // namespace

// Input layout: an axis count byte, a coordinate count byte, an axis index byte, then the status
// image.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  common::FuzzInput input(data, size);
  // Stays the raw byte, 0 to 255, for the builder; only the counts used by the checks are bounded.
  const std::uint32_t axes = input.Byte();
  const std::uint32_t coordinates = input.Byte();
  // The modulo keeps the index below kMaxAxes for any byte.
  const std::uint32_t axis = input.Byte() % common::complete_status::kMaxAxes;
  common::CompleteStatusRecord record;
  const auto image = input.Take(common::kCompleteStatusRecordSize);
  // The image is copied in at offset 0 of the record.
  record.CopyIn(0, image);

  const auto counts = interface::BoundedStatusCounts(axes, coordinates);
  LinkoraMotionControlStatus controller{};
  // The builder gets the unbounded counts, so it must cope with values above the configured
  // maximum on its own.
  interface::BuildControllerStatus(record.View(), {axes, coordinates}, controller);
  CheckController(controller, counts);

  LinkoraAxisStatus axisStatus{};
  interface::BuildAxisStatus(record.View(), axis, axisStatus);
  CheckAxis(axisStatus);
  return 0;
}
