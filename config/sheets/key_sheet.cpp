/*
 * Gives all pages one shared key exchange and list copy over the list, owns the pages, and runs
 * the sheet modally.
 */
#include "config/sheets/key_sheet.h"

namespace vantor::config {

KeySheet::KeySheet(const QString& name, const QString& caption, paramfile::ParameterList& list)
    : keys_(list), copy_(list), sheet_(name, caption) {}

KeySheet::~KeySheet() = default;

void KeySheet::AddPage(std::unique_ptr<KeyPage> page) {
  // The title is read here, before the move below leaves `page` empty.
  sheet_.AddPage(*page, page->windowTitle());
  pages_.push_back(std::move(page));
}

int KeySheet::RunModal() { return sheet_.RunModal(); }

}  // namespace vantor::config
