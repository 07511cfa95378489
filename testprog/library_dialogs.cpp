#include "testprog/library_dialogs.h"

#include "testprog/parameter_templates.h"

namespace vantor::testprog {

ParameterDialog& LibraryDialogs::Kept(int templateId,
                                      const std::function<void(ParameterDialog&)>& setUp) {
  auto& slot = kept_[templateId];
  if (!slot) {
    slot = Fresh(templateId);
    if (setUp) setUp(*slot);
  }
  return *slot;
}

std::unique_ptr<ParameterDialog> LibraryDialogs::Fresh(int templateId) {
  const ui::DialogTemplate* dialogTemplate = ParameterTemplate(templateId);
  // Every number asked for is one of the table's; a wrong one is a fault here.
  if (dialogTemplate == nullptr) std::abort();
  return std::make_unique<ParameterDialog>(*dialogTemplate, &parent_);
}

}  // namespace vantor::testprog
