// The English set the sheets, pages and small dialogs lay over their German
// texts; the program sets it at start when it runs in English.
#pragma once

namespace vantor::ui {
class Dialog;
class TextOverlay;
}  // namespace vantor::ui

namespace vantor::config {

// Null (the default) keeps the German texts. The set must outlive its use.
void SetSheetEnglishSet(const ui::TextOverlay* english);
const ui::TextOverlay* SheetEnglishSet();

// Lays the English set, if one is set, over a dialog or page.
void ApplySheetLanguage(ui::Dialog& dialog);

}  // namespace vantor::config
