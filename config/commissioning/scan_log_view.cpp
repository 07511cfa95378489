/*
 * Adapts the scan's ScanLog calls to the message log of a ui::LogView by filtering out lone
 * carriage returns before each text is passed on.
 */
#include "config/commissioning/scan_log_view.h"

#include <QString>
#include <string>

#include "platform/ui/log_view.h"

namespace vantor::config {

std::string WithoutLoneCarriageReturns(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For example, "a\rb\r\n" keeps "ab\r\n", and a "\r" at the very end is dropped.
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) continue;
    kept += text[i];
  }
  return kept;
}

void ScanLogOnView::Append(std::string_view text) {
  view_.Append(QString::fromStdString(WithoutLoneCarriageReturns(text)));
}

void ScanLogOnView::ReplaceLastLine(std::string_view text) {
  view_.ReplaceLastLine(QString::fromStdString(WithoutLoneCarriageReturns(text)));
}

}  // namespace vantor::config
