/*
 * Binds the coordinate page, the CNC axis page and the handling-axis page to keys of the parameter
 * list, one bound key per control, and adds the checks each page makes before saving. When saving,
 * each page's Exchange first cross-checks the shown values against values stored by the other
 * pages and fails on the first broken rule. Only after that does KeyPage exchange the keys;
 * AfterRow then checks the stored limits row by row. OnFilled and OnControlChanged enable only the
 * rows and fields that the counts and check boxes put in use.
 */
#include "config/sheets/axis_pages.h"

#include <QAbstractButton>
#include <QComboBox>

#include "config/exchange/control_exchange.h"
#include "config/sheets/axis_controls.h"
#include "config/sheets/sheet_messages.h"
#include "config/sheets/template_parts.h"
#include "paramfile/typed_access.h"
#include "platform/ui/data_exchange.h"

namespace vantor::config {
namespace {

// The most rows the coordinate page lets be marked as path coordinates.
constexpr int kMostPathCoordinates = 3;

// A plain control binding that both loads and saves the key.
BoundKey Edit(int controlId, const char* group, std::string key) {
  return {controlId, BindKind::kControl, group, std::move(key)};
}

// After a row's two limits were exchanged: the stored negative limit must
// lie below the positive one. A limit that cannot be read ends the exchange
// without a message.
void CheckStoredLimits(KeyBinding& binding, const char* group, int n, int controlId) {
  double positive = 0;
  double negative = 0;
  const paramfile::ParameterList& list = binding.keys.List();
  // The limits are read back from the list, so both limits of the row must already be saved. The
  // negative limit is bound after the positive one, which is why AfterRow reacts to the negative
  // control.
  if (paramfile::GetParameterDouble(list, group, Numbered("PosSwe", n), positive) !=
          paramfile::AccessResult::Ok ||
      paramfile::GetParameterDouble(list, group, Numbered("NegSwe", n), negative) !=
          paramfile::AccessResult::Ok) {
    binding.exchange.Fail(controlId, QString());
    return;
  }
  // Written as a negation, so equal limits fail too. Example: -10 and 10 pass, while 5 and 5 fail.
  if (!(negative < positive)) {
    binding.exchange.Fail(controlId, InProgramLanguage(messages::kNegativeAbovePositiveLimit));
  }
}

// The row n of a control of the rows, 0 for other controls.
template <int (*Id)(int)>
int RowOf(int controlId) {
  // Tries each row through the given id helper. Example: RowOf<coordinates::NegativeLimit>(1104)
  // finds row 2, since 1100 + 2 * 2 = 1104.
  for (int n = 1; n <= kAxisRows; ++n) {
    if (Id(n) == controlId) return n;
  }
  return 0;
}

BoundKeys CoordinateRows() {
  namespace c = coordinates;
  BoundKeys rows{{c::kAxisCount, BindKind::kLoadOnly, "Axis", "AxisNo"},
                 Edit(c::kCoordinateCount, "Coordinates", "CoorNo")};
  // Each row binds its positive limit before its negative one, which CheckStoredLimits relies on.
  for (int n = 1; n <= kAxisRows; ++n) {
    rows.push_back(Edit(c::PositiveLimit(n), "Coordinates", Numbered("PosSwe", n)));
    rows.push_back(Edit(c::NegativeLimit(n), "Coordinates", Numbered("NegSwe", n)));
    rows.push_back(Edit(c::Linear(n), "Coordinates", Numbered("LinearCoor", n)));
    rows.push_back(Edit(c::Path(n), "Coordinates", Numbered("PathCoor", n)));
    rows.push_back(Edit(c::LimitsEnabled(n), "Coordinates", Numbered("SweEnable", n)));
  }
  rows.push_back(Edit(c::kCartesian, "Coordinates", "CartesianCoor"));
  return rows;
}

BoundKeys AxisRows() {
  namespace a = axes;
  BoundKeys rows{{a::kCoordinateCount, BindKind::kLoadOnly, "Coordinates", "CoorNo"}};
  for (int n = 1; n <= kAxisRows; ++n) {
    rows.push_back(Edit(a::Node(n), "Axis", Numbered("CanNodeNo", n)));
    rows.push_back(Edit(a::SlaveNode(n), "Axis", Numbered("SlaveCanNodeNo", n)));
    rows.push_back(Edit(a::Gantry(n), "Axis", Numbered("Gantry", n)));
  }
  // The count shows the axes; the interpolated axes follow it.
  rows.push_back(Edit(a::kAxisCount, "Axis", "AxisNo"));
  // Save-only, so loading takes the count from the Axis group and this key is only written.
  rows.push_back({a::kAxisCount, BindKind::kSaveOnly, "TechPara", "InterAxisNo"});
  rows.push_back(Edit(a::kSyncNode, "CAN-Software", "SynNodeNo"));
  return rows;
}

BoundKeys HandlingAxisRows() {
  namespace h = handling;
  BoundKeys rows{Edit(h::kAxisCount, "HandlingAxis", "AxisNo")};
  for (int n = 1; n <= kAxisRows; ++n) {
    rows.push_back(Edit(h::Node(n), "HandlingAxis", Numbered("CanNodeNo", n)));
    // Combo boxes bind by their selected index, not their text.
    rows.push_back(
        {h::OperationMode(n), BindKind::kComboIndex, "HandlingAxis", Numbered("OPMode", n)});
    rows.push_back(
        {h::DeviceType(n), BindKind::kComboIndex, "HandlingAxis", Numbered("DeviceType", n)});
    rows.push_back(Edit(h::Serial(n), "HandlingAxis", Numbered("Serial", n)));
    rows.push_back(Edit(h::BaudRate(n), "HandlingAxis", Numbered("Baudrate", n)));
  }
  // The limits are bound in a second pass after all rows' other keys; within a row the positive
  // limit still comes before the negative one.
  for (int n = 1; n <= kAxisRows; ++n) {
    rows.push_back(Edit(h::LimitsEnabled(n), "HandlingAxis", Numbered("SweEnable", n)));
    rows.push_back(Edit(h::PositiveLimit(n), "HandlingAxis", Numbered("PosSwe", n)));
    rows.push_back(Edit(h::NegativeLimit(n), "HandlingAxis", Numbered("NegSwe", n)));
  }
  return rows;
}

}  // namespace

// ---- coordinates ----

CPPDlg8::CPPDlg8(SheetContext context) : KeyPage(kCoordinatesTemplate, context, CoordinateRows()) {}

void CPPDlg8::Exchange(ui::DataExchange& exchange) {
  namespace c = coordinates;
  if (exchange.Saving()) {
    // These checks use the shown values before any key is written; a failure returns before
    // KeyPage::Exchange, so nothing of the page is saved.
    const int count = DecimalOf(c::kCoordinateCount);
    const std::optional<int> axisCount = StoredInt("Axis", "AxisNo");
    // The axis count comes from the axes page's stored value, and the check is skipped when it
    // cannot be read. Example: 4 coordinates with 3 stored axes fail.
    if (axisCount && count > *axisCount) {
      return exchange.Fail(c::kCoordinateCount,
                           InProgramLanguage(messages::kMoreCoordinatesThanAxesCoordinates));
    }
    int pathCoordinates = 0;
    // Only rows in use count, and min keeps a large count within the six rows. Example: count 5
    // with Path checked on rows 1, 2, 4 and 5 gives 4, which fails.
    for (int n = 1; n <= std::min(count, kAxisRows); ++n) {
      if (Checked(c::Path(n))) ++pathCoordinates;
    }
    if (pathCoordinates > kMostPathCoordinates) {
      return exchange.Fail(c::Path(1), InProgramLanguage(messages::kTooManyPathCoordinates));
    }
  }
  KeyPage::Exchange(exchange);
}

void CPPDlg8::AfterRow(KeyBinding& binding, const BoundKey& bound) {
  if (const int n = RowOf<coordinates::NegativeLimit>(bound.controlId)) {
    CheckStoredLimits(binding, "Coordinates", n, bound.controlId);
  }
}

void CPPDlg8::ShowUnits(int n) {
  // A linear coordinate's limits are labelled in µm, any other coordinate's with the '' text.
  const QString unit =
      Checked(coordinates::Linear(n)) ? QStringLiteral("µm") : QStringLiteral("''");
  SetText(coordinates::PositiveUnit(n), unit);
  SetText(coordinates::NegativeUnit(n), unit);
}

void CPPDlg8::ShowRows() {
  namespace c = coordinates;
  const int count = DecimalOf(c::kCoordinateCount);
  for (int n = 1; n <= kAxisRows; ++n) {
    // Rows past the count are disabled. A row's limits are enabled only while the row is in use
    // and its limit box is checked.
    const bool inUse = n <= count;
    for (int id : {c::Linear(n), c::Path(n), c::LimitsEnabled(n)}) Enable(id, inUse);
    const bool limits = inUse && Checked(c::LimitsEnabled(n));
    Enable(c::PositiveLimit(n), limits);
    Enable(c::NegativeLimit(n), limits);
  }
}

// Runs once the controls hold the loaded values, so units and enabling match what was loaded.
void CPPDlg8::OnFilled() {
  for (int n = 1; n <= kAxisRows; ++n) ShowUnits(n);
  ShowRows();
}

void CPPDlg8::OnControlChanged(const ui::ControlNotification& notification) {
  namespace c = coordinates;
  const int id = notification.controlId;
  // The three tests are independent, and a control id can match at most one of them, since the
  // Linear, LimitsEnabled and count ids do not overlap.
  if (const int n = RowOf<c::Linear>(id)) ShowUnits(n);
  if (const int n = RowOf<c::LimitsEnabled>(id)) {
    // Updates only the changed row; the row is in use, since its box could be changed.
    Enable(c::PositiveLimit(n), Checked(id));
    Enable(c::NegativeLimit(n), Checked(id));
  }
  if (id == c::kCoordinateCount) ShowRows();
}

// ---- CNC axes ----

CPPDlg9::CPPDlg9(SheetContext context) : KeyPage(kAxesTemplate, context, AxisRows()) {}

AxisSet CPPDlg9::AxesOfPage() const {
  namespace a = axes;
  AxisSet set;
  // The CNC rows come from this page's controls and the handling rows from the handling page's
  // stored values, so the node check sees both pages at once.
  set.cncCount = DecimalOf(a::kAxisCount);
  set.handlingCount = StoredInt("HandlingAxis", "AxisNo").value_or(0);
  for (int n = 1; n <= kAxisRows; ++n) {
    set.cnc[static_cast<std::size_t>(n - 1)] = {DecimalOf(a::Node(n)), Checked(a::Gantry(n)),
                                                DecimalOf(a::SlaveNode(n))};
    set.handling[static_cast<std::size_t>(n - 1)] = {
        StoredInt("HandlingAxis", Numbered("CanNodeNo", n)).value_or(0),
        StoredBool("HandlingAxis", Numbered("Serial", n))};
  }
  return set;
}

void CPPDlg9::Exchange(ui::DataExchange& exchange) {
  namespace a = axes;
  if (exchange.Saving()) {
    const AxisSet set = AxesOfPage();
    const std::optional<int> coordinates = StoredInt("Coordinates", "CoorNo");
    // Example: 4 stored coordinates with 3 axes fail. Without a stored count the check is skipped.
    if (coordinates && *coordinates > set.cncCount) {
      return exchange.Fail(a::kAxisCount, InProgramLanguage(messages::kMoreCoordinatesThanAxes));
    }
    if (GantryCount(set) > kMostGantryAxes) {
      return exchange.Fail(a::Gantry(1), InProgramLanguage(messages::kTooManyGantryAxes));
    }
    // Both bus-node failures point at the first node field, since CheckBusNodes does not say which
    // row clashed.
    switch (CheckBusNodes(set)) {
      case NodeCheck::kSameNode:
        return exchange.Fail(a::Node(1), InProgramLanguage(messages::kSameCanNode));
      case NodeCheck::kHandwheelNode:
        return exchange.Fail(a::Node(1), InProgramLanguage(messages::kHandwheelNodeReserved));
      default:
        break;
    }
    // Uses the shown sync node; with an axis count of 0 any value passes.
    if (!IsSyncNodeOfAxis(set, DecimalOf(a::kSyncNode))) {
      return exchange.Fail(a::kSyncNode, InProgramLanguage(messages::kWrongSyncNode));
    }
  }
  KeyPage::Exchange(exchange);
}

void CPPDlg9::ShowRows() {
  namespace a = axes;
  const int count = DecimalOf(a::kAxisCount);
  // The sync node can be edited only while there is at least one axis.
  Enable(a::kSyncNode, count != 0);
  for (int n = 1; n <= kAxisRows; ++n) {
    const bool inUse = n <= count;
    Enable(a::Node(n), inUse);
    Enable(a::Gantry(n), inUse);
    // A slave node is enabled only for a gantry axis that is in use.
    Enable(a::SlaveNode(n), inUse && Checked(a::Gantry(n)));
  }
}

void CPPDlg9::OnFilled() { ShowRows(); }

void CPPDlg9::OnControlChanged(const ui::ControlNotification& notification) {
  // A gantry box changes whether its row's slave node is enabled, so the rows are shown again.
  if (notification.controlId == axes::kAxisCount || RowOf<axes::Gantry>(notification.controlId)) {
    ShowRows();
  }
}

// ---- handling axes ----

CPPDlg34::CPPDlg34(SheetContext context)
    : KeyPage(kHandlingAxesTemplate, context, HandlingAxisRows()) {}

AxisSet CPPDlg34::AxesOfPage() const {
  namespace h = handling;
  AxisSet set;
  set.handlingCount = DecimalOf(h::kAxisCount);
  // Mirrors CPPDlg9::AxesOfPage: the handling rows come from this page's controls and the CNC rows
  // from the stored Axis group.
  set.cncCount = StoredInt("Axis", "AxisNo").value_or(0);
  for (int n = 1; n <= kAxisRows; ++n) {
    set.handling[static_cast<std::size_t>(n - 1)] = {DecimalOf(h::Node(n)), Checked(h::Serial(n))};
    set.cnc[static_cast<std::size_t>(n - 1)] = {
        StoredInt("Axis", Numbered("CanNodeNo", n)).value_or(0),
        StoredBool("Axis", Numbered("Gantry", n)),
        StoredInt("Axis", Numbered("SlaveCanNodeNo", n)).value_or(0)};
  }
  return set;
}

void CPPDlg34::Exchange(ui::DataExchange& exchange) {
  namespace h = handling;
  if (exchange.Saving()) {
    const AxisSet set = AxesOfPage();
    switch (CheckBusNodes(set)) {
      case NodeCheck::kSameNode:
        return exchange.Fail(h::Node(1), InProgramLanguage(messages::kSameCanNode));
      case NodeCheck::kHandwheelNode:
        return exchange.Fail(h::Node(1), InProgramLanguage(messages::kHandwheelNodeReserved));
      default:
        break;
    }
    // Reported at the first node field, where serial axes keep their port number.
    if (CheckSerialPorts(set) != NodeCheck::kOk) {
      return exchange.Fail(h::Node(1), InProgramLanguage(messages::kSameSerialPort));
    }
  }
  KeyPage::Exchange(exchange);
  // The wait times are written only after the page's own keys were saved without a failure.
  if (exchange.Saving() && !exchange.Failed()) ResetWaitTimesOfNewDevices();
}

void CPPDlg34::ResetWaitTimesOfNewDevices() {
  for (int n = 1; n <= kAxisRows; ++n) {
    // Set by OnControlChanged when the user picks another device type in row n.
    bool& changed = deviceChanged_[static_cast<std::size_t>(n - 1)];
    if (!changed) continue;
    ShowBilingualBox(this, messages::WaitTimesReset(n));
    const auto* device = ControlAs<QComboBox>(handling::DeviceType(n));
    // Defaults follow the selected device index. Index 0 gets 200 for both times, and indices 2
    // and 3 get 100 pre-operational and 6000 operational. Any other index, including -1 for a
    // missing combo, gets 100 for both.
    const int kind = device != nullptr ? device->currentIndex() : -1;
    const char* preOperational = kind == 0 ? "200" : "100";
    const char* operational = kind == 0 ? "200" : (kind == 2 || kind == 3) ? "6000" : "100";
    Keys().SaveText("HandlingAxis", Numbered("PreOperationalWaitTime", n), preOperational);
    Keys().SaveText("HandlingAxis", Numbered("OperationalWaitTime", n), operational);
    // Cleared after writing, so the next save does not reset this row again.
    changed = false;
  }
}

void CPPDlg34::AfterRow(KeyBinding& binding, const BoundKey& bound) {
  if (const int n = RowOf<handling::NegativeLimit>(bound.controlId)) {
    CheckStoredLimits(binding, "HandlingAxis", n, bound.controlId);
  }
}

void CPPDlg34::ShowRows() {
  namespace h = handling;
  const int count = DecimalOf(h::kAxisCount);
  for (int n = 1; n <= kAxisRows; ++n) {
    const bool inUse = n <= count;
    for (int id : {h::Node(n), h::OperationMode(n), h::DeviceType(n), h::Serial(n)}) {
      Enable(id, inUse);
    }
    // The baud rate is enabled only for a serial axis in use.
    Enable(h::BaudRate(n), inUse && Checked(h::Serial(n)));
    Enable(h::LimitsEnabled(n), inUse);
    const bool limits = inUse && Checked(h::LimitsEnabled(n));
    Enable(h::PositiveLimit(n), limits);
    Enable(h::NegativeLimit(n), limits);
  }
}

void CPPDlg34::OnFilled() { ShowRows(); }

void CPPDlg34::OnControlChanged(const ui::ControlNotification& notification) {
  namespace h = handling;
  const int id = notification.controlId;
  if (const int n = RowOf<h::DeviceType>(id)) {
    // Changes made while the page fills from the stored values are not user choices and do not
    // mark the row.
    if (!Filling() && notification.kind == ui::NotificationKind::kSelectionChanged) {
      deviceChanged_[static_cast<std::size_t>(n - 1)] = true;
    }
    // A device type change affects no enabling, so the rows are not shown again.
    return;
  }
  // Count, serial and limit boxes all change which fields are enabled.
  if (id == h::kAxisCount || RowOf<h::Serial>(id) || RowOf<h::LimitsEnabled>(id)) ShowRows();
}

}  // namespace vantor::config
