/* The public headers are plain C: an application in C includes them as
 * they are. */
#include "interface/include/linkora.h"
#include "interface/include/linkora_drill.h"
#include "interface/include/linkora_ui.h"

/* Declared before the definition so the external definition has a prior prototype in C. */
size_t LinkoraCRecordSize(void);

size_t LinkoraCRecordSize(void) {
  /* Each sizeof compiles only if its type is complete when the headers are read as C. The
     short-size macro must also expand to a C expression. */
  return sizeof(LinkoraCanInitRecord) + LINKORA_CAN_INIT_RECORD_SHORT_SIZE +
         sizeof(LinkoraDrillMotionTable) + sizeof(LinkoraCompleteStatusRecord) +
         sizeof(LinkoraMotionControlStatus) + sizeof(LinkoraAxisStatus) +
         sizeof(LinkoraPathBufferStatus) + sizeof(LinkoraDllPathBufferStatus);
}

size_t LinkoraCMachineRecordSize(void);

size_t LinkoraCMachineRecordSize(void) {
  /* The machine records' types, each checked the same way. */
  return sizeof(LinkoraGearRatio) + sizeof(LinkoraSynAxisGearRatio) + sizeof(LinkoraExtHandlingAxisList) + sizeof(LinkoraSwlsRecord) +
         sizeof(LinkoraAxisRamp) + sizeof(LinkoraAxisRampOverride) +
         sizeof(LinkoraVelPropOutputRecord) + sizeof(LinkoraVelPropOutputWorkPar) +
         sizeof(LinkoraVelPropOutputActPar) + sizeof(LinkoraPlaneRotation);
}

size_t LinkoraCHandwheelRecordSize(void);

size_t LinkoraCHandwheelRecordSize(void) {
  return sizeof(LinkoraHandwheelRecord) + sizeof(LinkoraHandwheelData);
}

size_t LinkoraCDiagnosisRecordSize(void);

size_t LinkoraCDiagnosisRecordSize(void) { return sizeof(LinkoraDiagnosisErrorList); }

size_t LinkoraCCanopenRecordSize(void);

size_t LinkoraCCanopenRecordSize(void) {
  /* offsetof on Data also checks that the member exists under that name in C. */
  return sizeof(LinkoraDomainTransfer) + sizeof(LinkoraDeclareChannel) + sizeof(LinkoraPortValue) +
         sizeof(LinkoraPortReport) + sizeof(LinkoraPortAccess) + sizeof(LinkoraTimingRecord) +
         sizeof(LinkoraKernelDataRecord) + offsetof(LinkoraDomainTransfer, Data);
}

size_t LinkoraCUiRecordSize(void);

/* The UI header's callback and box types must be complete in C as well. */
size_t LinkoraCUiRecordSize(void) { return sizeof(LinkoraUiCallbacks) + sizeof(LinkoraBox); }
