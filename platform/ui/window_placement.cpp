/*
 * Keeps a main window's placement as ten words under a user settings key and moves it between that
 * record and a Qt widget. Reading and writing walk the same table of names and members, so the
 * stored names and their order come from one place. A read record is repaired by CheckRead;
 * ApplyWindowPlacement then sets the widget's geometry and show state, and WindowPlacementOf turns
 * the widget back into a record for writing, carrying over the fields the widget does not know.
 */
#include "platform/ui/window_placement.h"

#include <QFontMetrics>
#include <QRect>
#include <QWidget>
#include <array>

#include "platform/os/settings.h"

namespace vantor::ui {
namespace {

// Pairs a stored value name with the member it fills, so one loop serves both reading and writing.
struct PlacementValue {
  std::string_view name;
  std::int32_t WindowPlacement::*member;
};

constexpr std::array<PlacementValue, 10> kValues = {{
    {"FLAGS", &WindowPlacement::flags},
    {"SHOWCMD", &WindowPlacement::showCommand},
    {"PTMINPOSITIONX", &WindowPlacement::minimisedX},
    {"PTMINPOSITIONY", &WindowPlacement::minimisedY},
    {"PTMAXPOSITIONX", &WindowPlacement::maximisedX},
    {"PTMAXPOSITIONY", &WindowPlacement::maximisedY},
    {"RCNORMALPOSITIONLEFT", &WindowPlacement::left},
    {"RCNORMALPOSITIONTOP", &WindowPlacement::top},
    {"RCNORMALPOSITIONRIGHT", &WindowPlacement::right},
    {"RCNORMALPOSITIONBOTTOM", &WindowPlacement::bottom},
}};

// All four edges are replaced together, so a rectangle with zero or negative width or height never
// keeps some of its read edges.
void CheckRead(WindowPlacement& placement) {
  constexpr WindowPlacement kDefaults;
  if (placement.showCommand < kShowNormal || placement.showCommand > kShowMaximised) {
    placement.showCommand = kShowNormal;
  }
  if (placement.right <= placement.left || placement.bottom <= placement.top) {
    placement.left = kDefaults.left;
    placement.top = kDefaults.top;
    placement.right = kDefaults.right;
    placement.bottom = kDefaults.bottom;
  }
}

// The icon and the three buttons of a title bar and their margins, on the
// wider side of a centred title, taken twice.
constexpr int kTitleBarFurniture = 2 * 80;

}  // namespace

WindowPlacement ReadWindowPlacement(std::string_view keyPath) {
  WindowPlacement placement;
  const auto key = os::SettingsKey::Open(os::SettingsRoot::CurrentUser, keyPath,
                                         os::SettingsAccess::Read);
  // No key yet: every field keeps its default, and the defaults already satisfy CheckRead.
  if (!key) return placement;
  for (const PlacementValue& value : kValues) {
    // A missing value leaves its member at the default; the stored unsigned word is reinterpreted
    // as signed, so 0xFFFFFFFF reads as -1.
    if (const auto word = key->ReadWord(value.name)) {
      placement.*value.member = static_cast<std::int32_t>(*word);
    }
  }
  CheckRead(placement);
  return placement;
}

os::OsError WriteWindowPlacement(std::string_view keyPath, const WindowPlacement& placement) {
  auto key = os::SettingsKey::Create(os::SettingsRoot::CurrentUser, keyPath);
  if (!key) return key.error();
  for (const PlacementValue& value : kValues) {
    const os::OsError error =
        key->WriteWord(value.name, static_cast<std::uint32_t>(placement.*value.member));
    // The first failed write ends the loop; the values before it stay written.
    if (error != os::OsError::Ok) return error;
  }
  return os::OsError::Ok;
}

QRect KeepOnScreen(const QRect& wanted, const QRect& screen) {
  if (screen.isEmpty()) return wanted;
  // Shrinking first lets every move below fit. Example: screen 0,0 at 1920x1080, wanted at x 1800
  // with width 400: right 2199 passes 1919, so it moves to left 1520.
  QRect kept(wanted.topLeft(), wanted.size().boundedTo(screen.size()));
  if (kept.right() > screen.right()) kept.moveRight(screen.right());
  if (kept.bottom() > screen.bottom()) kept.moveBottom(screen.bottom());
  if (kept.left() < screen.left()) kept.moveLeft(screen.left());
  if (kept.top() < screen.top()) kept.moveTop(screen.top());
  return kept;
}

void ApplyWindowPlacement(QWidget& window, const WindowPlacement& placement) {
  // Right and bottom are exclusive edges: the default left 94 and right 969 give a width of 875.
  window.setGeometry(QRect(placement.left, placement.top, placement.right - placement.left,
                           placement.bottom - placement.top));
  switch (placement.showCommand) {
    case kShowMinimised: window.showMinimized(); break;
    case kShowMaximised: window.showMaximized(); break;
    default: window.showNormal(); break;
  }
}

WindowPlacement WindowPlacementOf(const QWidget& window, const WindowPlacement& kept) {
  WindowPlacement placement = kept;
  placement.showCommand = window.isMinimized()   ? kShowMinimised
                          : window.isMaximized() ? kShowMaximised
                                                 : kShowNormal;
  // While minimised or maximised, geometry() is not the restored rectangle, so normalGeometry()
  // supplies it.
  const QRect normal =
      window.isMinimized() || window.isMaximized() ? window.normalGeometry() : window.geometry();
  placement.left = normal.left();
  placement.top = normal.top();
  // Stored exclusive again, matching ApplyWindowPlacement: width 875 at left 94 writes right 969.
  placement.right = normal.left() + normal.width();
  placement.bottom = normal.top() + normal.height();
  return placement;
}

int TitleBarWidth(const QWidget& window) {
  QFont bold = window.font();
  bold.setBold(true);
  // A bold caption 300 pixels wide gives 460.
  return QFontMetrics(bold).horizontalAdvance(window.windowTitle()) + kTitleBarFurniture;
}

}  // namespace vantor::ui
