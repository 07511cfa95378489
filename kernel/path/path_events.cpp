/*
 * Wraps named manual-reset events as path-event handles: each event is heap-allocated, and its
 * address is carried as the handle's integer, which closing deletes and setting signals.
 */
#include "kernel/path/path_events.h"

#include <memory>
#include <new>

#include "platform/os/named_objects.h"

namespace vantor::kernel {

namespace {

os::Event* EventOf(motion::PathEventHandle handle) noexcept {
  return reinterpret_cast<os::Event*>(handle.value);
}

}  // namespace

std::optional<motion::PathEventHandle> KernelPathEvents::CreatePathEvent(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto created = os::Event::CreateOrOpen(name, os::EventReset::Manual, false);
  if (!created) return std::nullopt;
  std::unique_ptr<os::Event> event(new (std::nothrow) os::Event(created.take()));
  // If the reset fails, the unique_ptr frees the event and no handle is returned.
  if (event == nullptr || !event->Reset()) return std::nullopt;
  return motion::PathEventHandle{reinterpret_cast<std::uintptr_t>(event.release())};
}

void KernelPathEvents::ClosePathEvent(motion::PathEventHandle handle) noexcept {
  delete EventOf(handle);
}

void SetKernelPathEvent(motion::PathEventHandle handle) noexcept {
  // A handle of zero maps to null and is ignored.
  if (os::Event* event = EventOf(handle)) static_cast<void>(event->Set());
}

}  // namespace vantor::kernel
