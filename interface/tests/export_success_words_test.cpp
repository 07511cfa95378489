// The success word of every export that forwards a kernel answer: the
// kernel's 0x09130000 comes back as the library's 0x09140000, except from
// the two exports whose callers compare the kernel's own word (writing a
// PDO, and the timer periods, which also work before CNC mode).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "interface/tests/motion_log_fixture.h"

namespace linkora_test {
namespace {

// The word every library export returns on success; a case expects it unless it names another.
constexpr LinkoraStatus kLibrarySuccessWord = 0x09140000;
// Expected only by the two cases that pass it as a third initialiser, mctl_SetCncTimeLimitation
// and cpctl_WritePdo; the fake kernel answers their commands with its common::kKernelSuccess, and
// the library hands that word back unchanged.
constexpr LinkoraStatus kKernelSuccessWord = 0x09130000;

// One row of the table: the name streamed into a failure message, a closure that calls the export
// with arguments already bound, and the word it must return.
struct SuccessWordCase {
  const char* name;
  // Most closures hold references or raw pointers into one ExportArguments, so that object must
  // outlive every call made through the table.
  std::function<LinkoraStatus()> call;
  // Defaulted so a row gives a third value only when its export forwards the kernel's word
  // unchanged.
  LinkoraStatus success = kLibrarySuccessWord;
};

// Arguments that every export takes: zeroed records of their own size, axis
// and channel 0, positions that move nothing.
struct ExportArguments {
  // Backs every position-array export, each called with LINKORA_POSITION_ARRAY_SIZE as its count,
  // so that constant must not exceed these nine elements.
  std::array<std::int32_t, 9> positions{};
  // Twelve int32 values make 48 bytes, the largest size any case passes with this buffer
  // (mctl_GetDistanceRegulatorPar); the other cases pass 4 to 32.
  std::array<std::int32_t, 12> values{};
  // Eight words handed to fnCncGetAxisLastOperationError, which takes only the pointer and no
  // size.
  std::array<std::uint32_t, 8> words{};
  // Shared output for each export that reports a single word; mctl_GetADValue gets it twice, and
  // later calls overwrite what earlier ones stored.
  std::uint32_t word = 0;
  std::int32_t value = 0;
  // Records are value-initialised, and each is passed with sizeof its own member, so the
  // exact-size checks that exports_test exercises accept them whatever their layout.
  LinkoraConfigurationRecord configuration{};
  LinkoraVelocityRecord velocity{};
  LinkoraCircleRecord circle{};
  LinkoraHelixRecord helix{};
  LinkoraGearRatio gearRatio{};
  LinkoraSwlsRecord limits{};
  LinkoraExtHandlingAxisList handlingAxes{};
  LinkoraSynAxisGearRatio synRatio{};
  LinkoraAxisRamp axisRamp{};
  LinkoraAxisRampOverride rampOverride{};
  LinkoraVelPropOutputRecord output{};
  LinkoraVelPropOutputWorkPar outputWork{};
  LinkoraVelPropOutputActPar outputActual{};
  LinkoraPlaneRotation rotation{};
  // Shared by mctl_LinkHandwheel and mctl_GetHandwheelPar, so whatever the get writes back lands
  // in the record that was linked.
  LinkoraHandwheelRecord handwheel{};
  LinkoraHandwheelData handwheelData{};
  LinkoraPathBufferStatus queueStatus{};
  LinkoraDllPathBufferStatus bufferStatus{};
  LinkoraStopOnInputRecord stopOnInput{};
  LinkoraAmplifierInput amplifierInput{};
  LinkoraSdoFrame sdo{};
  LinkoraPdoAssignment pdoAssignment{};
  // The fake kernel fails PDO reads and writes whose first payload halfword is 0x7FF; COB-ID 0x214
  // keeps both on the success path. The read runs before the write on this same record, so
  // whatever the read leaves in it is what the write then sends.
  LinkoraPdoData pdo{0x214, {}, 2, 0, 0};
  LinkoraPortValue port{};
  LinkoraPortReport portReport{};
  LinkoraPortAccess portAccess{};
  LinkoraTimingRecord timing{};
  LinkoraKernelDataRecord kernelData{};
  // Filled by mctl_GetStatus from the zeroed answer; the record itself is not checked, only the
  // returned word.
  LinkoraMotionControlStatus status{};
  LinkoraAxisStatus axisStatus{};
  // In CNC mode the fake kernel answers the complete status with its status file or zeros, and
  // with success unless a result file is scripted.
  LinkoraCompleteStatusRecord complete{};
};

// Builds the table in the order the calls reach one kernel session. [&] closures capture `a` by
// reference, [=] closures copy only n, p and v, and [] closures pass constants, so every closure
// writes into the caller's object.
std::vector<SuccessWordCase> SuccessWordCases(ExportArguments& a) {
  // n is the element count each position export receives.
  const std::uint32_t n = LINKORA_POSITION_ARRAY_SIZE;
  // Taking the raw pointers here lets the [=] closures copy just pointers; a [=] closure naming
  // `a` would copy the whole ExportArguments and write its results into that copy.
  std::int32_t* p = a.positions.data();
  std::int32_t* v = a.values.data();
  // The list runs top to bottom against one kernel session, so the path entries keep their enable,
  // use, disable order, and the DLL buffer is enabled before its status and transfer and disabled
  // after them.
  return {
      {"mctl_specfct_GetCompleteStatus",
       [&] { return mctl_specfct_GetCompleteStatus(&a.complete, sizeof a.complete); }},
      {"mctl_GetStatus", [&] { return mctl_GetStatus(&a.status, sizeof a.status); }},
      {"mctl_GetAxisStatus",
       [&] { return mctl_GetAxisStatus(0, &a.axisStatus, sizeof a.axisStatus); }},
      {"mctl_Reset", [] { return mctl_Reset(); }},
      {"mctl_Reference", [] { return mctl_Reference(0b1); }},
      {"mctl_ChangeHomePosition", [=] { return mctl_ChangeHomePosition(v, 8); }},
      {"mctl_GetConfiguration",
       [&] { return mctl_GetConfiguration(&a.configuration, sizeof a.configuration); }},
      {"mctl_SetVelocity", [&] { return mctl_SetVelocity(&a.velocity, sizeof a.velocity); }},
      {"mctl_GetVelocity", [&] { return mctl_GetVelocity(&a.velocity, sizeof a.velocity); }},
      {"mctl_SetOverride", [] { return mctl_SetOverride(100); }},
      {"mctl_GetOverride", [&] { return mctl_GetOverride(&a.word); }},
      {"mctl_GetPosition", [=] { return mctl_GetPosition(p, n); }},
      {"mctl_GetDestinationPos", [=] { return mctl_GetDestinationPos(p, n); }},
      {"mctl_GetDesiredPos", [=] { return mctl_GetDesiredPos(p, n); }},
      {"mctl_GetAxisPosition", [=] { return mctl_GetAxisPosition(p, n); }},
      {"mctl_MoveRel", [=] { return mctl_MoveRel(p, n); }},
      {"mctl_MoveAbs", [=] { return mctl_MoveAbs(p, n); }},
      {"mctl_FastRel", [=] { return mctl_FastRel(p, n); }},
      {"mctl_FastAbs", [=] { return mctl_FastAbs(p, n); }},
      {"mctl_CircleRel", [&] { return mctl_CircleRel(&a.circle, sizeof a.circle); }},
      {"mctl_CircleAbs", [&] { return mctl_CircleAbs(&a.circle, sizeof a.circle); }},
      {"mctl_HelixRel", [&] { return mctl_HelixRel(&a.helix, sizeof a.helix); }},
      {"mctl_HelixAbs", [&] { return mctl_HelixAbs(&a.helix, sizeof a.helix); }},
      {"mctl_SetActPosWNP", [] { return mctl_SetActPosWNP(); }},
      {"mctl_SetWNPAbs", [=] { return mctl_SetWNPAbs(p, n); }},
      {"mctl_SetWNPRel", [=] { return mctl_SetWNPRel(p, n); }},
      {"mctl_GetWNP", [=] { return mctl_GetWNP(p, n); }},
      {"mctl_ClearWNP", [] { return mctl_ClearWNP(); }},
      {"mctl_SetMotionState", [] { return mctl_SetMotionState(0); }},
      {"mctl_SetPowerState", [] { return mctl_SetPowerState(1); }},
      {"mctl_SetTeachMode", [] { return mctl_SetTeachMode(0); }},
      {"mctl_SetHwlsMoveOutMode", [] { return mctl_SetHwlsMoveOutMode(0); }},
      {"mctl_HwlsMoveOut", [] { return mctl_HwlsMoveOut(0b1); }},
      {"mctl_LeaveHWLS", [] { return mctl_LeaveHWLS(0b1, 0); }},
      {"mctl_HWLSBridge", [] { return mctl_HWLSBridge(0); }},
      {"mctl_GetPathCoor", [&] { return mctl_GetPathCoor(&a.word); }},
      {"mctl_SetPathCoor", [] { return mctl_SetPathCoor(0b11); }},
      {"mctl_GetAxisGearRatio",
       [&] { return mctl_GetAxisGearRatio(0, &a.gearRatio, sizeof a.gearRatio); }},
      {"mctl_SetAxisGearRatio",
       [&] { return mctl_SetAxisGearRatio(0, &a.gearRatio, sizeof a.gearRatio); }},
      {"mctl_GetRamp", [=] { return mctl_GetRamp(v, 16); }},
      {"mctl_SetRamp", [=] { return mctl_SetRamp(v, 16); }},
      {"mctl_SetCylinderPar", [=] { return mctl_SetCylinderPar(0, v, 4); }},
      {"mctl_GetSWLSStatus", [&] { return mctl_GetSWLSStatus(&a.limits, sizeof a.limits); }},
      {"mctl_SetSWLS", [&] { return mctl_SetSWLS(&a.limits, sizeof a.limits); }},
      {"mctl_EnableSWLS", [] { return mctl_EnableSWLS(0b1, 0b1); }},
      {"mctl_ClearSWLS", [] { return mctl_ClearSWLS(); }},
      {"mctl_SetTestMode", [] { return mctl_SetTestMode(0); }},
      {"mctl_SetHandlingMode", [] { return mctl_SetHandlingMode(0); }},
      {"mctl_SetHandlingMoveMode", [] { return mctl_SetHandlingMoveMode(0, 0); }},
      {"mctl_GetHandlingAxisMovePar", [=] { return mctl_GetHandlingAxisMovePar(0, v, 24); }},
      {"mctl_HandlingAxisMove", [=] { return mctl_HandlingAxisMove(0, v, 16); }},
      {"mctl_HandlingAxisTurn", [=] { return mctl_HandlingAxisTurn(0, v, 8); }},
      {"mctl_SetHandlingAxisMotionState", [] { return mctl_SetHandlingAxisMotionState(0b1, 0); }},
      {"mctl_GetExtHandlingAxisPar",
       [&] { return mctl_GetExtHandlingAxisPar(&a.handlingAxes, sizeof a.handlingAxes); }},
      {"mctl_ChangeLookAheadBuffer", [] { return mctl_ChangeLookAheadBuffer(0, 0); }},
      {"mctl_GetLookAheadBufferStatus", [&] { return mctl_GetLookAheadBufferStatus(0, &a.word); }},
      {"mctl_ExchangeInterAxis", [] { return mctl_ExchangeInterAxis(0, 1); }},
      {"mctl_GetSynAxisGearRatio",
       [&] { return mctl_GetSynAxisGearRatio(0, &a.synRatio, sizeof a.synRatio); }},
      {"mctl_SetSynAxisGearRatio",
       [&] { return mctl_SetSynAxisGearRatio(0, &a.synRatio, sizeof a.synRatio); }},
      {"mctl_SetCncTimeLimitation", [] { return mctl_SetCncTimeLimitation(10, 10); },
       kKernelSuccessWord},
      {"fnCncGetAxisLastOperationError",
       [&] { return fnCncGetAxisLastOperationError(a.words.data()); }},
      {"mctl_ResetReferenceFlag", [] { return mctl_ResetReferenceFlag(0b1); }},
      {"mctl_GetAxisRamp", [&] { return mctl_GetAxisRamp(0, &a.axisRamp, sizeof a.axisRamp); }},
      {"mctl_SetAxisRampOverride",
       [&] { return mctl_SetAxisRampOverride(0, &a.rampOverride, sizeof a.rampOverride); }},
      {"mctl_StartADConversion", [] { return mctl_StartADConversion(0, 0); }},
      {"mctl_GetADValue", [&] { return mctl_GetADValue(0, &a.word, &a.word, &a.value); }},
      {"mctl_SetADtoDistanceFactor", [] { return mctl_SetADtoDistanceFactor(0, 1, 1); }},
      {"mctl_SetDistanceRegulatorArea",
       [] { return mctl_SetDistanceRegulatorArea(0, 0, 1, 2, 3, 1, 1); }},
      {"mctl_StartDistanceRegulator", [] { return mctl_StartDistanceRegulator(0, 0); }},
      {"mctl_GetDistanceRegulatorStatus",
       [&] { return mctl_GetDistanceRegulatorStatus(0, &a.word); }},
      {"mctl_GetDistanceRegulatorPar", [=] { return mctl_GetDistanceRegulatorPar(0, v, 48); }},
      {"mctl_ActivateVelPropOutputMode",
       [&] { return mctl_ActivateVelPropOutputMode(&a.output, sizeof a.output); }},
      {"mctl_DeactivateVelPropOutputMode", [] { return mctl_DeactivateVelPropOutputMode(); }},
      {"mctl_SetVelPropOutputWorkPar",
       [&] { return mctl_SetVelPropOutputWorkPar(&a.outputWork, sizeof a.outputWork); }},
      {"mctl_GetVelPropOutputActPar",
       [&] { return mctl_GetVelPropOutputActPar(&a.outputActual, sizeof a.outputActual); }},
      {"mctl_SetPlaneRotPar", [&] { return mctl_SetPlaneRotPar(&a.rotation, sizeof a.rotation); }},
      {"mctl_GetPlaneRotPar", [&] { return mctl_GetPlaneRotPar(&a.rotation, sizeof a.rotation); }},
      {"mctl_SetPathVelFac", [] { return mctl_SetPathVelFac(100); }},
      {"mctl_GetPathVelFac", [&] { return mctl_GetPathVelFac(&a.word); }},
      {"mctl_LinkHandwheel", [&] { return mctl_LinkHandwheel(&a.handwheel, sizeof a.handwheel); }},
      {"mctl_GetHandwheelPar",
       [&] { return mctl_GetHandwheelPar(&a.handwheel, sizeof a.handwheel); }},
      {"mctl_ActivateHandwheel", [] { return mctl_ActivateHandwheel(0); }},
      {"mctl_GetHandwheelData",
       [&] { return mctl_GetHandwheelData(&a.handwheelData, sizeof a.handwheelData); }},
      {"mctl_GetHandwheelLatchedPos", [=] { return mctl_GetHandwheelLatchedPos(p, n); }},
      {"mctl_UnlinkHandwheel", [] { return mctl_UnlinkHandwheel(); }},
      {"mctl_SetStopOnInputModePar",
       [&] { return mctl_SetStopOnInputModePar(&a.stopOnInput, sizeof a.stopOnInput); }},
      {"mctl_GetStopOnInputModePar",
       [&] { return mctl_GetStopOnInputModePar(&a.stopOnInput, sizeof a.stopOnInput); }},
      {"mctl_GetStopOnInputModeLatchedPos",
       [=] { return mctl_GetStopOnInputModeLatchedPos(p, n); }},
      {"mctl_ReadStopOnInputModeBit", [&] { return mctl_ReadStopOnInputModeBit(0x100, &a.word); }},
      {"mctl_ReadStopOnInputModePort", [&] { return mctl_ReadStopOnInputModePort(&a.word); }},
      {"mctl_RunStopOnInputMode", [] { return mctl_RunStopOnInputMode(0); }},
      {"mctl_ReadMainAmplifyInputBit",
       [&] { return mctl_ReadMainAmplifyInputBit(&a.amplifierInput, 0); }},
      {"mctl_cp_EnablePath", [] { return mctl_cp_EnablePath(0); }},
      {"mctl_cp_SetBufferSize", [] { return mctl_cp_SetBufferSize(8); }},
      {"mctl_cp_GetBufferStatus",
       [&] { return mctl_cp_GetBufferStatus(&a.queueStatus, sizeof a.queueStatus); }},
      {"mctl_cp_SetVelocity", [=] { return mctl_cp_SetVelocity(v, 32); }},
      {"mctl_cp_EventToSet", [] { return mctl_cp_EventToSet("success-word-point"); }},
      {"mctl_cp_StartPath", [] { return mctl_cp_StartPath(0); }},
      {"mctl_cp_EndPath", [] { return mctl_cp_EndPath(0); }},
      {"mctl_cp_EnableDllPathBuffer", [] { return mctl_cp_EnableDllPathBuffer(0); }},
      {"mctl_cp_GetDllPathBufferStatus",
       [&] { return mctl_cp_GetDllPathBufferStatus(&a.bufferStatus, sizeof a.bufferStatus); }},
      {"mctl_cp_TransferDllPathBuffer", [&] { return mctl_cp_TransferDllPathBuffer(&a.word); }},
      {"mctl_cp_DisableDllPathBuffer", [] { return mctl_cp_DisableDllPathBuffer(0); }},
      {"mctl_cp_DisablePath", [] { return mctl_cp_DisablePath(0); }},
      {"cpctl_ComViaSdo", [&] { return cpctl_ComViaSdo(&a.sdo, sizeof a.sdo); }},
      {"cpctl_AssignPdo",
       [&] { return cpctl_AssignPdo(&a.pdoAssignment, sizeof a.pdoAssignment); }},
      {"cpctl_ReadPdo", [&] { return cpctl_ReadPdo(&a.pdo, sizeof a.pdo); }},
      {"cpctl_WritePdo", [&] { return cpctl_WritePdo(&a.pdo, sizeof a.pdo); }, kKernelSuccessWord},
      {"cpctl_ClearPdo", [] { return cpctl_ClearPdo(0x214); }},
      {"fnDynPortIn", [&] { return fnDynPortIn(&a.port); }},
      {"fnDynPortOut", [&] { return fnDynPortOut(&a.port); }},
      {"fnStaPortReport", [&] { return fnStaPortReport(&a.portReport); }},
      {"fnStaPortAccess", [&] { return fnStaPortAccess(&a.portAccess); }},
      {"fnStaPortGetCon", [&] { return fnStaPortGetCon(&a.portReport); }},
      {"fnGetLatencyTime", [&] { return fnGetLatencyTime(&a.timing); }},
      {"fnGetDataRecord", [&] { return fnGetDataRecord(&a.kernelData); }},
  };
}

// The motion fixture, with the fake kernel's PDO log also routed to a file so that the four PDO
// commands have somewhere to append their 44-byte payloads.
class ExportSuccessWordTest : public MotionLogTest {
 protected:
  // The environment variable must be set before the fake kernel process starts, because the child
  // inherits its environment at spawn; overwrite 1 replaces any value left by an earlier test in
  // the same process.
  void SetUpFakeKernel() override {
    ::setenv("VANTOR_FAKE_KERNEL_PDO_FILE", Path("pdo").c_str(), 1);
  }
};

// The scripted kernel answers every request with its success word.
TEST_F(ExportSuccessWordTest, EveryExportForwardingTheKernelAnswersItsOwnSuccessWord) {
  // CNC mode first: outside it the fake kernel answers the complete status, the reset and every
  // motion command except code 83 with its not-initialised word.
  EnterCncMode(3, 4, 20);
  // Declared before the table and kept until the loop ends, as the closures that point into it
  // require.
  ExportArguments arguments;
  // The returned vector is a temporary that the range-for keeps alive for the whole loop.
  for (const SuccessWordCase& c : SuccessWordCases(arguments)) {
    // EXPECT rather than ASSERT, so one export returning the wrong word does not hide the others;
    // the streamed name tells which export failed.
    EXPECT_EQ(c.call(), c.success) << c.name;
  }
}

}  // namespace
}  // namespace linkora_test
