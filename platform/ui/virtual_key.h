// The system key codes the programs compare against (F3 is 0x72), from Qt's
// key codes; 0 for keys without one here.
#pragma once

namespace vantor::ui {

inline constexpr int kVirtualKeyEscape = 0x1B;
inline constexpr int kVirtualKeySpace = 0x20;
inline constexpr int kVirtualKeyLeft = 0x25;
inline constexpr int kVirtualKeyUp = 0x26;
inline constexpr int kVirtualKeyRight = 0x27;
inline constexpr int kVirtualKeyDown = 0x28;
inline constexpr int kVirtualKeyF1 = 0x70;

int VirtualKeyOf(int qtKey);

}  // namespace vantor::ui
