/* The handling-axis library as a C caller sees it: only pivex.h. Each check
 * returns 0 when it holds, else the line of the first expectation that
 * failed, and leaves the library exited. The parameter files come from the
 * test driver: axis 1 with software limits -100000..100000, axis 2 without
 * (its limit switches at -150000 and 150000), axis 3 with homing so slow
 * that it never ends by itself. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "platform/pivex/include/pivex.h"
#include "platform/pivex/tests/pivex_c_check.h"

/* The library is exited before the failing line is returned, so the next check in the same process
   starts uninitialised. The do-while(0) wrapper lets the macro stand as a single statement. */
#define EXPECT(condition) \
  do {                    \
    if (!(condition)) {   \
      pivex_Exit();       \
      return __LINE__;    \
    }                     \
  } while (0)

/* These are large enough that the test moves of tens of thousands of units finish quickly. */
#define FAST_VELOCITY 5000000
#define FAST_ACCELERATION 50000000
/* At this speed, a relative move of 50000 needs at least 5000 s and a move of 100000 needs at
   least 10000 s, so these moves are certain to be running when a wait gives up or another thread
   intervenes. */
#define SLOW_VELOCITY 10
/* 30000 one-millisecond polls give a bound of about 30 s. */
#define POLL_LIMIT 30000 /* one-millisecond polls: a generous bound */

/* The span is split into whole seconds and nanoseconds, because tv_nsec must stay below one
   billion. For example, 1500 becomes 1 s and 500000000 ns. */
static void SleepMilliseconds(long milliseconds) {
  struct timespec span;
  span.tv_sec = milliseconds / 1000;
  span.tv_nsec = (milliseconds % 1000) * 1000000L;
  nanosleep(&span, NULL);
}

/* Compares only the severity bits, so warnings and information codes do not count as errors. */
static int IsError(PivexResult result) {
  return (result & PIVEX_SEVERITY_MASK) == PIVEX_SEVERITY_ERROR;
}

/* The buffer is filled with 0xFF both before the call and after a failed call. Any flag therefore
   fails both the == 0 and the == 1 expectations if the query did not succeed. The size argument
   lets the library reject buffers that are too small. */
static PivexAxisStatus StatusOf(uint32_t axis) {
  PivexAxisStatus status;
  memset(&status, 0xFF, sizeof status);
  if (pivex_GetStatus(axis, &status, (uint32_t)sizeof status) != PIVEX_OK)
    memset(&status, 0xFF, sizeof status);
  return status;
}

/* If the call fails, -1 is returned unchanged. */
static int32_t PositionOf(uint32_t axis) {
  int32_t position = -1;
  pivex_GetPosition(axis, &position);
  return position;
}

/* Polls until the axis reports a running command; 0 when it never does. */
static int AwaitBusy(uint32_t axis) {
  /* Returns as soon as the axis reports IsBusy, or gives up after POLL_LIMIT polls. */
  int poll;
  for (poll = 0; poll < POLL_LIMIT; ++poll) {
    if (StatusOf(axis).IsBusy == 1) return 1;
    SleepMilliseconds(1);
  }
  return 0;
}

/* && short-circuits, so the acceleration is not set when setting the velocity fails. */
static int FastAxis(uint32_t axis) {
  return pivex_SetVelocity(axis, FAST_VELOCITY) == PIVEX_OK &&
         pivex_SetAcceleration(axis, FAST_ACCELERATION) == PIVEX_OK;
}

/* Expects every call made before Initialize to fail with NOT_INITIALISED, including Exit itself.
   An unreadable path and NULL both leave the library uninitialised, which is why the following
   Initialize succeeds. */
