/* libcorvelEnglisch.so: the English texts of the configuration program,
   laid over its German ones when the program runs in English. */
#include "platform/ui/text_overlay_rows.h"

/* kRows holds one row per text that is laid over the program's German. A row gives its kind, then
   two numbers whose use depends on the kind, then the English text. Several command rows can share
   a text, as the four "Recent file" rows with different numbers do. Popup rows use 0 as the first
   number and the popup's number as the second. The #include near the end splices the rows of
   english_rows.inc into this same initializer, so that file must hold bare row initializers
   separated by commas. Its rows count toward the array's size just like the rows written here. */
static const struct VantorOverlayRow kRows[] = {
    /* Strings. */
    {VANTOR_OVERLAY_STRING, 62446, 0, " of "},
    {VANTOR_OVERLAY_STRING, 62447, 0, "Error code "},
    {VANTOR_OVERLAY_STRING, 62449, 0,
     "To get the explanation of this error code, the error text files must be installed! "},
    {VANTOR_OVERLAY_STRING, 62450, 0, "Not available!\n\r"},
    {VANTOR_OVERLAY_STRING, 62452, 0,
     "The technological parameters decide how the controller drives the machine. Change them "
     "only if you know their meaning."},
    {VANTOR_OVERLAY_STRING, 62453, 0,
     "The CAN settings must match the installed hardware and every node on the bus. Change "
     "them only if you know their meaning."},
    {VANTOR_OVERLAY_STRING, 62454, 0,
     "The initialisation file you opened is of an older version. New variables with default "
     "values were added to the configuration. The changes take effect when the file is saved."},
    {VANTOR_OVERLAY_STRING, 62456, 0, "Invalid floating point number"},
    {VANTOR_OVERLAY_STRING, 62459, 0,
     "Invalid diagram limits !\n\nCheck that the lower limit of each diagram axis is less than "
     "its upper limit."},
    {VANTOR_OVERLAY_STRING, 62461, 0,
     "The latency of the computer is measured now.\n\nStart computation-heavy work (for example "
     "copying from a CD-ROM to the hard disk) while this message is shown, and confirm with "
     "\"Yes\" when it is done."},
    {VANTOR_OVERLAY_STRING, 62462, 0,
     "The CAN bus optimisation is finished. The values were entered into the loaded "
     "configuration and are kept when the initialisation file is saved."},
    {VANTOR_OVERLAY_STRING, 62467, 0, "The help file was not found!"},
    /* Menu popups (command text 0, the popup's number). */
    {VANTOR_OVERLAY_COMMAND_TEXT, 0, 1, "&File"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 0, 2, "&Edit"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 0, 3, "&Configuration"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 0, 4, "&Test"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 0, 5, "Homing"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 0, 6, "Test handling axes"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 0, 7, "E&xtras"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 0, 8, "&?"},
    /* Menu commands. */
    {VANTOR_OVERLAY_COMMAND_TEXT, 57600, 0, "&New\tCtrl+N"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57601, 0, "&Open...\tCtrl+O"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57603, 0, "&Save\tCtrl+S"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57604, 0, "Save &as..."},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57616, 0, "Recent file"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57617, 0, "Recent file"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57618, 0, "Recent file"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57619, 0, "Recent file"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57665, 0, "E&xit"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57635, 0, "Cu&t\tCtrl+X"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57634, 0, "&Copy\tCtrl+C"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57637, 0, "&Paste\tCtrl+V"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32818, 0, "Clear view"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32790, 0, "Remark"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32786, 0, "Kind of initialisation"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32789, 0, "CAN"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32784, 0, "Coordinates and axes"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32859, 0, "Handwheel"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32787, 0, "Technological parameters"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32788, 0, "Velocity and acceleration"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32857, 0, "Machine correction"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32803, 0, "CAN bus optimisation"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32795, 0, "Reset"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32797, 0, "Leave hardware limit switches"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32792, 0, "Run test figures"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32851, 0, "Diagnosis"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32820, 0, "Test axes"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32838, 0, "Version"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32815, 0, "SDO communication"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32813, 0, "Scan CAN bus"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32858, 0, "Show diagnosis file"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32844, 0, "Set KEB converter address"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32814, 0, "Set KEB converter CAN baud rate"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32856, 0, "Axis correction"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32848, 0, "Software version"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32847, 0, "Compatibility mode"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 32852, 0, "Language"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57666, 0, "&Contents"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57667, 0, "&Help topics"},
    {VANTOR_OVERLAY_COMMAND_TEXT, 57664, 0, "&About Corvel..."},
    /* Language dialog and About box. */
    {VANTOR_OVERLAY_CONTROL_TEXT, 196, 2, "Cancel"},
    {VANTOR_OVERLAY_DIALOG_CAPTION, 100, 0, "About Corvel"},
/* The captions of the commissioning, test and viewer dialogs, as the help
   page names them. */
    {VANTOR_OVERLAY_DIALOG_CAPTION, 166, 0, "Run test figures"},
    {VANTOR_OVERLAY_DIALOG_CAPTION, 185, 0, "KEB converter bit rate"},
    {VANTOR_OVERLAY_DIALOG_CAPTION, 186, 0, "SDO communication"},
    {VANTOR_OVERLAY_DIALOG_CAPTION, 187, 0, "Test handling axes"},
    {VANTOR_OVERLAY_DIALOG_CAPTION, 192, 0, "Homing"},
/* The sheets, their pages and the small configuration dialogs. */
#include "config/sheets/english_rows.inc"
};

/* The library's exported entry point. Default visibility keeps the symbol exported from the shared
   object even when hidden visibility is the build's default, so a loader can look it up by name.
   It writes the number of rows to *count, so count must point to writable storage, and the caller
   reads exactly that many rows from the returned pointer. The count is sizeof over the array,
   worked out at compile time, so rows added here or in english_rows.inc need no change to it. */
__attribute__((visibility("default"))) const struct VantorOverlayRow* vantor_overlay_rows(
    uint32_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  /* kRows has static storage, so the pointer stays valid for as long as the library stays loaded.
     The rows are const and are read through the pointer, never written. */
  return kRows;
}
