/*
 * Gathers every dialog template of Probex into one registry named "Probex", built once on the
 * first call.
 */
#include "testprog/probex_templates.h"

#include <vector>

#include "testprog/about_dialog.h"
#include "testprog/parameter_templates.h"
#include "testprog/port_dialogs.h"

namespace vantor::testprog {

const ui::TemplateRegistry& ProbexTemplates() {
  // The shell's seven templates come first, then those of ParameterTemplates in their own order;
  // the local statics live to the program's end.
  static const std::vector<const ui::DialogTemplate*> templates = [] {
    std::vector<const ui::DialogTemplate*> all = {
        &AboutTemplate(),          &DriverNameTemplate(), &DynamicPortInTemplate(),
        &DynamicPortOutTemplate(), &PortTableTemplate(),  &PortAccessTemplate(),
        &RunRecordTemplate()};
    for (const auto* entry : ParameterTemplates()) all.push_back(entry);
    return all;
  }();
  static const ui::TemplateRegistry registry{"Probex", templates};
  return registry;
}

}  // namespace vantor::testprog
