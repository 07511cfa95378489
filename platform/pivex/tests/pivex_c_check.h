/* The C caller's checks of the handling-axis library (pivex_c_check.c),
 * declared once for their definitions and for the test driver. */
#ifndef VANTOR_PIVEX_C_CHECK_H
#define VANTOR_PIVEX_C_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

int PivexCBeforeInitialisationAndBadAxes(const char* path);
int PivexCMoveAwaitedAndWaitAtRest(const char* path);
int PivexCReferenceBrokenFromAnotherThread(const char* path);
int PivexCReferenceReachesTheMark(const char* path);
int PivexCWaitEndedFromAnotherThread(const char* path, int how);
int PivexCLimits(const char* path);
int PivexCRotationStopAndSynchronisation(const char* path);
int PivexCEverySeverityHasARow(void);

#ifdef __cplusplus
}
#endif

#endif
