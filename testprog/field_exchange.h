// The input helpers bound to dialog fields: each loads its member into
// the field and, saving, checks the field's text, shows the helper's
// message on a refusal (the focus stays on the field) and writes the
// member only once the whole exchange passed.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "testprog/input_helpers.h"

namespace vantor::ui {
class DataExchange;
class Dialog;
}  // namespace vantor::ui

namespace vantor::testprog {

// The text of an edit (or label), empty for any other control.
std::string FieldText(const ui::Dialog& dialog, int controlId);
void SetFieldText(ui::Dialog& dialog, int controlId, std::string_view text);
void EnableField(ui::Dialog& dialog, int controlId, bool enabled);

void ExchangeHexWord(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                     std::uint16_t& member);
void ExchangeBinaryByte(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                        std::uint8_t& member);
void ExchangeCanIdentifier(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                           std::uint16_t& member);
void ExchangeDataBytes(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                       DataBytes& member, DataBytesRule rule);
// The standard integer conversion; never refused.
void ExchangeDecimal(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                     std::int32_t& member);
// "%u": a field without a number keeps the member.
void ExchangeUnsigned(ui::Dialog& dialog, ui::DataExchange& exchange, int controlId,
                      std::uint32_t& member);
// Eight check boxes with consecutive ids from `firstId`, as a mask.
void ExchangeAxisChecks(ui::Dialog& dialog, ui::DataExchange& exchange, int firstId,
                        std::uint32_t& mask);

}  // namespace vantor::testprog
