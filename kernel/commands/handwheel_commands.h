// Commands 94 to 99, the handwheel: link the gateway to the first up to
// six drives (94) and unlink it (95), answer the link parameters (96),
// switch hand operation on and off (97), answer the handwheel data (98)
// and the positions latched with the handwheel (99).
#pragma once

#include "common/status_code.h"
#include "kernel/canopen/service_host.h"
#include "kernel/commands/command_handler.h"

namespace vantor::kernel {

AfterCommand HandleLinkHandwheel(Kernel& kernel);
AfterCommand HandleUnlinkHandwheel(Kernel& kernel);
AfterCommand HandleGetHandwheelPar(Kernel& kernel);
AfterCommand HandleActivateHandwheel(Kernel& kernel);
AfterCommand HandleGetHandwheelData(Kernel& kernel);
AfterCommand HandleGetHandwheelLatchedPos(Kernel& kernel);

// The unlink of command 95 after its checks: the objects, the drives'
// switch, the gateway and the wiring, all run; the first failure is the
// result. Nothing when the handwheel is not linked. Command 13 uses it
// too. The caller holds the node mutexes, not the kernel data lock.
[[nodiscard]] common::StatusCode UnlinkHandwheel(Kernel& kernel, canopen::ServiceContext& context);

// While hand operation is on (and the power is not off): every interpolated
// axis takes where its drive stands, and the node records are re-armed.
// kKernelSuccess when there is nothing to do. Takes the node mutexes.
[[nodiscard]] common::StatusCode BringHandwheelToRest(Kernel& kernel);

}  // namespace vantor::kernel
