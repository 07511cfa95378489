/*
 * Dispatches one bound key to the exchange helper for its kind, and builds numbered key names.
 * Load-only and save-only rows check the exchange direction, so a key is shown without being
 * written back, or written without being loaded into the control.
 */
#include "config/sheets/key_bindings.h"

#include "config/exchange/control_exchange.h"
#include "platform/ui/data_exchange.h"

namespace vantor::config {

void ExchangeBoundKey(KeyBinding& binding, const BoundKey& bound) {
  switch (bound.kind) {
    case BindKind::kControl:
      ExchangeParameterControl(binding, bound.controlId, bound.group, bound.key);
      break;
    case BindKind::kComboIndex:
      ExchangeParameterComboIndex(binding, bound.controlId, bound.group, bound.key);
      break;
    case BindKind::kRadio:
      ExchangeParameterRadio(binding, bound.controlId, bound.group, bound.key);
      break;
    case BindKind::kBaudRate:
      ExchangeBaudRateCombo(binding, bound.controlId, bound.group, bound.key);
      break;
    case BindKind::kLoadOnly:
      if (!binding.exchange.Saving()) {
        ExchangeParameterControl(binding, bound.controlId, bound.group, bound.key);
      }
      break;
    case BindKind::kSaveOnly:
      if (binding.exchange.Saving()) {
        ExchangeParameterControl(binding, bound.controlId, bound.group, bound.key);
      }
      break;
  }
}

// For example, Numbered("Node", 3) gives "Node3". n is appended in decimal without padding, so 10
// gives "Node10".
std::string Numbered(const char* key, int n) { return std::string(key) + std::to_string(n); }

}  // namespace vantor::config
