// The "&Treiberfunktionen" menu: single driver requests on the device the
// frame opened, each answer in the result box.
#include "platform/ui/dialog_template.h"
#include "testprog/command_ids.h"
#include "testprog/driver_dialogs.h"
#include "testprog/probex_frame.h"
#include "testprog/result_display.h"

namespace vantor::testprog {

// Each menu id is bound to one call on driver_, and the returned text goes to the result box. The
// OnUpdate handlers recompute enabled or checked from the session's state whenever the menu asks.
void ProbexFrame::InstallDriverCommands() {
  auto& commands = Commands();
  DriverDialogs& dialogs = *driverDialogs_;
  // Captured by value into each handler so that every result box gets the frame as its parent.
  const auto show = [this](const std::string& text) { ShowResultText(this, text); };

  commands.OnCommand(command::kDriverOpen, [this, &dialogs, show] {
    if (dialogs.name.RunModal() != ui::kIdOk) return;
    show(driver_.Open(dialogs.name.name));
  });
  // Open is enabled only while no handle is valid, because DriverSession::Open moves its new
  // handle over handle_. Close is enabled only while a handle is valid.
  commands.OnUpdate(command::kDriverOpen,
                    [this](ui::CommandState& state) { state.enabled = !driver_.IsOpen(); });
  commands.OnCommand(command::kDriverClose, [this, show] { show(driver_.Close()); });
  commands.OnUpdate(command::kDriverClose,
                    [this](ui::CommandState& state) { state.enabled = driver_.IsOpen(); });

  commands.OnCommand(command::kDriverClaim, [this, show] { show(driver_.Claim()); });
  commands.OnUpdate(command::kDriverClaim, [this](ui::CommandState& state) {
    // Claimed() already includes IsOpen(), and the explicit check keeps the pair symmetric. When
    // closed, neither item is checked.
    state.checked = driver_.IsOpen() && driver_.Claimed();
  });
  commands.OnCommand(command::kDriverRelease, [this, show] { show(driver_.Release()); });
  commands.OnUpdate(command::kDriverRelease, [this](ui::CommandState& state) {
    state.checked = driver_.IsOpen() && !driver_.Claimed();
  });

  commands.OnCommand(command::kDriverDynPortIn, [this, &dialogs, show] {
    if (dialogs.portIn.RunModal() != ui::kIdOk) return;
    show(driver_.DynamicPortIn(dialogs.portIn.address));
  });
  commands.OnCommand(command::kDriverDynPortOut, [this, &dialogs, show] {
    if (dialogs.portOut.RunModal() != ui::kIdOk) return;
    show(driver_.DynamicPortOut(dialogs.portOut.address, dialogs.portOut.value));
  });

  commands.OnCommand(command::kDriverStaPortDefine, [this, &dialogs, show] {
    // The editable table is sent with ReportStaticPorts, which writes the driver's answer back
    // into dialogs.table.table, so the next open shows the table as the driver kept it.
    dialogs.table.editable = true;
    if (dialogs.table.RunModal() != ui::kIdOk) return;
    show(driver_.ReportStaticPorts(dialogs.table.table));
  });
  commands.OnCommand(command::kDriverStaPortQuery, [this, &dialogs, show] {
    PortTable table;
    const auto answer = driver_.StaticPortConfiguration(table);
    // Order matters: a transport failure comes first, then a non-success status. A table is shown
    // read-only only when both pass.
    if (!answer.delivered) return show(answer.failureText);
    if (answer.status != common::kDriverSuccess) return show(DriverStatusText(answer.status));
    dialogs.table.editable = false;
    dialogs.table.table = table;
    dialogs.table.RunModal();
  });
  // The current configuration is read first so the access dialog offers the ports as the driver
  // has them.
  commands.OnCommand(command::kDriverStaPortAccess, [this, &dialogs, show] {
    PortTable table;
    const auto configuration = driver_.StaticPortConfiguration(table);
    if (!configuration.delivered) return show(configuration.failureText);
    if (configuration.status != common::kDriverSuccess) {
      return show(DriverStatusText(configuration.status));
    }
    dialogs.access.table = table;
    dialogs.access.resultMode = false;
    if (dialogs.access.RunModal() != ui::kIdOk) return;
    // The slots are copied so that AccessStaticPorts overwrites the copy with the driver's answer,
    // not the dialog's entries.
    AccessSlots answered = dialogs.access.accessSlots;
    const auto access = driver_.AccessStaticPorts(answered);
    if (!access.delivered) return show(access.failureText);
    if (access.status != common::kDriverSuccess) return show(DriverStatusText(access.status));
    // The answer is shown in result mode, and then the entered slots are put back, so the next
    // access starts from what was typed, not from the driver's answer.
    const AccessSlots entered = dialogs.access.accessSlots;
    dialogs.access.accessSlots = answered;
    dialogs.access.resultMode = true;
    dialogs.access.RunModal();
    dialogs.access.accessSlots = entered;
  });

  commands.OnCommand(command::kDriverStartRun, [this, &dialogs, show] {
    if (dialogs.run.RunModal() != ui::kIdOk) return;
    show(driver_.StartRun(dialogs.run.Record()));
  });
  commands.OnUpdate(command::kDriverStartRun, [this](ui::CommandState& state) {
    // runActive_ is not cleared by Close, so IsOpen() is ANDed in to clear both marks once the
    // device is closed.
    state.checked = driver_.IsOpen() && driver_.RunActive();
  });
  commands.OnCommand(command::kDriverStopRun, [this, show] { show(driver_.StopRun()); });
  commands.OnUpdate(command::kDriverStopRun, [this](ui::CommandState& state) {
    state.checked = driver_.IsOpen() && !driver_.RunActive();
  });

  commands.OnCommand(command::kDriverWatchdogEnable,
                     [this, show] { show(driver_.EnableWatchdog()); });
  commands.OnUpdate(command::kDriverWatchdogEnable,
                    [this](ui::CommandState& state) { state.checked = driver_.WatchdogEnabled(); });
  commands.OnCommand(command::kDriverWatchdogDisable,
                     [this, show] { show(driver_.DisableWatchdog()); });
  commands.OnUpdate(command::kDriverWatchdogDisable, [this](ui::CommandState& state) {
    state.checked = !driver_.WatchdogEnabled();
  });

  // These two have no update handler. Without a device they still run and show the no-device text
  // that Send produces.
  commands.OnCommand(command::kDriverRunTime, [this, show] { show(driver_.RunTime()); });
  commands.OnCommand(command::kDriverLatency, [this, show] { show(driver_.Latency()); });
}

}  // namespace vantor::testprog
