// A parameter dialog of the library commands: its fields kept by control
// id, bound through the input helpers, so each command only says which
// of its fields mean what. Enabling rules and own buttons come as
// callbacks; OK with a refused field keeps the dialog open.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/ui/dialog.h"
#include "testprog/input_helpers.h"

namespace vantor::testprog {

class ParameterDialog : public ui::Dialog {
 public:
  explicit ParameterDialog(const ui::DialogTemplate& dialogTemplate, QWidget* parent = nullptr);

  // Fields by control id (radio groups by their group), with their values.
  std::map<int, std::int32_t> numbers;           // decimal, never refused
  std::map<int, std::uint32_t> unsignedNumbers;  // "%u", no number keeps the value
  std::map<int, std::string> texts;              // shown as they are
  std::map<int, std::uint16_t> hexWords;         // 1 to 4 digits, empty keeps
  std::map<int, std::uint16_t> canIdentifiers;   // up to 0x7FF
  std::map<int, DataBytes> dataBytes;            // even digits, at most 8 bytes
  std::map<int, DataBytes> allDataBytes;         // exactly 8 bytes
  std::map<int, std::uint8_t> bytes;             // 0..255
  std::map<int, int> radios;                     // group -> index chosen
  std::map<int, bool> checks;

  // After the fields are filled and after each click: enables fields.
  std::function<void(ParameterDialog&)> onChange;
  // A button other than OK and Cancel; true when handled.
  std::function<bool(ParameterDialog&, int controlId)> onButton;
  // While the dialog is open, every `pollIntervalMs` (0: never).
  std::function<void(ParameterDialog&)> onPoll;
  int pollIntervalMs = 0;

  // The radio group's chosen index as the widgets have it now.
  int ChosenRadio(int group) const;
  bool IsChecked(int controlId) const;
  // Reads or fills the fields now (for the own buttons and polls).
  bool Save() { return UpdateData(true); }
  void Load() { UpdateData(false); }

 protected:
  void Exchange(ui::DataExchange& exchange) override;
  void OnInit() override;
  bool OnNotify(const ui::ControlNotification& notification) override;
  void done(int code) override;

 private:
  void StopPolling();
  int timerHandle_ = 0;
  void timerEvent(QTimerEvent* event) override;
};

}  // namespace vantor::testprog
