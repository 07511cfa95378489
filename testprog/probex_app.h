// Probex's start: the library's boxes registered, the frame made, placed
// from the settings and shown.
#pragma once

#include <memory>

#include "testprog/probex_extensions.h"

namespace vantor::interface::ui {
class LibraryBoxes;
}

namespace vantor::testprog {

class ProbexFrame;

class ProbexApplication {
 public:
  explicit ProbexApplication(ProbexExtensions extensions = {});
  ~ProbexApplication();
  ProbexApplication(const ProbexApplication&) = delete;
  ProbexApplication& operator=(const ProbexApplication&) = delete;

  // Needs the application object; false when the frame could not be made.
  bool InitInstance();
  ProbexFrame* Frame() { return frame_.get(); }
  // The library shows its boxes through the framework's while this holds.
  bool LibraryBoxesRegistered() const;

 private:
  ProbexExtensions extensions_;
  std::unique_ptr<interface::ui::LibraryBoxes> boxes_;
  std::unique_ptr<ProbexFrame> frame_;
};

// The program: the application object, InitInstance and the event loop.
int RunProbex(int argc, char** argv, ProbexExtensions extensions = {});

}  // namespace vantor::testprog