int PivexCBeforeInitialisationAndBadAxes(const char* path) {
  PivexAxisStatus status;
  int32_t value = 0;
  EXPECT(pivex_MoveAbs(1, 0) == PIVEX_E_NOT_INITIALISED);
  EXPECT(pivex_GetStatus(1, &status, (uint32_t)sizeof status) == PIVEX_E_NOT_INITIALISED);
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_E_NOT_INITIALISED);
  EXPECT(pivex_InitSystemWatchThread() == PIVEX_E_NOT_INITIALISED);
  EXPECT(pivex_Exit() == PIVEX_E_NOT_INITIALISED);
  EXPECT(pivex_Initialize("/nonexistent/handling.ini") == PIVEX_E_PARAMETER_FILE);
  EXPECT(pivex_Initialize(NULL) == PIVEX_E_PARAMETER_FILE);

  EXPECT(pivex_Initialize(path) == PIVEX_OK);
  /* A second Initialize is only a warning, and the library stays initialised. */
  EXPECT(pivex_Initialize(path) == PIVEX_W_ALREADY_INITIALISED);
  /* Axes are numbered 1 to 3. Zero, 4 and the largest uint32_t are all refused, and Synchronize
     checks its second axis too. */
  EXPECT(pivex_Reset(0) == PIVEX_E_BAD_AXIS);
  EXPECT(pivex_Reset(4) == PIVEX_E_BAD_AXIS);
  EXPECT(pivex_GetPosition(0xFFFFFFFFu, &value) == PIVEX_E_BAD_AXIS);
  EXPECT(pivex_Synchronize(1, 4) == PIVEX_E_BAD_AXIS);
  /* A status buffer even one byte short of sizeof(PivexAxisStatus) is refused. */
  EXPECT(pivex_GetStatus(1, &status, (uint32_t)sizeof status - 1) == PIVEX_E_BAD_VALUE);
  EXPECT(pivex_GetStatus(1, NULL, (uint32_t)sizeof status) == PIVEX_E_BAD_VALUE);
  EXPECT(pivex_GetPosition(1, NULL) == PIVEX_E_BAD_VALUE);
  EXPECT(pivex_SetVelocity(1, 0) == PIVEX_E_BAD_VALUE);
  EXPECT(pivex_SetAcceleration(1, -1) == PIVEX_E_BAD_VALUE);
  /* An event code the library does not know fails with BAD_EVENT, even with time-out 0. */
  EXPECT(pivex_WaitForEvent(1, 2, 0, PIVEX_STANDARD_SLEEPTIME) == PIVEX_E_BAD_EVENT);

  /* A fresh axis is expected to be enabled and idle but still to need homing. */
  status = StatusOf(1);
  EXPECT(status.NeedReferenceRun == 1 && status.IsBusy == 0 && status.Fault == 0);
  EXPECT(status.OperationEnable == 1 && status.ReadyToSwitchOn == 1 && status.SwitchedOn == 1);
  /* An absolute move is refused until the axis is referenced. Relative moves are accepted on
     unhomed axes elsewhere in these checks. */
  EXPECT(pivex_MoveAbs(1, 1000) == PIVEX_E_NOT_REFERENCED);
  EXPECT(pivex_Exit() == PIVEX_OK);
  /* After Exit, calls fail exactly as they did before initialisation. */
  EXPECT(pivex_Reset(1) == PIVEX_E_NOT_INITIALISED);
  return 0;
}

/* Covers homing at the current position, absolute and relative moves awaited to their exact
   targets, a busy refusal, and a wait that times out. */
