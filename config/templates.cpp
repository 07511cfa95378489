/*
 * Defines the language dialog and the about box as constant control tables, then gathers every
 * dialog template of the program into one registry. CorvelTemplates builds the combined list once,
 * on its first call. The list holds the core's two templates, then the registries of the sheets,
 * commissioning, bit rate page and controller, and finally the test figures and status log viewer
 * templates. Each call returns a registry with a fixed name around that list.
 */
#include "config/templates.h"

#include <array>
#include <vector>

#include "config/commissioning/commissioning_templates.h"
#include "config/commissioning/keb_bit_rate_page.h"
#include "config/controller/controller_templates.h"
#include "config/figures/test_figures_template.h"
#include "config/sheets/templates.h"
#include "config/status_log/status_log_viewer.h"

namespace vantor::corvel {
namespace {

using K = ui::ControlKind;

// The two radios share kLanguageRadioGroup, and only OK carries kDefaultButton.
constexpr std::array<ui::ControlEntry, 5> kLanguageControls{{
    {kLanguageGroupBox, K::kGroupBox, "Language", 0, 0, 0, ui::kNoFlags},
    {kGermanRadio, K::kRadio, "German", kLanguageRadioGroup, 0, 0, ui::kNoFlags},
    {kEnglishRadio, K::kRadio, "English", kLanguageRadioGroup, 1, 0, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 1, 0, ui::kDefaultButton},
    {ui::kIdCancel, K::kButton, "Abbrechen", 0, 1, 1, ui::kNoFlags},
}};

constexpr std::array<ui::ControlEntry, 4> kAboutControls{{
    {kAboutVersionLine, K::kLabel, "Corvel Version", 0, 0, 0, ui::kNoFlags},
    {kAboutNoticeLine, K::kLabel, "Copyright (C) vantor automation", 0, 1, 0, ui::kNoFlags},
    {kAboutAddressLine, K::kLabel, "vantor automation, Industriestraße 12, Mittelstadt", 0, 2, 0,
     ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 3, 0, ui::kDefaultButton},
}};

constexpr ui::DialogTemplate kLanguage{kLanguageTemplate, "language", "Language",
                                       kLanguageControls};
constexpr ui::DialogTemplate kAbout{kAboutTemplate, "about", "Info über Corvel", kAboutControls};

// Only the core's own templates, with About first; the parts' templates are appended in
// CorvelTemplates.
constexpr std::array<const ui::DialogTemplate*, 2> kTemplates{&kAbout, &kLanguage};

}  // namespace

const ui::DialogTemplate& AboutTemplate() { return kAbout; }
const ui::DialogTemplate& LanguageTemplate() { return kLanguage; }

ui::TemplateRegistry CorvelTemplates() {
  // A function-local static, so the lambda runs once, on the first call; later calls reuse the
  // finished vector.
  static const std::vector<const ui::DialogTemplate*> every = [] {
    std::vector<const ui::DialogTemplate*> all(kTemplates.begin(), kTemplates.end());
    for (const ui::TemplateRegistry* part :
         {&config::SheetTemplates(), &config::CommissioningTemplates(),
          &config::KebBitRateTemplates(), &ControllerTemplates()}) {
      // Each part's list is appended in the order given, so the registry runs core, sheets,
      // commissioning, bit rate page, controller, and then figures and viewer.
      all.insert(all.end(), part->templates.begin(), part->templates.end());
    }
    all.push_back(&figures::TestFiguresTemplate());
    all.push_back(&config::status_log::ViewerTemplate());
    return all;
  }();
  // Each call returns a new registry value around the cached list.
  return {"corvel", every};
}

}  // namespace vantor::corvel
