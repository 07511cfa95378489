// fsync and rename as a program linked with `-Wl,--wrap=fsync
// -Wl,--wrap=rename` sees them (link vantor_wrapped_file_calls and add
// those options): each call can be noted in a journal, and the process can
// be ended at the first sync of a temporary file, as a kill or a power loss
// at the worst moment of a file replacement would end it.
#pragma once

#include <string>
#include <vector>

namespace vantor::wrapped_file_calls {

// Where the calls note themselves ("fsync <path>", "rename <from> <to>");
// none while null.
extern std::vector<std::string>* journal;

// When set, the process ends with SIGKILL at the first fsync of a file whose
// path holds the file replacement's temporary marker.
extern bool killAtTemporarySync;

}  // namespace vantor::wrapped_file_calls
