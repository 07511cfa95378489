// The registration of the program's box callbacks.
#include "common/status_code.h"
#include "interface/diagnosis/ui_hook.h"
#include "interface/include/linkora_ui.h"
#include "interface/requests/export_frame.h"

LINKORA_EXPORT LinkoraStatus linkora_RegisterUi(const LinkoraUiCallbacks* callbacks,
                                                uint32_t size) {
  // A null table skips the size check and is passed to RegisterUi as it is. Any exception from
  // registering becomes kLibraryOutOfResources.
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
