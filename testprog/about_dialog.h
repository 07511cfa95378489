// The About dialog (template 100): program title, version and notice.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

namespace vantor::testprog {

inline constexpr int kAboutTemplate = 100;
// Looked up by OnInit and listed in kControls, so a change must be made in both places.
inline constexpr int kAboutTitle = 1000;
inline constexpr int kAboutVersion = 1001;
inline constexpr int kAboutNoticeFirst = 1002;
inline constexpr int kAboutNoticeSecond = 1003;

const ui::DialogTemplate& AboutTemplate();

// Final and overrides only OnInit; the layout comes entirely from the template.
class AboutDialog final : public ui::Dialog {
 public:
  explicit AboutDialog(QWidget* parent = nullptr);

 protected:
  void OnInit() override;
};

}  // namespace vantor::testprog
