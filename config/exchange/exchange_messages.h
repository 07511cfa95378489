// The messages of the key exchange, German and English.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/exchange/bilingual_text.h"
#include "config/exchange/key_exchange.h"

namespace vantor::config {

// The message of a fault; nothing for faults that end the exchange silently
// and for the framework's own conversion messages.
std::optional<BilingualText> ExchangeFaultText(const ExchangeResult& result, std::string_view group,
                                               std::string_view key);

}  // namespace vantor::config
