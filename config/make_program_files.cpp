// Writes the files that sit beside the program: the error text files, made
// from the library's text tables, and the help pages in both languages.
// Usage: corvel_make_files <folder> <English set>
#include <cstdio>
#include <fstream>
#include <string>

#include "config/error_text_files.h"
#include "config/help_pages.h"
#include "config/templates.h"
#include "platform/ui/text_overlay.h"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "corvel_make_files: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvel_make_files <folder> <English set>\n");
    return 2;
  }
  using namespace vantor::corvel;
  const std::string folder = argv[1];
  bool ok = true;
  for (const std::uint32_t facility : {0x910u, 0x913u, 0x914u}) {
    const ErrorTextGroup& group = ErrorTextGroupOf(facility << 16);
    for (const bool english : {false, true}) {
      ok = WriteText(folder + "/" + std::string(ErrorTextFileName(group, english)),
                     ErrorTextFileContent(facility, english)) &&
           ok;
    }
  }
  const auto english = vantor::ui::TextOverlay::Load(argv[2]);
  if (english.status() != vantor::ui::TextOverlay::Status::kLoaded) {
    std::fprintf(stderr, "corvel_make_files: cannot load the English set %s\n", argv[2]);
    return 1;
  }
  ok = WriteText(folder + "/corvel_ger.html", HelpPageText(CorvelTemplates(), nullptr)) && ok;
  ok = WriteText(folder + "/corvel_eng.html", HelpPageText(CorvelTemplates(), &english)) && ok;
  return ok ? 0 : 1;
}
