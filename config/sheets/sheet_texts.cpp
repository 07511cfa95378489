#include "config/sheets/sheet_texts.h"

#include "platform/ui/text_overlay.h"

namespace vantor::config {
namespace {

// Set and read on the UI thread only.
const ui::TextOverlay* englishSet = nullptr;

}  // namespace

void SetSheetEnglishSet(const ui::TextOverlay* english) { englishSet = english; }

const ui::TextOverlay* SheetEnglishSet() { return englishSet; }

void ApplySheetLanguage(ui::Dialog& dialog) {
  if (englishSet != nullptr) ui::ApplyOverlay(dialog, *englishSet);
}

}  // namespace vantor::config