int PivexCMoveAwaitedAndWaitAtRest(const char* path) {
  int32_t velocity = -1;
  EXPECT(pivex_Initialize(path) == PIVEX_OK);
  /* At rest a wait returns at once: with time-out 0 a wait would time out. */
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, 0, PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
  /* Homes at the current position without moving, which clears NeedReferenceRun. */
  EXPECT(pivex_ReferenceActPos(1) == PIVEX_OK);
  EXPECT(StatusOf(1).NeedReferenceRun == 0);
  EXPECT(FastAxis(1));
  /* Uses the fast settings, so the move ends well within the infinite wait. */
  EXPECT(pivex_MoveAbs(1, 40000) == PIVEX_OK);
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
  EXPECT(PositionOf(1) == 40000);
  /* Once the position is reached, the actual velocity is expected to be exactly 0. */
  EXPECT(pivex_GetActVelocity(1, &velocity) == PIVEX_OK && velocity == 0);
  EXPECT(StatusOf(1).IsBusy == 0 && StatusOf(1).InMotion == 0);
  EXPECT(pivex_MoveRel(1, -15000) == PIVEX_OK);
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
  EXPECT(PositionOf(1) == 25000);
  /* A slow move is still under way when a short wait gives up. */
  EXPECT(pivex_SetVelocity(1, SLOW_VELOCITY) == PIVEX_OK);
  /* At SLOW_VELOCITY, this move of 50000 needs at least 5000 s, so it is still running during the
     next two calls. */
  EXPECT(pivex_MoveRel(1, 50000) == PIVEX_OK);
  /* A second command is refused while the axis is busy. */
  EXPECT(pivex_MoveRel(1, 10) == PIVEX_E_AXIS_BUSY);
  /* A wait that ends by time-out returns a warning, not an error. Exit is then expected to succeed
     even though the move is still running. */
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, 20, PIVEX_STANDARD_SLEEPTIME) ==
         PIVEX_W_TIMEOUT);
  EXPECT(pivex_Exit() == PIVEX_OK);
  return 0;
}

/* Shares an axis and a result between the main thread and one started thread. The worker writes
   result, and the main thread reads it only after pthread_join. */
struct Worker {
  pthread_t thread;
  uint32_t axis;
  PivexResult result;
};

/* pivex_Reference blocks until homing ends, so the result shows how it ended. */
static void* RunReference(void* argument) {
  struct Worker* worker = (struct Worker*)argument;
  worker->result = pivex_Reference(worker->axis);
  return NULL;
}

/* Blocks in an infinite wait until another thread ends it. */
static void* RunWait(void* argument) {
  struct Worker* worker = (struct Worker*)argument;
  worker->result = pivex_WaitForEvent(worker->axis, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                                      PIVEX_STANDARD_SLEEPTIME);
  return NULL;
}

/* Homes axis 3 from another thread and breaks it midway, expecting the blocked Reference to return
   W_MOTION_BROKEN. */
