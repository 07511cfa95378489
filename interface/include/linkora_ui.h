/*
 * Linkora's own boxes: how a program shows them.
 *
 * Some calls show the user a box (a hint, the Info box, the trouble of
 * saving a status snapshot). Without a registration the library runs
 * headless: the box goes to the trace output and is answered OK. A desktop
 * program registers its callbacks once; the library then calls them, from
 * whichever thread made the library call, and waits for the answer.
 */
#ifndef LINKORA_UI_H
#define LINKORA_UI_H

#include <stdint.h>

#include "linkora.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Icons. */
#define LINKORA_BOX_ICON_NONE 0u
#define LINKORA_BOX_ICON_INFORMATION 1u
#define LINKORA_BOX_ICON_EXCLAMATION 2u
#define LINKORA_BOX_ICON_STOP 3u
#define LINKORA_BOX_ICON_QUESTION 4u

/* Button sets. */
#define LINKORA_BOX_BUTTONS_OK 0u
#define LINKORA_BOX_BUTTONS_OK_CANCEL 1u
#define LINKORA_BOX_BUTTONS_YES_NO 2u

/* Answers. LINKORA_BOX_NOT_SHOWN tells the library that the box could not
 * be shown (the program's user interface has ended, say): the library then
 * handles it as if headless. */
#define LINKORA_BOX_NOT_SHOWN 0u
#define LINKORA_BOX_ANSWER_OK 1u
#define LINKORA_BOX_ANSWER_CANCEL 2u
#define LINKORA_BOX_ANSWER_YES 6u
#define LINKORA_BOX_ANSWER_NO 7u

typedef struct LinkoraBox {
  const char* Caption; /* UTF-8, never null */
  const char* Text;    /* UTF-8, never null; "\n" breaks lines */
  uint32_t Icon;       /* LINKORA_BOX_ICON_* */
  uint32_t Buttons;    /* LINKORA_BOX_BUTTONS_* */
} LinkoraBox;

/* Outcomes of saving a status snapshot to the device's status log. */
#define LINKORA_SAVE_DONE 0u
#define LINKORA_SAVE_OLD_ENTRIES_DROPPED 1u /* saved; an invalid entry ended the older ones */
#define LINKORA_SAVE_NO_FOLDER_ACCESS 2u
#define LINKORA_SAVE_FOLDER_NOT_CREATED 3u
#define LINKORA_SAVE_WRONG_LOG_FILE 4u
#define LINKORA_SAVE_LOG_FILE_NOT_CREATED 5u
#define LINKORA_SAVE_LOG_FILE_NOT_OPENED 6u

/* The snapshot of mctl_Diagnosis, valid while ShowStatusDialog runs. */
typedef struct LinkoraStatusSnapshot {
  const uint8_t* Bytes; /* the complete status, then the handling axes' error list */
  uint32_t Size;        /* 3432 */
  uint32_t AxisCount;
  uint32_t HandlingAxisCount;
  const char* DeviceName; /* never null */
  /* Saves the snapshot as the newest entry of the device's status log;
   * returns a LINKORA_SAVE_* outcome. */
  uint32_t (*Save)(const struct LinkoraStatusSnapshot* snapshot);
} LinkoraStatusSnapshot;

typedef struct LinkoraUiCallbacks {
  /* Handed back to every callback. */
  void* Context;
  /* Shows the box modally and returns the answer, or LINKORA_BOX_NOT_SHOWN.
   * Called on any thread. Null: boxes stay headless. */
  uint32_t (*ShowBox)(void* context, const LinkoraBox* box);
  /* Called once the library no longer uses this registration: after it was
   * replaced or withdrawn and the last call into it has returned. May be
   * null. */
  void (*Release)(void* context);
  /* Shows the CNC_Status dialog modally with the snapshot of mctl_Diagnosis
   * (PopupMenuActive set) and returns nonzero, or 0 when it could not be
   * shown. Called on the thread of mctl_Diagnosis. Null, or 0: the snapshot
   * is saved at once, as headless. */
  uint32_t (*ShowStatusDialog)(void* context, const LinkoraStatusSnapshot* snapshot);
} LinkoraUiCallbacks;

/* Registers the program's callbacks (the structure is copied), replacing
 * any earlier registration; null withdraws it and the library runs headless
 * again. `size` is sizeof(LinkoraUiCallbacks); any other size gives
 * 0xC914000E and leaves the registration as it was. Thread-safe. */
LinkoraStatus linkora_RegisterUi(const LinkoraUiCallbacks* callbacks, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* LINKORA_UI_H */
