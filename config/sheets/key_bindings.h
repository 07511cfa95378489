// The controls of a page or dialog bound to initialisation-file keys, as a
// table that the data exchange runs in order and that tests walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::config {

struct KeyBinding;

enum class BindKind : std::uint8_t {
  kControl,     // edit or check box (ExchangeParameterControl)
  kComboIndex,  // combo list's index (ExchangeParameterComboIndex)
  kRadio,       // the radio group's index; `controlId` is the radio group
  kBaudRate,    // the bit-rate combo (ExchangeBaudRateCombo)
  kLoadOnly,    // an edit shown from the key and never saved
  kSaveOnly,    // a second key written from a control that shows another
};

struct BoundKey {
  int controlId;
  BindKind kind;
  std::string group;
  std::string key;
};

using BoundKeys = std::vector<BoundKey>;

// Runs one row in the exchange's direction.
void ExchangeBoundKey(KeyBinding& binding, const BoundKey& bound);

// "<key><n>" for the numbered keys of the axes.
std::string Numbered(const char* key, int n);

}  // namespace vantor::config
