/*
 * Maps Qt key codes to the system key codes the programs compare against: function keys by offset,
 * letters and digits unchanged, a few named keys one by one, and 0 for any other key.
 */
#include "platform/ui/virtual_key.h"

#include <Qt>

namespace vantor::ui {

int VirtualKeyOf(int qtKey) {
  // Qt's F1 to F24 codes are consecutive, so Qt::Key_F3 gives 0x70 + 2 = 0x72.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return kVirtualKeyF1 + (qtKey - Qt::Key_F1);
  // Letters and digits are their own upper-case character codes.
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
    return qtKey;
  }
  switch (qtKey) {
    case Qt::Key_Escape: return kVirtualKeyEscape;
    case Qt::Key_Space: return kVirtualKeySpace;
    case Qt::Key_Left: return kVirtualKeyLeft;
    case Qt::Key_Up: return kVirtualKeyUp;
    case Qt::Key_Right: return kVirtualKeyRight;
    case Qt::Key_Down: return kVirtualKeyDown;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Tab: return 0x09;
    default: return 0;
  }
}

}  // namespace vantor::ui
