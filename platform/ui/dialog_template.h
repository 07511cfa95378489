// A dialog described as data: the controls with their ids, kinds, captions,
// groups and grid places. Tests and the screenshot harness walk these tables,
// and Dialog builds its widgets from them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantor::ui {

enum class ControlKind : std::uint8_t {
  kLabel,
  kEdit,
  kButton,
  kCheckBox,
  kRadio,
  kComboList,      // a drop-down list: the selection index is the value
  kComboEditable,  // a combo whose text is the value
  kListBox,
  kGroupBox,
  kSlider,
  kProgress,
  kDrawingArea,
};

// Flags of a control; they combine.
enum ControlFlag : std::uint32_t {
  kNoFlags = 0,
  kDisabled = 1u << 0,
  kReadOnly = 1u << 1,
  kHidden = 1u << 2,
  kDefaultButton = 1u << 3,  // the button Enter presses
  kMultiline = 1u << 4,
  kKeysAfterDefault = 1u << 5,  // key notifications come after the control handled the key
  kCompact = 1u << 6,  // a group box whose controls sit close together, for dense displays
};

// Command ids with a fixed meaning in every dialog.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

struct ControlEntry {
  int id;
  ControlKind kind;
  std::string_view caption;
  // Radios sharing a non-zero group are one exclusive group, in table order.
  // Controls whose group is the id of a group box sit inside that box, their
  // row and column counted within it.
  int group;
  int row;
  int column;
  std::uint32_t flags;
};

struct DialogTemplate {
  int id;
  std::string_view name;  // for screenshot file names, without blanks
  std::string_view caption;
  std::span<const ControlEntry> controls;
};

// Null when the template has no control of that id.
const ControlEntry* FindControl(const DialogTemplate& dialogTemplate, int controlId);

// The radios of one group in table order.
int RadioGroupSize(const DialogTemplate& dialogTemplate, int group);

// All templates of one program, as the harness opens them.
struct TemplateRegistry {
  std::string_view program;
  std::span<const DialogTemplate* const> templates;
};

const DialogTemplate* FindTemplate(const TemplateRegistry& registry, int templateId);

}  // namespace vantor::ui
