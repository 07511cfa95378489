// The pages of coordinates, axes and handling axes.
#include <array>
#include <string_view>

#include "config/sheets/axis_controls.h"
#include "config/sheets/template_parts.h"

namespace vantor::config {
namespace {

using K = ui::ControlKind;
using ui::ControlEntry;
using ui::kNoFlags;
using ui::kReadOnly;

// Row labels for the axis rows; entry n-1 is the text of axis row n in each of the three tables
// below.
constexpr std::array<std::string_view, kAxisRows> kRowNames = {"1", "2", "3", "4", "5", "6"};
// Id base of the axis-row labels: row n gets 1510 + n, so row 1 is 1511. This keeps them clear of
// the header labels from 1500 up.
constexpr int kRowLabel = 1510;

// Builds an entry array in a constant expression: Add fills the next slot and advances count. The
// lambdas return the whole array, so N must equal the number of Add calls; otherwise the unused
// slots are returned value-initialised.
template <std::size_t N>
struct Controls {
  std::array<ControlEntry, N> entries{};
  std::size_t count = 0;
  constexpr void Add(ControlEntry entry) { entries[count++] = entry; }
};

// Coordinates page: count fields on rows 0 and 1, headers on row 2, one row per axis from row 3,
// and the Cartesian box on row 9. The 59 entries are 4 count entries, 6 headers, 8 per row times 6
// rows, and 1 box.
constexpr auto kCoordinates = [] {
  namespace c = coordinates;
  Controls<59> controls;
  controls.Add({1500, K::kLabel, "Anzahl der Achsen:", 0, 0, 0, kNoFlags});
  // The axis count is only shown here. The axes page has the reverse: there the axis count is
  // editable and the coordinate count is read-only.
  controls.Add({c::kAxisCount, K::kEdit, "", 0, 0, 1, kReadOnly});
  controls.Add({1501, K::kLabel, "Anzahl der Koordinaten:", 0, 1, 0, kNoFlags});
  controls.Add({c::kCoordinateCount, K::kEdit, "", 0, 1, 1, kNoFlags});
  controls.Add({1502, K::kLabel, "Koordinate", 0, 2, 0, kNoFlags});
  controls.Add({1503, K::kLabel, "Linear", 0, 2, 1, kNoFlags});
  controls.Add({1504, K::kLabel, "Bahn", 0, 2, 2, kNoFlags});
  controls.Add({1505, K::kLabel, "SW-Endschalter", 0, 2, 3, kNoFlags});
  controls.Add({1506, K::kLabel, "Positive Grenze", 0, 2, 4, kNoFlags});
  controls.Add({1507, K::kLabel, "Negative Grenze", 0, 2, 6, kNoFlags});
  // Axis row n sits on grid row 2 + n, so the first axis lands on row 3 just under the headers and
  // the sixth on row 8, which leaves row 9 for the Cartesian box.
  for (int n = 1; n <= kAxisRows; ++n) {
    const int row = 2 + n;
    controls.Add({kRowLabel + n, K::kLabel, kRowNames[n - 1], 0, row, 0, kNoFlags});
    controls.Add({c::Linear(n), K::kCheckBox, "", 0, row, 1, kNoFlags});
    controls.Add({c::Path(n), K::kCheckBox, "", 0, row, 2, kNoFlags});
    controls.Add({c::LimitsEnabled(n), K::kCheckBox, "", 0, row, 3, kNoFlags});
    // Each limit edit is followed by its unit label, in columns 4/5 and 6/7. That puts the
    // "Negative Grenze" header in column 6, above its edit.
    controls.Add({c::PositiveLimit(n), K::kEdit, "", 0, row, 4, kNoFlags});
    // The unit labels carry ids of their own, so SetText, which also accepts labels, can rewrite
    // them per row.
    controls.Add({c::PositiveUnit(n), K::kLabel, "µm", 0, row, 5, kNoFlags});
    controls.Add({c::NegativeLimit(n), K::kEdit, "", 0, row, 6, kNoFlags});
    controls.Add({c::NegativeUnit(n), K::kLabel, "µm", 0, row, 7, kNoFlags});
  }
  controls.Add({c::kCartesian, K::kCheckBox, "Kartesisches Koordinatensystem", 0, 9, 0, kNoFlags});
  return controls.entries;
}();

// Axes page: the 34 entries are 10 header entries plus 4 per axis row times 6. Axis rows start at
// grid row 4 because the sync node takes row 2 and the headers take row 3.
constexpr auto kAxes = [] {
  namespace a = axes;
  Controls<34> controls;
  controls.Add({1500, K::kLabel, "Anzahl der Koordinaten:", 0, 0, 0, kNoFlags});
  controls.Add({a::kCoordinateCount, K::kEdit, "", 0, 0, 1, kReadOnly});
  controls.Add({1501, K::kLabel, "Anzahl der Achsen:", 0, 1, 0, kNoFlags});
  controls.Add({a::kAxisCount, K::kEdit, "", 0, 1, 1, kNoFlags});
  controls.Add({1502, K::kLabel, "Synchronisationsachse (CAN-Knoten):", 0, 2, 0, kNoFlags});
  controls.Add({a::kSyncNode, K::kEdit, "", 0, 2, 1, kNoFlags});
  controls.Add({1503, K::kLabel, "Achse", 0, 3, 0, kNoFlags});
  controls.Add({1504, K::kLabel, "CAN-Knotennummer", 0, 3, 1, kNoFlags});
  controls.Add({1505, K::kLabel, "Gantry", 0, 3, 2, kNoFlags});
  controls.Add({1506, K::kLabel, "CAN-Knotennummer Slave", 0, 3, 3, kNoFlags});
  for (int n = 1; n <= kAxisRows; ++n) {
    const int row = 3 + n;
    controls.Add({kRowLabel + n, K::kLabel, kRowNames[n - 1], 0, row, 0, kNoFlags});
    controls.Add({a::Node(n), K::kEdit, "", 0, row, 1, kNoFlags});
    controls.Add({a::Gantry(n), K::kCheckBox, "", 0, row, 2, kNoFlags});
    controls.Add({a::SlaveNode(n), K::kEdit, "", 0, row, 3, kNoFlags});
  }
  return controls.entries;
}();

// The table in two parts, one above the other, each with its axis numbers:
// the connection and device, then the software limits. Side by side they
// would be too wide for a small screen.
constexpr auto kHandlingAxes = [] {
  namespace h = handling;
  // Limits header row is 2 + kAxisRows, which is 8 for six axes. That is right under the last
  // connection row (1 + 6 = 7), so the limit rows run 9 to 14.
  constexpr int kLimitsHeaderRow = 2 + kAxisRows;
  // The lower part repeats the axis numbers. It needs label ids of its own, 1521 to 1526, because
  // 1511 to 1516 already label the upper rows.
  constexpr int kLimitsRowLabel = 1520;
  // 72 entries: 2 for the count, 6 connection headers, 4 limits header entries, and 10 per axis
  // row times 6.
  Controls<72> controls;
  controls.Add({1500, K::kLabel, "Anzahl der Handlingsachsen:", 0, 0, 0, kNoFlags});
  controls.Add({h::kAxisCount, K::kEdit, "", 0, 0, 1, kNoFlags});
  constexpr std::array<std::string_view, 6> kConnectionHeads = {
      "Achse", "CAN-Knoten / Port", "Betriebsart", "Gerätetyp", "Seriell", "Baudrate"};
  // Connection headers get ids 1501 to 1506 in columns 0 to 5. The limit headers continue with
  // 1507 to 1509.
  for (int column = 0; column < 6; ++column) {
    controls.Add({1501 + column, K::kLabel, kConnectionHeads[static_cast<std::size_t>(column)], 0,
                  1, column, kNoFlags});
  }
  constexpr std::array<std::string_view, 3> kLimitHeads = {"SW-Endschalter", "Positive Grenze",
                                                           "Negative Grenze"};
  controls.Add({kLimitsRowLabel, K::kLabel, "Achse", 0, kLimitsHeaderRow, 0, kNoFlags});
  for (int column = 0; column < 3; ++column) {
    controls.Add({1507 + column, K::kLabel, kLimitHeads[static_cast<std::size_t>(column)], 0,
                  kLimitsHeaderRow, 1 + column, kNoFlags});
  }
  for (int n = 1; n <= kAxisRows; ++n) {
    // Connection row n sits on grid row 1 + n, directly under the header row 1.
    const int row = 1 + n;
    controls.Add({kRowLabel + n, K::kLabel, kRowNames[n - 1], 0, row, 0, kNoFlags});
    controls.Add({h::Node(n), K::kEdit, "", 0, row, 1, kNoFlags});
    controls.Add({h::OperationMode(n), K::kComboList, "Positionierung\nDrehzahlregelung", 0, row, 2,
                  kNoFlags});
    controls.Add({h::DeviceType(n), K::kComboList,
                  "CAN Open Profil DS 402\nvantor ZEB-Serie\nMetronix ARS 2000 Linear\n"
                  "Metronix ARS 2000 Rotation\nBR EcoDrive Cs\nBR EcoDrive Cs Rotation",
                  0, row, 3, kNoFlags});
    controls.Add({h::Serial(n), K::kCheckBox, "", 0, row, 4, kNoFlags});
    // The baud-rate combo is editable, so a rate other than the two listed can be typed in.
    controls.Add({h::BaudRate(n), K::kComboEditable, "19200\n57600", 0, row, 5, kNoFlags});
    // The same axis's limits go in the lower part at kLimitsHeaderRow + n; for example, axis 1
    // lands on row 9.
    const int limitsRow = kLimitsHeaderRow + n;
    controls.Add({kLimitsRowLabel + n, K::kLabel, kRowNames[n - 1], 0, limitsRow, 0, kNoFlags});
    controls.Add({h::LimitsEnabled(n), K::kCheckBox, "", 0, limitsRow, 1, kNoFlags});
    controls.Add({h::PositiveLimit(n), K::kEdit, "", 0, limitsRow, 2, kNoFlags});
    controls.Add({h::NegativeLimit(n), K::kEdit, "", 0, limitsRow, 3, kNoFlags});
  }
  return controls.entries;
}();

}  // namespace

// Each template pairs a page id, a short name, the German caption and the entry array built above.
const ui::DialogTemplate kCoordinatesTemplate{kCoordinatesPage, "coordinates", "Koordinaten",
                                              kCoordinates};
const ui::DialogTemplate kAxesTemplate{kAxesPage, "axes", "Achsen", kAxes};
const ui::DialogTemplate kHandlingAxesTemplate{kHandlingAxesPage, "handling-axes",
                                               "Handlingsachsen", kHandlingAxes};

}  // namespace vantor::config
