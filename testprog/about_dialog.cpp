/*
 * Builds the About dialog from a fixed template of four labels and a default OK button, then fills
 * in title, version and two notice lines when it initialises. The same template object is handed
 * to the base Dialog and returned by AboutTemplate.
 */
#include "testprog/about_dialog.h"

#include <QLabel>
#include <array>

#include "platform/ui/string_table.h"

namespace vantor::testprog {
namespace {

using K = ui::ControlKind;

// The labels start with empty text; OnInit fills them by id, so the ids here must match those in
// the texts table.
constexpr std::array<ui::ControlEntry, 5> kControls = {{
    {kAboutTitle, K::kLabel, "", 0, 0, 0, ui::kNoFlags},
    {kAboutVersion, K::kLabel, "", 0, 1, 0, ui::kNoFlags},
    {kAboutNoticeFirst, K::kLabel, "", 0, 2, 0, ui::kNoFlags},
    {kAboutNoticeSecond, K::kLabel, "", 0, 3, 0, ui::kNoFlags},
    {ui::kIdOk, K::kButton, "OK", 0, 4, 0, ui::kDefaultButton},
}};

constexpr ui::DialogTemplate kTemplate{kAboutTemplate, "about", "Info über Probex", kControls};

constexpr std::string_view kTitle = "Test Program for Vantor-CAN-CNC";
constexpr std::string_view kVersion = "01.70.00.13";
constexpr std::string_view kNoticeFirst = "Vantor CNC-Bewegungssteuerung";
constexpr std::string_view kNoticeSecond = "Testprogramm der Programmierschnittstelle";

}  // namespace

// Returns a reference to a namespace-scope constexpr object, which stays valid for the whole run.
const ui::DialogTemplate& AboutTemplate() { return kTemplate; }

AboutDialog::AboutDialog(QWidget* parent) : ui::Dialog(kTemplate, parent) {}

void AboutDialog::OnInit() {
  const std::pair<int, std::string_view> texts[] = {{kAboutTitle, kTitle},
                                                    {kAboutVersion, kVersion},
                                                    {kAboutNoticeFirst, kNoticeFirst},
                                                    {kAboutNoticeSecond, kNoticeSecond}};
  for (const auto& [id, text] : texts) {
    // A label is set only when ControlAs yields one, so an id that does not resolve is skipped
    // rather than dereferenced.
    if (auto* label = ControlAs<QLabel>(id)) label->setText(ui::ToQString(text));
  }
}

}  // namespace vantor::testprog
