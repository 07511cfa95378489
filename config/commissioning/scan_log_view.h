// The scan's log on the view's message log. The edit control the texts
// were written for shows a carriage return without a line feed as nothing,
// while a text document starts a new line at it; so a lone "\r" is left out
// here, and the progress line stays the last line that the next write
// replaces.
#pragma once

#include <string_view>

#include "config/commissioning/commissioning_host.h"

namespace vantor::ui {
class LogView;
}

namespace vantor::config {

class ScanLogOnView final : public ScanLog {
 public:
  explicit ScanLogOnView(ui::LogView& view) : view_(view) {}

  void Append(std::string_view text) override;
  void ReplaceLastLine(std::string_view text) override;

 private:
  ui::LogView& view_;
};

// The text with every "\r" that does not begin a "\r\n" left out.
std::string WithoutLoneCarriageReturns(std::string_view text);

}  // namespace vantor::config
