// The SDO dialog ("SDO Kommunikation"): reads and writes one 32-bit object
// of one node by hand. Its preset mode (the converter's address command)
// fills the fields and the hint before it shows and has a help topic of
// its own.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "config/commissioning/scan_texts.h"
#include "config/commissioning/sdo_client.h"
#include "config/commissioning/sdo_dialog_logic.h"
#include "platform/ui/dialog.h"

namespace vantor::config {

inline constexpr std::uint32_t kSdoDialogHelpContext = 0x200BA;
inline constexpr std::uint32_t kSdoPresetHelpContext = 0x200CB;

class SdoDialog final : public ui::Dialog {
 public:
  SdoDialog(QString hint, SdoExchange exchange = &cpctl_ComViaSdo, QWidget* parent = nullptr);

  // The preset mode: these fields instead of the defaults.
  void Preset(const SdoDialogFields& fields);
  const SdoDialogFields& Fields() const { return fields_; }

 protected:
  void OnInit() override;
  void Exchange(ui::DataExchange& exchange) override;
  bool FilterCommand(int id) override;

 private:
  void HexField(ui::DataExchange& exchange, int controlId, std::string& member, int maxLength);
  using SdoTransfer = std::optional<std::string> (*)(const SdoDialogFields&, SdoExchange);
  // The read or the write with the fields as they stand; the failure's
  // message when it fails.
  void RunTransfer(SdoTransfer transfer, const BilingualText& failure);
  void ShowValue(const std::string& value);

  SdoDialogFields fields_;
  QString hint_;
  SdoExchange exchange_;
};

}  // namespace vantor::config
