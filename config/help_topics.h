// What each help topic of the program says about its window: a few
// sentences per help context, in German and in English.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantor::corvel {

// Empty when no topic explains that context.
std::string_view HelpTopicExplanation(std::uint32_t context, bool english);

}  // namespace vantor::corvel
