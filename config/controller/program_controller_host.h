// The program's own host of the controller tests: the open document, the
// program's link, flag record, boxes and the libraries' exports.
#pragma once

#include "config/controller/controller_host.h"
#include "config/view_commands.h"

namespace vantor::corvel {

class ProgramControllerHost final : public ControllerHost {
 public:
  explicit ProgramControllerHost(ViewContext& context);

  const paramfile::ParameterList* Configuration() override;
  bool English() const override;
  QWidget* Window() override { return context_.window; }
  ControllerFlags& Flags() override;
  bool InitCncControl() override;
  void ExitControl() override;
  CanDriverQuery QueryCanDriver(std::uint32_t interfaceKind, std::uint32_t kernelMode) override;
  void ShowCanError(std::uint32_t code) override;
  void ShowMessage(std::string_view german, std::string_view english) override;
  void ShowText(const QString& text) override;
  void ShowBox(const QString& caption, const QString& text) override;
  ControllerCalls& Calls() override { return calls_; }
  PivexCalls& Pivex() override { return pivex_; }

 private:
  ViewContext& context_;
  ControllerCalls calls_;
  PivexCalls pivex_;
};

}  // namespace vantor::corvel
