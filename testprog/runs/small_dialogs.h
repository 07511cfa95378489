// The exit dialog (157) and homing's axis selection (143), whose values
// are kept between openings.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui/dialog.h"
#include "testprog/input_helpers.h"
#include "testprog/runs/link_commands.h"

namespace vantor::testprog {

class ExitDialog final : public ui::Dialog {
 public:
  explicit ExitDialog(QWidget* parent = nullptr);
  ExitLevel level() const;

 protected:
  void Exchange(ui::DataExchange& exchange) override;

 private:
  int level_ = 0;  // "Dll"
};

class HomingAxesDialog final : public ui::Dialog {
 public:
  explicit HomingAxesDialog(QWidget* parent = nullptr);
  // Bit n-1 for each checked "Achse n".
  std::uint32_t axisMask() const;

 protected:
  void Exchange(ui::DataExchange& exchange) override;

 private:
  std::array<bool, kAxisChecks> axes_{};
};

}  // namespace vantor::testprog
