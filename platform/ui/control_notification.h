// What a control tells its dialog.
#pragma once

#include <cstdint>

namespace vantor::ui {

enum class NotificationKind : std::uint8_t {
  kClicked,           // buttons, check boxes, radios (arrives as a command)
  kSelectionChanged,  // combo list, list box: `index` is the new selection
  kTextChanged,       // edits and editable combos
  kValueChanged,      // sliders: `index` is the new position
  kFocusIn,
  kFocusOut,
  kKeyDown,  // `key`: the system key code (F3 0x72), `autoRepeat` set for repeats
  kKeyUp,
  kMouseDown,  // drawing areas: `x`, `y` in the area's pixels
  kMouseMove,
  kMouseUp,
};

// The mouse button a press or release is of.
enum class MouseButton : std::uint8_t { kNone, kLeft, kRight, kMiddle, kOther };

struct ControlNotification {
  int controlId = 0;
  NotificationKind kind = NotificationKind::kClicked;
  int index = -1;
  int key = 0;
  bool autoRepeat = false;
  int x = 0;
  int y = 0;
  MouseButton button = MouseButton::kNone;  // kMouseDown, kMouseUp
};

}  // namespace vantor::ui
