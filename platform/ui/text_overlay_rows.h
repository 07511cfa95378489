/* The rows an English text library exports to overlay a program's German
   texts. Plain C, so that the library needs nothing of ours but this file. */
#ifndef VANTOR_UI_TEXT_OVERLAY_ROWS_H
#define VANTOR_UI_TEXT_OVERLAY_ROWS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum VantorOverlayKind {
  VANTOR_OVERLAY_DIALOG_CAPTION = 1, /* id: template */
  VANTOR_OVERLAY_CONTROL_TEXT = 2,   /* id: template, control_id: control */
  VANTOR_OVERLAY_STRING = 3,         /* id: string */
  VANTOR_OVERLAY_COMMAND_TEXT = 4    /* id: command (menu entry text) */
};

struct VantorOverlayRow {
  int32_t kind;
  int32_t id;
  int32_t control_id;
  const char* text; /* UTF-8, NUL-terminated */
};

/* The library's one export: its rows and their number. */
typedef const struct VantorOverlayRow* (*VantorOverlayRowsFunction)(uint32_t* count);
#define VANTOR_OVERLAY_ROWS_SYMBOL "vantor_overlay_rows"

#ifdef __cplusplus
}
#endif

#endif
