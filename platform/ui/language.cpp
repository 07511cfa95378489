/*
 * Keeps the language of the framework's texts in one process-wide atomic, German at start.
 */
#include "platform/ui/language.h"

#include <atomic>

namespace vantor::ui {
namespace {
std::atomic<Language> currentLanguage{Language::kGerman};
}  // namespace

Language CurrentLanguage() { return currentLanguage.load(std::memory_order_relaxed); }

void SetLanguage(Language language) {
  currentLanguage.store(language, std::memory_order_relaxed);
}

}  // namespace vantor::ui
