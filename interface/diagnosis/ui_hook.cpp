/*
 * Holds at most one set of UI callbacks registered by the program, kept in a shared_ptr guarded by
 * a mutex. Each show call copies that pointer under the lock and then calls the callbacks without
 * holding it. Because of this, RegisterUi can replace the registration while a call is running,
 * and the old callbacks are released only when the last holder lets go. When there is no
 * registration, no ShowBox callback, or ShowBox reports the box as not shown, the text goes to the
 * debug output and the answer is OK.
 */
#include "interface/diagnosis/ui_hook.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/os/debug_output.h"

namespace vantor::interface {
namespace {

// One registration; the last holder (the registry or a call under way)
// hands it back to the program.
class Registration {
 public:
  // The callback struct is copied, so the caller's struct need not outlive the registration.
  explicit Registration(const LinkoraUiCallbacks& callbacks) : callbacks_(callbacks) {}
  // Release receives Context exactly once, when the last shared_ptr to this registration is
  // destroyed.
  ~Registration() {
    if (callbacks_.Release != nullptr) callbacks_.Release(callbacks_.Context);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  const LinkoraUiCallbacks& Callbacks() const { return callbacks_; }

 private:
  LinkoraUiCallbacks callbacks_;
};

// The mutex guards only the pointer, not the calls made through it.
std::mutex registrationLock;
std::shared_ptr<const Registration> registration;

// The returned copy keeps the registration alive for the caller's whole call, even if RegisterUi
// swaps it in the meantime.
std::shared_ptr<const Registration> CurrentRegistration() {
  std::lock_guard lock(registrationLock);
  return registration;
}

// Writes the line as "caption: text" and always answers OK.
std::uint32_t ShowHeadless(std::string_view caption, std::string_view text) {
  std::string line(caption);
  line += ": ";
  line += text;
  line += '\n';
  os::OutputDebugText(line);
  return LINKORA_BOX_ANSWER_OK;
}

}  // namespace

void RegisterUi(const LinkoraUiCallbacks* callbacks) {
  std::shared_ptr<const Registration> next;
  // The new registration is built before locking, so its allocation happens outside the lock. A
  // null pointer leaves next empty, which clears the registration.
  if (callbacks != nullptr) next = std::make_shared<const Registration>(*callbacks);
  {
    std::lock_guard lock(registrationLock);
    // After the swap, next holds the old registration, and it is destroyed when the function ends.
    registration.swap(next);
  }
  // The previous registration is let go outside the lock: its Release may
  // run here and may call back into the library.
}

std::uint32_t ShowLibraryBox(std::string_view caption, std::string_view text, std::uint32_t icon,
                             std::uint32_t buttons) {
  const auto current = CurrentRegistration();
  if (current == nullptr || current->Callbacks().ShowBox == nullptr) {
    return ShowHeadless(caption, text);
  }
  // A string_view need not be NUL-terminated, so these copies supply terminated texts that stay
  // alive for the whole ShowBox call.
  const std::string captionText(caption);
  const std::string boxText(text);
  const LinkoraBox box{captionText.c_str(), boxText.c_str(), icon, buttons};
  const std::uint32_t answer = current->Callbacks().ShowBox(current->Callbacks().Context, &box);
  if (answer == LINKORA_BOX_NOT_SHOWN) return ShowHeadless(caption, text);
  return answer;
}

bool ShowRegisteredStatusDialog(const LinkoraStatusSnapshot& snapshot) {
  const auto current = CurrentRegistration();
  if (current == nullptr || current->Callbacks().ShowStatusDialog == nullptr) return false;
  // Any nonzero result from the callback counts as shown.
  return current->Callbacks().ShowStatusDialog(current->Callbacks().Context, &snapshot) != 0;
}

}  // namespace vantor::interface
