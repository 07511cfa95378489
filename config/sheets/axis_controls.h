// The control ids of the coordinate, axis and handling-axis pages, whose
// rows n = 1..6 repeat.
#pragma once

namespace vantor::config {

// The row helpers below take n from 1 to 6. handling::LimitsEnabled indexes its table with n - 1,
// so it accepts only that range.
inline constexpr int kAxisRows = 6;

namespace coordinates {
inline constexpr int kAxisCount = 1114;  // shown, never saved
inline constexpr int kCoordinateCount = 1113;
inline constexpr int kCartesian = 1220;
// Two ids per row: row 1 gives positive 1101 and negative 1102, and row 2 gives 1103 and 1104.
constexpr int PositiveLimit(int n) { return 1099 + 2 * n; }
constexpr int NegativeLimit(int n) { return 1100 + 2 * n; }
// Three ids per row: row 1 gives Linear 1201, Path 1202 and LimitsEnabled 1203, and row 6 ends at
// 1218, below kCartesian.
constexpr int Linear(int n) { return 1198 + 3 * n; }
constexpr int Path(int n) { return 1199 + 3 * n; }
constexpr int LimitsEnabled(int n) { return 1200 + 3 * n; }
constexpr int PositiveUnit(int n) { return 1044 + 2 * n; }
constexpr int NegativeUnit(int n) { return 1045 + 2 * n; }
}  // namespace coordinates

namespace axes {
inline constexpr int kCoordinateCount = 1109;  // shown, never saved
inline constexpr int kAxisCount = 1107;
inline constexpr int kSyncNode = 1108;
constexpr int Node(int n) { return 1100 + n; }
constexpr int Gantry(int n) { return 1200 + n; }
constexpr int SlaveNode(int n) { return 1080 + n; }
}  // namespace axes

namespace handling {
// The same number as axes::kAxisCount; each is used on a different page template.
inline constexpr int kAxisCount = 1107;
constexpr int Node(int n) { return 1100 + n; }
constexpr int OperationMode(int n) { return 1300 + n; }
constexpr int DeviceType(int n) { return 1312 + n; }
constexpr int Serial(int n) { return 1200 + n; }
constexpr int BaudRate(int n) { return 1306 + n; }
constexpr int LimitsEnabled(int n) {
  // These ids are not evenly spaced, unlike the other rows, so they come from a table.
  constexpr int ids[kAxisRows] = {1207, 1208, 1209, 1212, 1215, 1218};
  return ids[n - 1];
}
// Row 1 gives 1108 and 1109, after the nodes 1101..1106 and the count 1107.
constexpr int PositiveLimit(int n) { return 1106 + 2 * n; }
constexpr int NegativeLimit(int n) { return 1107 + 2 * n; }
}  // namespace handling

}  // namespace vantor::config
