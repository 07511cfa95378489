// A modal property sheet over the line list: its pages bind keys, a copy of
// the list from opening and each successful Apply is put back on Cancel.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "config/exchange/key_exchange.h"
#include "config/exchange/line_list_copy.h"
#include "config/sheets/key_page.h"
#include "platform/ui/property_sheet.h"

namespace vantor::config {

class KeySheet {
 public:
  // `name` is the sheet's object name (its class name), by which tests know it.
  KeySheet(const QString& name, const QString& caption, paramfile::ParameterList& list);
  ~KeySheet();
  KeySheet(const KeySheet&) = delete;
  KeySheet& operator=(const KeySheet&) = delete;

  template <class Page, class... Args>
  Page& Add(Args&&... args) {
    auto page = std::make_unique<Page>(Context(), std::forward<Args>(args)...);
    Page& added = *page;
    AddPage(std::move(page));
    return added;
  }

  ui::PropertySheet& Sheet() { return sheet_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  KeyPage& Page(int index) { return *pages_[static_cast<std::size_t>(index)]; }

  // Shows the first page and runs the sheet modally; its end code.
  int RunModal();
  // Whether the list differs from what it was when the sheet opened.
  bool Changed() const { return copy_.ChangedSinceOpening(); }

 private:
  SheetContext Context() { return {keys_, copy_}; }
  void AddPage(std::unique_ptr<KeyPage> page);

  KeyExchange keys_;
  LineListCopy copy_;
  ui::PropertySheet sheet_;
  std::vector<std::unique_ptr<KeyPage>> pages_;  // after the sheet: gone before it
};

}  // namespace vantor::config
