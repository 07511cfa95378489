// The registration of the program's box callbacks.
#include "common/status_code.h"
#include "interface/export_frame.h"
#include "interface/include/linkora_ui.h"
#include "interface/ui_hook.h"

LINKORA_EXPORT LinkoraStatus linkora_RegisterUi(const LinkoraUiCallbacks* callbacks,
                                                uint32_t size) {
  if (callbacks != nullptr && size != sizeof(LinkoraUiCallbacks)) {
    return vantor::common::kLibraryRecordSizeMismatch;
  }
  try {
    vantor::interface::RegisterUi(callbacks);
  } catch (...) {
    return vantor::common::kLibraryOutOfResources;
  }
  return vantor::common::kLibrarySuccess;
}
