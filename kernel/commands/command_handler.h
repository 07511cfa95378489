// What every command handler is: it writes its result into the standard
// request area and tells the server thread whether to go on serving.
#pragma once

#include "kernel/link/kernel_link.h"

namespace vantor::kernel {

// What a handler tells the server thread after it has written its result.
enum class AfterCommand { KeepServing, EndKernel };

using CommandHandlerFunction = AfterCommand (*)(Kernel& kernel);

}  // namespace vantor::kernel
