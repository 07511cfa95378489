// The handwheel's part of the reset: the first reset after an
// initialisation checks the drives' handwheel firmware and identifies the
// gateway; a later one only resets the gateway softly and stops it.
#pragma once

#include "common/status_code.h"
#include "kernel/canopen/service_host.h"
#include "kernel/link/kernel_link.h"

namespace vantor::kernel {

// Not configured: kKernelSuccess. Run with the node mutexes held, without
// the kernel data lock.
[[nodiscard]] common::StatusCode StartHandwheel(Kernel& kernel, canopen::ServiceContext& context);

// Checks the configured gateway, reads its name and version through the
// first node's slot and keeps its identifiers and model text.
// kKernelHandwheelParameterInvalid when the id, the times or the
// identifiers collide or are out of range.
[[nodiscard]] common::StatusCode IdentifyHandwheelGateway(Kernel& kernel,
                                                          canopen::ServiceContext& context);

}  // namespace vantor::kernel
