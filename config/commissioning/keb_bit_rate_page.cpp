/*
 * Builds the converter's bit-rate property page and the one-page sheet around it. In Exchange, the
 * page binds its two rate lists and node field to a KebBitRateChoice. Loading only fills the
 * controls. Saving checks and commits them, then runs ChangeConverterBitRate and keeps its
 * outcome. OnKebBitRate ends the controller's initialisation and runs the sheet modally with the
 * SDO error boxes off.
 */
#include "config/commissioning/keb_bit_rate_page.h"

#include <array>

#include "config/commissioning/sdo_client.h"
#include "platform/ui/data_exchange.h"

namespace vantor::config {

namespace {

using K = ui::ControlKind;

constexpr int kCurrentRateLabel = 1500;
constexpr int kNewRateLabel = 1501;
constexpr int kNodeLabel = 1502;
constexpr int kNodeMinimum = 1;
constexpr int kNodeMaximum = 127;

// Must list the same rates in the same order as kKebBitRateEntries, because list positions become
// codes through MapBaudRateCodes.
constexpr std::string_view kRateList =
    "10 kBit\n20 kBit\n50 kBit\n125 kBit\n250 kBit\n500 kBit\n1 MBit";

constexpr std::array<ui::ControlEntry, 6> kControls = {{
    {kCurrentRateLabel, K::kLabel, "Aktuelle Baudrate", 0, 0, 0, ui::kNoFlags},
    {kKebCurrentRateCombo, K::kComboList, kRateList, 0, 0, 1, ui::kNoFlags},
    {kNewRateLabel, K::kLabel, "Neue Baudrate", 0, 1, 0, ui::kNoFlags},
    {kKebNewRateCombo, K::kComboList, kRateList, 0, 1, 1, ui::kNoFlags},
    {kNodeLabel, K::kLabel, "CAN-Knoten", 0, 2, 0, ui::kNoFlags},
    {kKebNodeEdit, K::kEdit, "", 0, 2, 1, ui::kNoFlags},
}};

constexpr ui::DialogTemplate kPage{kKebBitRateTemplate, "keb-bit-rate",
                                   "Einstellung Baudrate KEB-Umrichter", kControls};
constexpr std::array<const ui::DialogTemplate*, 1> kTemplates = {&kPage};
constexpr ui::TemplateRegistry kRegistry{"corvel", kTemplates};

const BilingualText kCaption = {"Konfiguration KEB Umrichter",
                                "Configuration KEB Power Converter"};

}  // namespace

const ui::DialogTemplate& KebBitRateTemplate() { return kPage; }
const ui::TemplateRegistry& KebBitRateTemplates() { return kRegistry; }

CPPDlg31::CPPDlg31(CommissioningHost& host) : ui::PropertyPage(kPage), host_(host) {
  setObjectName(QStringLiteral("CPPDlg31"));
}

// The lists open on 20 kBit and 1 MBit through the load direction.
void CPPDlg31::Exchange(ui::DataExchange& exchange) {
  // Set before any control is filled, so notifications raised while loading do not mark the page
  // modified.
  filling_ = !exchange.Saving();
  exchange.ComboIndex(kKebCurrentRateCombo, choice_.currentEntry);
  exchange.ComboIndex(kKebNewRateCombo, choice_.newEntry);
  // The node is limited to 1...127 here.
  exchange.Int(kKebNodeEdit, choice_.node, kNodeMinimum, kNodeMaximum);
  if (filling_) {
    filling_ = false;
    return;
  }
  // A node out of range fails the exchange, and the bus is never touched.
  exchange.Commit();
  if (exchange.Failed()) return;
  outcome_ = ChangeConverterBitRate(host_, choice_);
}

bool CPPDlg31::OnNotify(const ui::ControlNotification& notification) {
  const bool changed = notification.kind == ui::NotificationKind::kSelectionChanged ||
                       notification.kind == ui::NotificationKind::kTextChanged;
  // Only user edits mark the page modified; the base class still handles every notification.
  if (changed && !filling_) SetModified(true);
  return ui::PropertyPage::OnNotify(notification);
}

DUZDlg6::DUZDlg6(CommissioningHost& host)
    : sheet_(QStringLiteral("DUZDlg6"), QString::fromUtf8(kCaption.Pick(host.English())),
             host.Window()),
      page_(host) {
  // page_ is declared after sheet_, so the sheet already exists when the page is added.
  sheet_.AddPage(page_, page_.windowTitle());
}

void OnKebBitRate(CommissioningHost& host) {
  host.ExitControl();
  // Off for the whole sheet, including the bus writes a save triggers.
  ResetSdoErrorBox(false);
  DUZDlg6 sheet(host);
  sheet.RunModal();
  ResetSdoErrorBox(true);
}

}  // namespace vantor::config
