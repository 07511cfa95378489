// Dispatch of the standard request area: one handler per command code.
#pragma once

#include <cstdint>

#include "kernel/commands/command_handler.h"
#include "kernel/link/kernel_link.h"

namespace vantor::kernel {

// The handler of `code`; every code without a handler of its own gets
// `RejectUnknownCommand`.
CommandHandlerFunction CommandHandlerFor(std::uint32_t code) noexcept;

// Reads the command code, runs its handler and answers the application
// exactly once, after the handler has released everything it took.
AfterCommand DispatchCommand(Kernel& kernel);

// Writes kKernelWrongFunctionNumber; nothing else changes.
AfterCommand RejectUnknownCommand(Kernel& kernel);

}  // namespace vantor::kernel
