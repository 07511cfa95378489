/* An English set of the sheets' rows alone, as the program's set carries them. */
#include "platform/ui/text_overlay_rows.h"

static const struct VantorOverlayRow kRows[] = {
#include "config/sheets/english_rows.inc"
};

__attribute__((visibility("default"))) const struct VantorOverlayRow* vantor_overlay_rows(
    uint32_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}