int PivexCReferenceBrokenFromAnotherThread(const char* path) {
  struct Worker worker;
  EXPECT(pivex_Initialize(path) == PIVEX_OK);
  /* Far from the reference mark, so that homing would take many minutes. */
  EXPECT(FastAxis(3));
  EXPECT(pivex_MoveRel(3, 100000) == PIVEX_OK);
  EXPECT(pivex_WaitForEvent(3, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
  worker.axis = 3;
  worker.result = PIVEX_OK;
  /* The worker's call blocks for as long as the homing runs, so the main thread has to observe the
     homing through status polls. */
  EXPECT(pthread_create(&worker.thread, NULL, RunReference, &worker) == 0);
  /* Exit is called before the join so that the blocked call can end; otherwise the join would wait
     on a homing of many minutes. */
  if (!AwaitBusy(3)) {
    pivex_Exit();
    pthread_join(worker.thread, NULL);
    return __LINE__;
  }
  /* Break is expected to end the homing and return OK to the calling thread. */
  EXPECT(pivex_Break(3) == PIVEX_OK);
  pthread_join(worker.thread, NULL);
  EXPECT(worker.result == PIVEX_W_MOTION_BROKEN);
  /* An interrupted homing leaves the axis unreferenced and at rest. */
  EXPECT(StatusOf(3).NeedReferenceRun == 1 && StatusOf(3).IsMoving == 0);
  /* The axis is expected to stop between its start at 100000 and the mark, which is never reached. */
  EXPECT(PositionOf(3) <= 100000 && PositionOf(3) > 0);
  EXPECT(pivex_Exit() == PIVEX_OK);
  return 0;
}

/* Homes axis 1 to completion after moving it 5 units off. Reset is accepted even without a fault,
   and the homing is expected to end at position 0. */
int PivexCReferenceReachesTheMark(const char* path) {
  EXPECT(pivex_Initialize(path) == PIVEX_OK);
  EXPECT(FastAxis(1));
  EXPECT(pivex_MoveRel(1, 5) == PIVEX_OK);
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
  EXPECT(pivex_Reset(1) == PIVEX_OK);
  EXPECT(pivex_Reference(1) == PIVEX_OK);
  EXPECT(PositionOf(1) == 0);
  EXPECT(StatusOf(1).NeedReferenceRun == 0);
  EXPECT(pivex_Exit() == PIVEX_OK);
  return 0;
}

/* how: 0 abort, 1 break, 2 exit, each from another thread while the caller waits. */
int PivexCWaitEndedFromAnotherThread(const char* path, int how) {
  /* Indexed by how. Abort and Break end the wait with warnings, whereas Exit ends it with an
     error. */
  static const PivexResult expected[3] = {PIVEX_W_MOTION_ABORTED, PIVEX_W_MOTION_BROKEN,
                                          PIVEX_E_LIBRARY_EXITED};
  struct Worker waiter;
  /* Guards the index into expected. */
  EXPECT(how >= 0 && how < 3);
  EXPECT(pivex_Initialize(path) == PIVEX_OK);
  EXPECT(pivex_SetVelocity(3, SLOW_VELOCITY) == PIVEX_OK);
  /* At SLOW_VELOCITY, this move takes at least 10000 s. */
  EXPECT(pivex_MoveRel(3, 100000) == PIVEX_OK);
  waiter.axis = 3;
  waiter.result = PIVEX_OK;
  EXPECT(pthread_create(&waiter.thread, NULL, RunWait, &waiter) == 0);
  /* The waiter starts on a motion of hours; a second is ample for it to block. */
  SleepMilliseconds(1000);
  /* The return values of these calls are not checked; only the waiter's result matters. */
  if (how == 0) pivex_Abort(3);
  if (how == 1) pivex_Break(3);
  if (how == 2) pivex_Exit();
  pthread_join(waiter.thread, NULL);
  EXPECT(waiter.result == expected[how]);
  if (how == 0) {
    /* Braking then comes to rest, and a new wait sees the end of it. */
    EXPECT(pivex_WaitForEvent(3, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                              PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
    EXPECT(StatusOf(3).IsMoving == 0);
  }
  /* The result is ignored, because for how == 2 the library is already exited and this call fails. */
  pivex_Exit();
  return 0;
}

/* Checks software limits on axis 1 and hardware limit switches on axis 2. */
int PivexCLimits(const char* path) {
  PivexAxisStatus status;
  EXPECT(pivex_Initialize(path) == PIVEX_OK);
  /* Software limits of axis 1 refuse targets beyond them. */
  EXPECT(pivex_ReferenceActPos(1) == PIVEX_OK);
  EXPECT(FastAxis(1));
  /* Targets one unit past either limit are refused, whether absolute or relative. */
  EXPECT(pivex_MoveAbs(1, 100001) == PIVEX_E_SOFTWARE_LIMIT);
  EXPECT(pivex_MoveRel(1, -100001) == PIVEX_E_SOFTWARE_LIMIT);
  /* The limit itself is reachable. */
  EXPECT(pivex_MoveAbs(1, 100000) == PIVEX_OK);
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
  EXPECT(PositionOf(1) == 100000);

  /* Axis 2 has none and runs into its positive limit switch. */
  EXPECT(FastAxis(2));
  /* With no switch active, LeaveHWLS returns only an information code. */
  EXPECT(pivex_LeaveHWLS(2) == PIVEX_I_NO_LIMIT_SWITCH);
  /* A relative move of 400000 would pass the switch at 150000. The wait is expected to end with
     LIMIT_SWITCH_REACHED, with the axis exactly at the switch. */
  EXPECT(pivex_MoveRel(2, 400000) == PIVEX_OK);
  EXPECT(pivex_WaitForEvent(2, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_E_LIMIT_SWITCH_REACHED);
  EXPECT(PositionOf(2) == 150000);
  status = StatusOf(2);
  /* Reaching the switch faults the axis and disables it, and the fault records that the switch was
     hit during motion. */
  EXPECT(status.Fault == 1 && status.HWLSPosActive == 1 && status.HWLSDuringMotion == 1);
  EXPECT(status.HWLSNegActive == 0 && status.OperationEnable == 0 && status.IsBusy == 0);
  /* A faulted axis fails even a wait with time-out 0, rather than returning the wait result. */
  EXPECT(pivex_WaitForEvent(2, PIVEX_EVENT_POSREACHED, 0, PIVEX_STANDARD_SLEEPTIME) ==
         PIVEX_E_AXIS_FAULT);
  /* The order below matters. Moves are refused while the axis is faulted. After Reset they are
     still refused while the switch is active. Only LeaveHWLS, whose move is then awaited, clears
     both. */
  EXPECT(pivex_MoveRel(2, -1000) == PIVEX_E_AXIS_FAULT);
  EXPECT(pivex_Reset(2) == PIVEX_OK);
  EXPECT(pivex_MoveRel(2, -1000) == PIVEX_E_LIMIT_SWITCH_ACTIVE);
  EXPECT(pivex_LeaveHWLS(2) == PIVEX_OK);
  EXPECT(pivex_WaitForEvent(2, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
  /* Leaving the switch is expected to end at 100000. */
  EXPECT(PositionOf(2) == 100000);
  status = StatusOf(2);
  EXPECT(status.HWLSPosActive == 0 && status.Fault == 0 && status.HWLSDuringMotion == 0);

  /* The negative switch likewise, reached from the far side of the mark. */
  EXPECT(pivex_MoveRel(2, -300000) == PIVEX_OK);
  /* From 100000, a move of -300000 would reach -200000, which is past the negative switch at
     -150000. */
  EXPECT(pivex_WaitForEvent(2, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_E_LIMIT_SWITCH_REACHED);
  EXPECT(PositionOf(2) == -150000 && StatusOf(2).HWLSNegActive == 1);
  EXPECT(pivex_Exit() == PIVEX_OK);
  return 0;
}

/* Rotation is tested on an unhomed axis. Zero velocity is refused, the sign gives the direction,
   and Stop brings the axis to rest in stop mode, which refuses moves until Start. */
int PivexCRotationStopAndSynchronisation(const char* path) {
  int32_t velocity = 0;
  int poll;
  EXPECT(pivex_Initialize(path) == PIVEX_OK);
  EXPECT(pivex_SetAcceleration(1, 1000000) == PIVEX_OK);
  EXPECT(pivex_Rotate(1, 0) == PIVEX_E_BAD_VALUE);
  EXPECT(pivex_Rotate(1, -2000) == PIVEX_OK);
  /* A turning axis has no target: a wait for one fails at once. */
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_E_NO_TARGET);
  /* Polls until the axis reaches the commanded velocity, or until POLL_LIMIT polls have passed. */
  for (poll = 0; poll < POLL_LIMIT && velocity != -2000; ++poll) {
    pivex_GetActVelocity(1, &velocity);
    SleepMilliseconds(1);
  }
  EXPECT(velocity == -2000 && StatusOf(1).IsMoving == 1);
  /* Stop is expected to end the rotation, and the wait returns OK once the axis is at rest. */
  EXPECT(pivex_Stop(1) == PIVEX_OK);
  EXPECT(pivex_WaitForEvent(1, PIVEX_EVENT_POSREACHED, PIVEX_TIMEOUT_INFINITY,
                            PIVEX_STANDARD_SLEEPTIME) == PIVEX_OK);
  EXPECT(StatusOf(1).InStopMode == 1 && StatusOf(1).IsMoving == 0);
  EXPECT(pivex_MoveRel(1, 10) == PIVEX_E_STOP_MODE);
  EXPECT(pivex_Start(1) == PIVEX_OK);
  EXPECT(StatusOf(1).InStopMode == 0);

  /* Afterwards both axes are expected to report the same position. */
  EXPECT(pivex_Synchronize(2, 2) == PIVEX_E_SELF_SYNCHRONISATION);
  EXPECT(pivex_Synchronize(2, 1) == PIVEX_OK);
  EXPECT(PositionOf(2) == PositionOf(1));

  EXPECT(pivex_EnableSupervision(1) == PIVEX_OK);
  /* Only one watch thread runs at a time. A second start is reported as information, and the
     thread can be started again after ExitSystemWatchThread. */
  EXPECT(pivex_InitSystemWatchThread() == PIVEX_OK);
  EXPECT(pivex_InitSystemWatchThread() == PIVEX_I_WATCH_RUNNING);
  EXPECT(pivex_ExitSystemWatchThread() == PIVEX_OK);
  EXPECT(pivex_InitSystemWatchThread() == PIVEX_OK);
  /* Exit ends a running supervision too. */
  EXPECT(pivex_Exit() == PIVEX_OK);
  return 0;
}

/* Checks that each result code has the severity bits expected for it, is not counted as success,
   and indexes a terminated, non-empty row in both text tables. */
int PivexCEverySeverityHasARow(void) {
  static const struct {
    PivexResult code;
    uint32_t severity;
  } codes[] = {
      {PIVEX_E_NOT_INITIALISED, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_BAD_AXIS, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_PARAMETER_FILE, PIVEX_SEVERITY_ERROR},
      {PIVEX_W_ALREADY_INITIALISED, PIVEX_SEVERITY_WARNING},
      {PIVEX_E_BAD_VALUE, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_AXIS_BUSY, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_NOT_REFERENCED, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_SOFTWARE_LIMIT, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_LIMIT_SWITCH_ACTIVE, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_LIMIT_SWITCH_REACHED, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_AXIS_FAULT, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_STOP_MODE, PIVEX_SEVERITY_ERROR},
      {PIVEX_W_MOTION_ABORTED, PIVEX_SEVERITY_WARNING},
      {PIVEX_W_MOTION_BROKEN, PIVEX_SEVERITY_WARNING},
      {PIVEX_E_LIBRARY_EXITED, PIVEX_SEVERITY_ERROR},
      {PIVEX_W_TIMEOUT, PIVEX_SEVERITY_WARNING},
      {PIVEX_E_BAD_EVENT, PIVEX_SEVERITY_ERROR},
      {PIVEX_E_NO_TARGET, PIVEX_SEVERITY_ERROR},
      {PIVEX_I_NO_LIMIT_SWITCH, PIVEX_SEVERITY_INFORMATION},
      {PIVEX_I_WATCH_RUNNING, PIVEX_SEVERITY_INFORMATION},
      {PIVEX_E_SELF_SYNCHRONISATION, PIVEX_SEVERITY_ERROR},
  };
  /* There are 21 codes here. The tables have one row more, for PIVEX_OK in row 0. */
  const size_t count = sizeof codes / sizeof codes[0];
  size_t i;
  uint32_t row;
  EXPECT(pivex_global_errorTextCount == count + 1);
  EXPECT(PIVEX_SUCCEEDED(PIVEX_OK) && !IsError(PIVEX_OK));
  for (i = 0; i < count; ++i) {
    EXPECT((codes[i].code & PIVEX_SEVERITY_MASK) == codes[i].severity);
    EXPECT(!PIVEX_SUCCEEDED(codes[i].code));
    /* Each code's row is its position in this table plus one, so this table must keep the order of
       the text arrays. */
    EXPECT(PIVEX_TEXT_INDEX(codes[i].code) == i + 1);
  }
  /* memchr confirms a terminator within the fixed width before the row is read as a string. */
  for (row = 0; row < pivex_global_errorTextCount; ++row) {
    EXPECT(memchr(pivex_global_strError[row], '\0', PIVEX_ERROR_TEXT_LENGTH) != NULL);
    EXPECT(memchr(pivex_global_strError_eng[row], '\0', PIVEX_ERROR_TEXT_LENGTH) != NULL);
    EXPECT(pivex_global_strError[row][0] != '\0' && pivex_global_strError_eng[row][0] != '\0');
  }
  /* Spot-checks that a code's index leads to its own English text. */
  EXPECT(strcmp(pivex_global_strError_eng[PIVEX_TEXT_INDEX(PIVEX_W_MOTION_BROKEN)],
                "The motion was ended by a quick stop.") == 0);
  /* Fixes the size of the status struct that C callers allocate. */
  EXPECT(sizeof(PivexAxisStatus) == 76);
  return 0;
}
