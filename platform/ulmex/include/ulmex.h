/* ulmex: the input/output module library the configuration program loads
 * on request. Both entry points return 0. */
#ifndef VANTOR_ULMEX_H
#define VANTOR_ULMEX_H

#ifdef __cplusplus
extern "C" {
#endif

/* settingsPath names the library's own initialisation file. */
int io_Initialize(const char* settingsPath);
int io_Exit(void);

typedef int (*UlmexInitializeFunction)(const char* settingsPath);
typedef int (*UlmexExitFunction)(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_ULMEX_H */
