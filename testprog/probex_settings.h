// Where Probex keeps its settings: the window placement and the bar state
// below the program's key.
#pragma once

#include <string_view>

namespace vantor::testprog {

inline constexpr std::string_view kProbexSettingsKey =
    "Software\\Local AppWizard-Generated Applications\\Probex";
inline constexpr std::string_view kPlacementKey =
    "Software\\Local AppWizard-Generated Applications\\Probex\\WINDOWPLACEMENT";
inline constexpr std::string_view kBarStateKey =
    "Software\\Local AppWizard-Generated Applications\\Probex\\VantorProbex_BarSettings";

}  // namespace vantor::testprog
