/*
 * Linear lookups over the template tables: a control by id, the number of radios in one group, and
 * a template by id within a registry. Each search walks its table from the start, so when ids
 * repeat the first matching entry wins.
 */
#include "platform/ui/dialog_template.h"

#include <algorithm>

namespace vantor::ui {

const ControlEntry* FindControl(const DialogTemplate& dialogTemplate, int controlId) {
  const auto found = std::find_if(dialogTemplate.controls.begin(), dialogTemplate.controls.end(),
                                  [controlId](const ControlEntry& c) { return c.id == controlId; });
  return found == dialogTemplate.controls.end() ? nullptr : &*found;
}

int RadioGroupSize(const DialogTemplate& dialogTemplate, int group) {
  return static_cast<int>(std::count_if(
      dialogTemplate.controls.begin(), dialogTemplate.controls.end(), [group](const ControlEntry& c) {
        // Only radios count; other controls whose group holds the same number, such as those
        // placed in a group box, are skipped.
        return c.kind == ControlKind::kRadio && c.group == group;
      }));
}

const DialogTemplate* FindTemplate(const TemplateRegistry& registry, int templateId) {
  const auto found =
      std::find_if(registry.templates.begin(), registry.templates.end(),
                   [templateId](const DialogTemplate* t) { return t->id == templateId; });
  return found == registry.templates.end() ? nullptr : *found;
}

}  // namespace vantor::ui
