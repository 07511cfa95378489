// The form in which a failed library or driver call's result reaches the
// CAN error box: the severity bits are dropped, so the box looks the code up
// by its facility and number whatever its severity.
#pragma once

#include <cstdint>

namespace vantor::corvel {

constexpr std::uint32_t ShownCanErrorCode(std::uint32_t result) { return result & 0x0FFFFFFFu; }

static_assert(ShownCanErrorCode(0xC9130011u) == 0x09130011u);

}  // namespace vantor::corvel
