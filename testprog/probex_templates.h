// Every dialog template of Probex's shell, driver tests and parameter
// dialogs, as the harness opens and photographs them.
#pragma once

#include "platform/ui/dialog_template.h"

namespace vantor::testprog {

const ui::TemplateRegistry& ProbexTemplates();

}  // namespace vantor::testprog
