// Corvel, the configuration program.
#include <QApplication>

#include "config/app.h"
#include "platform/os/library_path.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Stays 1 when start-up fails, so the event loop never runs.
  int code = 1;
  {
    // The inner scope destroys the app object before the QApplication goes away.
    vantor::corvel::CorvelApp corvel;
    QStringList arguments = QApplication::arguments();
    // Drops the program path, so only the user's arguments reach InitInstance.
    arguments.removeFirst();
    if (corvel.InitInstance({.programFolder = vantor::os::ExecutableFolder(),
                             .helpViewer = nullptr,
                             .arguments = arguments,
                             .show = true})) {
      code = QApplication::exec();
      // A non-zero ExitInstance replaces the event loop's code with 1.
      code = corvel.ExitInstance() == 0 ? code : 1;
    }
  }
  return code;
}
