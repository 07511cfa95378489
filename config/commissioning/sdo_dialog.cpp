/*
 * Runs the SDO dialog. Construction picks the default help topic, and Preset replaces the fields
 * and the topic before the dialog shows. Exchange moves the node number and the three hexadecimal
 * texts between the controls and fields_, and on saving it rejects any text that is not
 * hexadecimal. The Read and Write buttons both go through RunTransfer. It needs UpdateData(true)
 * to succeed, passes fields_ and exchange_ to ReadSdoObject or WriteSdoObject, and then either
 * shows the failure text in a box or puts the returned value into fields_ and the value field.
 */
#include "config/commissioning/sdo_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <utility>

#include "config/commissioning/commissioning_templates.h"
#include "config/commissioning/scan_texts.h"
#include "platform/os/help_viewer.h"
#include "platform/ui/box.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/help_call.h"
#include "platform/ui/language.h"

namespace vantor::config {

namespace {

// Node numbers from 1 to 127 are accepted; the digit counts cap the texts at a 16-bit index, an
// 8-bit subindex and a 32-bit value.
constexpr int kNodeMinimum = 1;
constexpr int kNodeMaximum = 127;
constexpr int kIndexDigits = 4;
constexpr int kSubindexDigits = 2;
constexpr int kValueDigits = 8;

const BilingualText kHexMessage = {"Geben Sie bitte eine hexadezimale Zahl ein.",
                                   "Please input a hex number"};
const BilingualText kReadFailed = {"Fehler beim Lesen des Objektes", "Error reading object"};
const BilingualText kWriteFailed = {"Fehler beim Schreiben des Objektes",
                                    "Error writing object"};

// This is checked for each message, so the text follows the language current at that moment.
bool English() { return ui::CurrentLanguage() == ui::Language::kEnglish; }

QString Pick(const BilingualText& text) { return QString::fromUtf8(text.Pick(English())); }

}  // namespace

SdoDialog::SdoDialog(QString hint, SdoExchange exchange, QWidget* parent)
    : ui::Dialog(SdoDialogTemplate(), parent), hint_(std::move(hint)), exchange_(std::move(exchange)) {
  SetHelpContext(kSdoDialogHelpContext);
}

void SdoDialog::Preset(const SdoDialogFields& fields) {
  fields_ = fields;
  SetHelpContext(kSdoPresetHelpContext);
}

void SdoDialog::OnInit() {
  // A hint longer than 256 characters is cut to its first 256, and a missing label is skipped.
  if (auto* hint = ControlAs<QLabel>(kSdoHintText)) hint->setText(hint_.left(256));
}

void SdoDialog::HexField(ui::DataExchange& exchange, int controlId, std::string& member,
                         int maxLength) {
  exchange.Text(controlId, member, maxLength);
  // Only a successful save is checked: loading is never failed here, and an exchange that already
  // failed is not failed again.
  if (!exchange.Saving() || exchange.Failed()) return;
  const auto* edit = ControlAs<QLineEdit>(controlId);
  // The control's own text is checked, so an empty field or one like "12G4" fails, as does a
  // missing control.
  if (edit == nullptr || !IsHexFieldText(edit->text().toStdString())) {
    exchange.Fail(controlId, Pick(kHexMessage));
  }
}

void SdoDialog::Exchange(ui::DataExchange& exchange) {
  exchange.Int(kSdoNodeEdit, fields_.node, kNodeMinimum, kNodeMaximum);
  HexField(exchange, kSdoIndexEdit, fields_.index, kIndexDigits);
  HexField(exchange, kSdoSubindexEdit, fields_.subindex, kSubindexDigits);
  HexField(exchange, kSdoValueEdit, fields_.value, kValueDigits);
}

bool SdoDialog::FilterCommand(int id) {
  switch (id) {
    case kSdoReadButton:
      RunTransfer(&ReadSdoObject, kReadFailed);
      return true;
    case kSdoWriteButton:
      RunTransfer(&WriteSdoObject, kWriteFailed);
      return true;
    case kSdoHelpButton:
      // HelpContext() is the preset topic once Preset has run, and the default topic otherwise.
      ui::CallHelp(HelpContext(), os::kHelpContext);
      return true;
    default:
      return false;
  }
}

void SdoDialog::RunTransfer(SdoTransfer transfer, const BilingualText& failure) {
  // The transfer runs only on fields that UpdateData(true) accepted, and ParseHex relies on that.
  if (!UpdateData(true)) return;
  const std::optional<std::string> value = transfer(fields_, exchange_);
  if (!value) {
    ui::ShowBox(this, {QString(), Pick(failure)});
    return;
  }
  // After a write this is the written value in eight upper-case digits, e.g. "1a" comes back as
  // "0000001A".
  ShowValue(*value);
}

void SdoDialog::ShowValue(const std::string& value) {
  fields_.value = value;
  if (auto* edit = ControlAs<QLineEdit>(kSdoValueEdit)) edit->setText(QString::fromStdString(value));
}

}  // namespace vantor::config
