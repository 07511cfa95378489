// One scripted action on a control of a modal dialog, found by its id.
#pragma once

#include <QString>
#include <cstdint>

namespace vantor::ui::testing {

struct ScriptStep {
  enum class Action : std::uint8_t {
    kSetText,   // edits and editable combos: `text`
    kClick,     // buttons (push buttons as the mouse clicks), check boxes, radios
    kSelect,    // combo lists and list boxes: `value` is the index
    kPressKey,  // `value` is Qt's key code; control id 0 is the dialog itself
    kWait,      // `value` milliseconds of the event loop (posts arrive)
  };
  Action action;
  int controlId;
  QString text = {};
  int value = 0;
};

inline ScriptStep SetText(int controlId, QString text) {
  return {ScriptStep::Action::kSetText, controlId, std::move(text)};
}
inline ScriptStep Click(int controlId) { return {ScriptStep::Action::kClick, controlId}; }
inline ScriptStep Select(int controlId, int index) {
  return {ScriptStep::Action::kSelect, controlId, {}, index};
}
inline ScriptStep PressKey(int controlId, int key) {
  return {ScriptStep::Action::kPressKey, controlId, {}, key};
}

inline ScriptStep Wait(int milliseconds) { return {ScriptStep::Action::kWait, 0, {}, milliseconds}; }

}  // namespace vantor::ui::testing
