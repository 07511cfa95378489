# vantor_version_note(target major minor patch build)
# Gives a program or library its version as an ELF note (owner "Vantor",
# type 1, four 32-bit words, most significant first), which the
# configuration program reads to check its companions.
function(vantor_version_note target major minor patch build)
  set(source ${CMAKE_BINARY_DIR}/version_notes/${target}_version_note.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT [=[
/* The version of @target@, read from the file by the configuration program. */
#include <cstdint>

namespace {

struct VantorVersionNote {
  std::uint32_t nameSize;
  std::uint32_t descriptionSize;
  std::uint32_t type;
  char name[8];
  std::uint32_t version[4];
};

__attribute__((section(".note.vantor.version"), used, aligned(4)))
const VantorVersionNote vantor_version_note = {
    7, 16, 1, "Vantor", {@major@u, @minor@u, @patch@u, @build@u}};

}  // namespace
]=] @ONLY)
  target_sources(${target} PRIVATE ${source})
endfunction()
