// The language dialog (the choice takes effect at the next start) and the
// About box.
#pragma once

#include <QString>

class QWidget;

namespace vantor::corvel {

// Returns the dialog's end code.
int RunLanguageDialog(QWidget* parent);
int RunAboutBox(QWidget* parent);

// "Version 01.70.00.13 vom 06.02.2020" or "... of the 02/06/2020".
QString AboutVersionLine(bool english);

}  // namespace vantor::corvel
