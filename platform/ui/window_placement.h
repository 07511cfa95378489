// The main window's placement as the programs keep it in their settings:
// ten signed values under one key (-1 is stored as 0xFFFFFFFF). Show
// command 1, 2, 3: normal, minimised, maximised.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/os/os_error.h"

class QRect;
class QWidget;

namespace vantor::ui {

struct WindowPlacement {
  std::int32_t flags = 2;
  std::int32_t showCommand = 3;
  std::int32_t minimisedX = -1;
  std::int32_t minimisedY = -1;
  std::int32_t maximisedX = -1;
  std::int32_t maximisedY = -1;
  std::int32_t left = 94;
  std::int32_t top = 57;
  std::int32_t right = 969;
  std::int32_t bottom = 697;
  bool operator==(const WindowPlacement&) const = default;
};

inline constexpr std::int32_t kShowNormal = 1;
inline constexpr std::int32_t kShowMinimised = 2;
inline constexpr std::int32_t kShowMaximised = 3;

// Reads the placement below `keyPath` of the user's settings. Missing values
// take their defaults; a show command outside 1..3 reads as normal and an
// empty or inverted rectangle as the default one.
WindowPlacement ReadWindowPlacement(std::string_view keyPath);
os::OsError WriteWindowPlacement(std::string_view keyPath, const WindowPlacement& placement);

// `wanted` moved (and shrunk where larger) into `screen`; where it cannot
// fit, its top left corner stays visible. An empty screen keeps `wanted`.
QRect KeepOnScreen(const QRect& wanted, const QRect& screen);

// How wide a window must be for a window manager's title bar to show its
// whole caption: the caption in bold, with room for the icon and the
// buttons on both sides of a centred title.
int TitleBarWidth(const QWidget& window);

// Places and shows the window.
void ApplyWindowPlacement(QWidget& window, const WindowPlacement& placement);
// The window's show command and normal rectangle; the flags and the two
// points, which the window does not know, come from `kept`.
WindowPlacement WindowPlacementOf(const QWidget& window, const WindowPlacement& kept);

}  // namespace vantor::ui
