/* pivex: the handling-axis library of the configuration program.
 *
 * A plain C interface. Every function returns a 32-bit result code: its low
 * 16 bits are 0 on success and otherwise index both text arrays below; its
 * two top bits give the severity (11 error, 10 warning, 01 information).
 * Axes are numbered 1..AxisNo of group HandlingAxis of the parameter file
 * given to pivex_Initialize. All functions may be called from any thread. */
#ifndef VANTOR_PIVEX_H
#define VANTOR_PIVEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t PivexResult;

#if defined(__GNUC__)
#define PIVEX_API __attribute__((visibility("default")))
#else
#define PIVEX_API
#endif

#define PIVEX_SEVERITY_MASK 0xC0000000u
#define PIVEX_SEVERITY_ERROR 0xC0000000u
#define PIVEX_SEVERITY_WARNING 0x80000000u
#define PIVEX_SEVERITY_INFORMATION 0x40000000u
#define PIVEX_TEXT_INDEX(result) ((uint32_t)(result)&0xFFFFu)
#define PIVEX_SUCCEEDED(result) (PIVEX_TEXT_INDEX(result) == 0u)

#define PIVEX_OK 0x00000000u
#define PIVEX_E_NOT_INITIALISED 0xC0000001u
#define PIVEX_E_BAD_AXIS 0xC0000002u
#define PIVEX_E_PARAMETER_FILE 0xC0000003u
#define PIVEX_W_ALREADY_INITIALISED 0x80000004u
#define PIVEX_E_BAD_VALUE 0xC0000005u
#define PIVEX_E_AXIS_BUSY 0xC0000006u
#define PIVEX_E_NOT_REFERENCED 0xC0000007u
#define PIVEX_E_SOFTWARE_LIMIT 0xC0000008u
#define PIVEX_E_LIMIT_SWITCH_ACTIVE 0xC0000009u
#define PIVEX_E_LIMIT_SWITCH_REACHED 0xC000000Au
#define PIVEX_E_AXIS_FAULT 0xC000000Bu
#define PIVEX_E_STOP_MODE 0xC000000Cu
#define PIVEX_W_MOTION_ABORTED 0x8000000Du
#define PIVEX_W_MOTION_BROKEN 0x8000000Eu
#define PIVEX_E_LIBRARY_EXITED 0xC000000Fu
#define PIVEX_W_TIMEOUT 0x80000010u
#define PIVEX_E_BAD_EVENT 0xC0000011u
#define PIVEX_E_NO_TARGET 0xC0000012u
#define PIVEX_I_NO_LIMIT_SWITCH 0x40000013u
#define PIVEX_I_WATCH_RUNNING 0x40000014u
#define PIVEX_E_SELF_SYNCHRONISATION 0xC0000015u

#define PIVEX_EVENT_POSREACHED 1u
#define PIVEX_TIMEOUT_INFINITY (-1)
#define PIVEX_STANDARD_SLEEPTIME 50u

#define PIVEX_ERROR_TEXT_LENGTH 1024

/* Nineteen 32-bit flags (0 or 1), 76 bytes. */
typedef struct PivexAxisStatus {
  int32_t IsBusy;
  int32_t HardwareFail;
  int32_t CommunicationFail;
  int32_t PowerFail;
  int32_t CurrentLimiter;
  int32_t HWLSNegActive;
  int32_t HWLSPosActive;
  int32_t HWLSDuringMotion;
  int32_t SwitchOnDisabled;
  int32_t ReadyToSwitchOn;
  int32_t SwitchedOn;
  int32_t OperationEnable;
  int32_t Fault;
  int32_t FaultReactionActive;
  int32_t NeedReferenceRun;
  int32_t InMotion;
  int32_t InStopMode;
  int32_t IsMoving;
  int32_t AfterRunError;
} PivexAxisStatus;

/* Error texts, German and English, pivex_global_errorTextCount rows each. */
extern PIVEX_API const char pivex_global_strError[][PIVEX_ERROR_TEXT_LENGTH];
extern PIVEX_API const char pivex_global_strError_eng[][PIVEX_ERROR_TEXT_LENGTH];
extern PIVEX_API const uint32_t pivex_global_errorTextCount;

/* Loads the axes of a parameter file; pivex_Exit ends every wait and forgets them. */
PIVEX_API PivexResult pivex_Initialize(const char* parameterFilePath);
PIVEX_API PivexResult pivex_Exit(void);
/* Writes the library's version to the debug output. */
PIVEX_API PivexResult pivex_Version(void);

/* Velocities in micrometres per second, accelerations in micrometres per
 * second squared, positions and distances in micrometres. */
PIVEX_API PivexResult pivex_SetVelocity(uint32_t axis, int32_t velocity);
PIVEX_API PivexResult pivex_SetAcceleration(uint32_t axis, int32_t acceleration);
PIVEX_API PivexResult pivex_MoveAbs(uint32_t axis, int32_t position);
PIVEX_API PivexResult pivex_MoveRel(uint32_t axis, int32_t distance);
/* Turns at a signed velocity until stopped; no target is ever reached. */
PIVEX_API PivexResult pivex_Rotate(uint32_t axis, int32_t velocity);

/* Quick stop: ends motion and homing at once. */
PIVEX_API PivexResult pivex_Break(uint32_t axis);
/* Clears a fault and the stop mode. */
PIVEX_API PivexResult pivex_Reset(uint32_t axis);
/* Leaves the stop mode. */
PIVEX_API PivexResult pivex_Start(uint32_t axis);
/* Brakes to rest and enters the stop mode (motion refused until start or reset). */
PIVEX_API PivexResult pivex_Stop(uint32_t axis);
/* Brakes to rest; a wait for the motion fails. */
PIVEX_API PivexResult pivex_Abort(uint32_t axis);
/* Moves off an active hardware limit switch. */
PIVEX_API PivexResult pivex_LeaveHWLS(uint32_t axis);
/* Homing: travels to the reference mark and returns when it is reached,
 * broken, aborted or the library exits. */
PIVEX_API PivexResult pivex_Reference(uint32_t axis);
/* Homing at the actual position (no travel). */
PIVEX_API PivexResult pivex_ReferenceActPos(uint32_t axis);
/* Takes over the partner's position (both axes at rest). */
PIVEX_API PivexResult pivex_Synchronize(uint32_t axis, uint32_t partnerAxis);

PIVEX_API PivexResult pivex_GetPosition(uint32_t axis, int32_t* position);
PIVEX_API PivexResult pivex_GetPositionNC(uint32_t axis, int32_t* position);
PIVEX_API PivexResult pivex_GetActVelocity(uint32_t axis, int32_t* velocity);
/* size must be sizeof(PivexAxisStatus). */
PIVEX_API PivexResult pivex_GetStatus(uint32_t axis, PivexAxisStatus* status, uint32_t size);

/* Waits for an event of an axis: returns at once when the axis is at rest;
 * fails on abort, break, fault, pivex_Exit or the time-out (milliseconds,
 * PIVEX_TIMEOUT_INFINITY for none). sleepTime bounds how long the axis goes
 * unwatched (milliseconds). */
PIVEX_API PivexResult pivex_WaitForEvent(uint32_t axis, uint32_t event, int32_t timeout,
                                         uint32_t sleepTime);

/* Supervision: a thread that watches the enabled axes for limit switches. */
PIVEX_API PivexResult pivex_EnableSupervision(uint32_t axis);
PIVEX_API PivexResult pivex_InitSystemWatchThread(void);
PIVEX_API PivexResult pivex_ExitSystemWatchThread(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_PIVEX_H */
