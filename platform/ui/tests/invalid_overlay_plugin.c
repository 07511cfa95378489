/* A text library whose rows hold a kind nobody knows. */
#include "platform/ui/text_overlay_rows.h"

static const struct VantorOverlayRow kRows[] = {
    {VANTOR_OVERLAY_STRING, 1, 0, "One"},
    {99, 2, 0, "Two"},
};

__attribute__((visibility("default"))) const struct VantorOverlayRow* vantor_overlay_rows(
    uint32_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}
