/* An English text library for the sample templates. */
#include "platform/ui/text_overlay_rows.h"

/* Each row holds a kind, two numbers and a text; the 1009 row carries three entries in one string,
   separated by "\n". */
static const struct VantorOverlayRow kRows[] = {
    {VANTOR_OVERLAY_DIALOG_CAPTION, 140, 0, "All controls"},
    {VANTOR_OVERLAY_CONTROL_TEXT, 140, 1000, "Axis:"},
    {VANTOR_OVERLAY_CONTROL_TEXT, 140, 2, "Cancel"},
    {VANTOR_OVERLAY_CONTROL_TEXT, 140, 1012, "Direction"},
    {VANTOR_OVERLAY_CONTROL_TEXT, 140, 1009, "10 kbit/s\n20 kbit/s\n50 kbit/s"},
    {VANTOR_OVERLAY_STRING, 62452, 0, "Hint"},
};

/* Exported under this name from the library; it stores the element count of kRows (here 6) through
   count and returns the static table, which lives as long as the library stays loaded. */
__attribute__((visibility("default"))) const struct VantorOverlayRow* vantor_overlay_rows(
    uint32_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}
