/*
 * Implements the commissioning host on top of the view's context. It takes the parameter list from
 * the document, controller and CAN calls from the shared link, and message boxes from the
 * program's dialogs. SetBusScanRunning couples the shared scan flag with an EscapePump that lives
 * only while a scan runs. EscapePressed and the destructor both key off that pump. The log the
 * scan writes to is the view's own log, wrapped as a ScanLog.
 */
#include "config/view_commissioning_host.h"

#include "config/can_error.h"
#include "config/controller_flags.h"
#include "config/controller_link.h"
#include "config/document.h"
#include "config/language.h"
#include "config/strings.h"
#include "config/view.h"
#include "platform/ui/box.h"
#include "platform/ui/escape_pump.h"
#include "platform/ui/log_view.h"

namespace vantor::corvel {
namespace {

// A failure of the program's own, for a bus whose copy could not even be
// written: it gets the general initialisation failure's text.
constexpr std::uint32_t kCanBusNotStarted = 0xC0000003;

}  // namespace

ViewCommissioningHost::ViewCommissioningHost(ViewContext& context)
    : context_(context), log_(context.view.Log()) {}

ViewCommissioningHost::~ViewCommissioningHost() {
  // A scan never leaves the flag set behind it.
  if (escape_) Flags().busScanRunning.store(false);
}

paramfile::ParameterList& ViewCommissioningHost::Configuration() {
  // Dereferenced without a check; the document must hold a line list for as long as the host is
  // used.
  return *context_.document.IniFile();
}

// The setters marked the changed lines; the document's modified state
// follows from them.
void ViewCommissioningHost::ConfigurationModified() {}

bool ViewCommissioningHost::English() const { return IsEnglish() == 1; }

bool ViewCommissioningHost::InitCncControl() { return Link().InitCncControl(&context_.document); }

void ViewCommissioningHost::ExitControl() { Link().ExitControl(); }

std::uint32_t ViewCommissioningHost::InitCanBus(std::uint8_t baudRate) {
  // On success the link's last result is passed through unchanged.
  if (Link().InitCanBus(baudRate)) return Link().LastCanOpenResult();
  const std::uint32_t result = Link().LastCanOpenResult();
  // A failure never returns 0: when the link recorded no code, the program's own code is used so
  // callers can test for nonzero.
  return result != 0 ? result : kCanBusNotStarted;
}

void ViewCommissioningHost::ExitCanBus() { Link().ExitCanBus(); }

void ViewCommissioningHost::SetBusScanRunning(bool running) {
  Flags().busScanRunning.store(running);
  if (running) {
    // The pump exists only between the running and stopped calls; the destructor uses it to know a
    // scan was left marked running.
    escape_ = std::make_unique<ui::EscapePump>();
  } else {
    escape_.reset();
  }
}

void ViewCommissioningHost::ClearLogForScan() {
  ui::LogView& log = context_.view.Log();
  const int lines = log.blockCount();
  log.clear();
  // Writes as many empty lines as the log held before, then the header. For example, a 40-line log
  // is refilled with 40 "\r\n" before the file information.
  context_.view.Write(QStringLiteral("\r\n").repeated(lines));
  context_.view.WriteFileInformation(context_.document);
}

// Outside a scan there is no pump, so this returns false.
bool ViewCommissioningHost::EscapePressed() { return escape_ && escape_->Pump(); }

void ViewCommissioningHost::ShowCanError(std::uint32_t code) { corvel::ShowCanError(code); }

void ViewCommissioningHost::ShowMessage(const config::BilingualText& text) {
  ShowBilingualMessage(text.german, text.english);
}

bool ViewCommissioningHost::ConfirmLatencyMeasurement() {
  // The default answer is No, and only an explicit Yes starts the measurement.
  return ui::ShowBox(context_.window, {.caption = ProgramString(kStringProgramName),
                                       .text = ProgramString(kStringMeasureLatency),
                                       .icon = ui::BoxIcon::kQuestion,
                                       .buttons = ui::BoxButtons::kYesNo,
                                       .defaultAnswer = ui::kAnswerNo}) == ui::kAnswerYes;
}

void ViewCommissioningHost::ShowOptimisationDone() {
  corvel::ShowMessage(ProgramString(kStringOptimisationDone));
}

}  // namespace vantor::corvel
