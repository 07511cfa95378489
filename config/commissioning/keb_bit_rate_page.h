// The KEB power converter's bit-rate sheet ("Konfiguration KEB Umrichter",
// DUZDlg6) with its one page (CPPDlg31): the rate the converter talks at,
// the rate it is to take and its node. Saving the page changes the rate on
// the CAN-only bus and writes the course to the view's log.
#pragma once

#include <memory>

#include "config/commissioning/commissioning_host.h"
#include "config/commissioning/keb_bit_rate.h"
#include "platform/ui/property_page.h"
#include "platform/ui/property_sheet.h"

namespace vantor::config {

// "KEB-Umrichter CAN-Baudrate einstellen": OnKebBitRate.
inline constexpr int kCommandKebBitRate = 32814;

inline constexpr int kKebBitRateTemplate = 185;
inline constexpr int kKebCurrentRateCombo = 1301;
inline constexpr int kKebNewRateCombo = 1302;
inline constexpr int kKebNodeEdit = 1101;
// What the lists show when the page opens: 20 kBit and 1 MBit.
inline constexpr int kKebDeliveredRateEntry = 1;
inline constexpr int kKebFastestRateEntry = 6;

const ui::DialogTemplate& KebBitRateTemplate();
// The page's template, for the screenshot harness.
const ui::TemplateRegistry& KebBitRateTemplates();

class CPPDlg31 final : public ui::PropertyPage {
 public:
  explicit CPPDlg31(CommissioningHost& host);

  const KebBitRateChoice& Choice() const { return choice_; }
  // What the last save did; nothing before one.
  std::optional<KebBitRateOutcome> LastOutcome() const { return outcome_; }

 protected:
  void Exchange(ui::DataExchange& exchange) override;
  bool OnNotify(const ui::ControlNotification& notification) override;

 private:
  CommissioningHost& host_;
  KebBitRateChoice choice_{0, kKebDeliveredRateEntry, kKebFastestRateEntry};
  std::optional<KebBitRateOutcome> outcome_;
  bool filling_ = false;  // the load direction's changes mark nothing
};

// The sheet with its page, in the program's language.
class DUZDlg6 {
 public:
  explicit DUZDlg6(CommissioningHost& host);
  ui::PropertySheet& Sheet() { return sheet_; }
  CPPDlg31& Page() { return page_; }
  int RunModal() { return sheet_.RunModal(); }

 private:
  ui::PropertySheet sheet_;
  CPPDlg31 page_;  // after the sheet: gone before it
};

// The view's command: ends the controller's initialisation and runs the
// sheet with the SDO client's error boxes off (on again after it).
void OnKebBitRate(CommissioningHost& host);

}  // namespace vantor::config
