/*
 * Starts Probex. RunProbex creates the QApplication first, because InitInstance needs it.
 * InitInstance installs Qt's translations, registers the library's boxes, creates the frame,
 * places it from the saved settings and refreshes every command. If the frame cannot be created,
 * the program returns 1 without entering the event loop.
 */
#include "testprog/probex_app.h"

#include <QApplication>

#include "interface/ui/library_boxes.h"
#include "platform/ui/qt_translations.h"
#include "platform/ui/window_placement.h"
#include "testprog/probex_frame.h"
#include "testprog/probex_settings.h"

namespace vantor::testprog {

ProbexApplication::ProbexApplication(ProbexExtensions extensions)
    : extensions_(std::move(extensions)) {}

// The frame is released before the boxes, the same order the member declarations would give, but
// written out.
ProbexApplication::~ProbexApplication() {
  frame_.reset();
  boxes_.reset();
}

bool ProbexApplication::InitInstance() {
  QApplication::setApplicationName(QStringLiteral("Probex"));
  // Qt's own dialogs speak the program's German; without the translation
  // they stay English, which is no reason not to start.
  static_cast<void>(ui::InstallQtTranslations(ui::CurrentLanguage()));
  boxes_ = std::make_unique<interface::ui::LibraryBoxes>();
  // The extensions are moved into the frame, so the application keeps no usable copy after this
  // call.
  frame_ = std::make_unique<ProbexFrame>(std::move(extensions_));
  if (!frame_->Create()) {
    frame_.reset();
    return false;
  }
  // The placement read from settings is both handed to the frame and applied to the window at
  // once.
  const ui::WindowPlacement placement = ui::ReadWindowPlacement(kPlacementKey);
  frame_->SetStartPlacement(placement);
  ui::ApplyWindowPlacement(*frame_, placement);
  // The command states are updated only after the frame exists and is placed.
  frame_->Commands().UpdateAll();
  return true;
}

bool ProbexApplication::LibraryBoxesRegistered() const {
  return boxes_ != nullptr && boxes_->Registered();
}

int RunProbex(int argc, char** argv, ProbexExtensions extensions) {
  QApplication application(argc, argv);
  ProbexApplication probex(std::move(extensions));
  if (!probex.InitInstance()) return 1;
  return QApplication::exec();
}

}  // namespace vantor::testprog
