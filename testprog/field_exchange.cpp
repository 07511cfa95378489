/*
 * Moves values between dialog fields, found by control id, and members, in the direction
 * exchange.Saving() chooses. Loading writes formatted text into a line edit or label. Saving
 * parses the field and queues the assignment with exchange.Defer instead of writing the member at
 * once. Once one field fails, every later save returns early, so only the first bad field is
 * reported.
 */
#include "testprog/field_exchange.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/string_table.h"

namespace vantor::testprog {
namespace {

// The save half of a checked field: parse the text, or fail with `message`.
template <typename Member, typename Parse>
void SaveChecked(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId, Member& member,
                 Parse parse, std::string_view message) {
  // Skipping after a failure keeps the first error as the one Fail records.
  if (exchange.Failed()) return;
  const auto value = parse(FieldText(dialog, controlId));
  if (!value) {
    exchange.Fail(controlId, ui::ToQString(message));
    return;
  }
  // The parsed value is captured by copy and the member by reference, so the member must outlive
  // the queued assignment.
  exchange.Defer([&member, parsed = *value] { member = parsed; });
}

}  // namespace

// A line edit is tried first, then a label. Any other control, or no control with that id, gives
// an empty string.
std::string FieldText(const ui::Dialog& dialog, int controlId) {
  if (auto* edit = dialog.ControlAs<QLineEdit>(controlId)) return edit->text().toStdString();
  if (auto* label = dialog.ControlAs<QLabel>(controlId)) return label->text().toStdString();
  return {};
}

void SetFieldText(ui::Dialog& dialog, int controlId, std::string_view text) {
  if (auto* edit = dialog.ControlAs<QLineEdit>(controlId)) {
    edit->setText(ui::ToQString(text));
  } else if (auto* label = dialog.ControlAs<QLabel>(controlId)) {
    label->setText(ui::ToQString(text));
  }
}

void EnableField(ui::Dialog& dialog, int controlId, bool enabled) {
  // A missing control is ignored.
  if (QWidget* widget = dialog.Control(controlId)) widget->setEnabled(enabled);
}

void ExchangeHexWord(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                     std::uint16_t& member) {
  if (!exchange.Saving()) return SetFieldText(dialog, controlId, FormatHexWord(member));
  const std::uint16_t previous = member;
  // The member's value from before the save is handed to ParseHexWord along with the text.
  SaveChecked(
      dialog, exchange, controlId, member,
      [previous](const std::string& text) { return ParseHexWord(text, previous); },
      kInvalidInputText);
}

void ExchangeBinaryByte(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                        std::uint8_t& member) {
  if (!exchange.Saving()) return SetFieldText(dialog, controlId, FormatBinaryByte(member));
  SaveChecked(
      dialog, exchange, controlId, member,
      [](const std::string& text) { return ParseBinaryByte(text); }, kInvalidInputText);
}

void ExchangeCanIdentifier(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                           std::uint16_t& member) {
  // An identifier is loaded with the same hex formatting as a word, but saved with its own parser
  // and refusal text.
  if (!exchange.Saving()) return SetFieldText(dialog, controlId, FormatHexWord(member));
  SaveChecked(
      dialog, exchange, controlId, member,
      [](const std::string& text) { return ParseCanIdentifier(text); }, kCanIdentifierText);
}

void ExchangeDataBytes(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                       DataBytes& member, DataBytesRule rule) {
  if (!exchange.Saving()) return SetFieldText(dialog, controlId, FormatDataBytes(member));
  SaveChecked(
      dialog, exchange, controlId, member,
      [rule](const std::string& text) { return ParseDataBytes(text, rule); },
      DataBytesRefusal(rule));
}

void ExchangeDecimal(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                     std::int32_t& member) {
  if (!exchange.Saving()) return SetFieldText(dialog, controlId, std::to_string(member));
  // This save never fails: whatever DecimalFieldValue returns for the text is queued.
  if (exchange.Failed()) return;
  exchange.Defer(
      [&member, value = DecimalFieldValue(FieldText(dialog, controlId))] { member = value; });
}

void ExchangeUnsigned(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                      std::uint32_t& member) {
  if (!exchange.Saving()) return SetFieldText(dialog, controlId, std::to_string(member));
  if (exchange.Failed()) return;
  const auto value = UnsignedFieldValue(FieldText(dialog, controlId));
  // Text that UnsignedFieldValue rejects leaves the member unchanged and reports no failure.
  if (value) exchange.Defer([&member, parsed = *value] { member = parsed; });
}

void ExchangeAxisChecks(ui::Dialog& dialog, ui::DataExchange& exchange, int firstId,
                        std::uint32_t& mask) {
  if (!exchange.Saving()) {
    const auto checks = ChecksFromAxisMask(mask);
    // kAxisChecks buttons are expected at consecutive ids from firstId. A missing one is skipped
    // when loading.
    for (std::size_t axis = 0; axis < kAxisChecks; ++axis) {
      if (auto* box = dialog.ControlAs<QAbstractButton>(firstId + static_cast<int>(axis))) {
        box->setChecked(checks[axis]);
      }
    }
    return;
  }
  if (exchange.Failed()) return;
  std::array<bool, kAxisChecks> checks{};
  for (std::size_t axis = 0; axis < kAxisChecks; ++axis) {
    auto* box = dialog.ControlAs<QAbstractButton>(firstId + static_cast<int>(axis));
    // A missing button counts as unchecked, so its axis bit is cleared in the saved mask.
    checks[axis] = box != nullptr && box->isChecked();
  }
  exchange.Defer([&mask, value = AxisMaskFromChecks(checks)] { mask = value; });
}

}  // namespace vantor::testprog
