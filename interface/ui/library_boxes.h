// The library's boxes shown with the framework's boxes: while a
// LibraryBoxes lives, the library's calls on any thread show their boxes
// (and the CNC_Status dialog of mctl_Diagnosis) on the UI thread and wait
// for the answer.
//
// The wait has an end: when the application quits, or when the UI thread
// does not take the box up within `pickUpBound` (it is blocked, perhaps in
// the library itself), the box goes the headless way (to the trace output,
// answered OK) instead. Once shown, a box waits for the user.
#pragma once

#include <chrono>
#include <memory>

#include "interface/include/linkora_ui.h"

class QObject;

namespace vantor::interface::ui {

class UiThreadCall;

class LibraryBoxes {
 public:
  static constexpr std::chrono::milliseconds kDefaultPickUpBound{10000};

  // Registers with the library; make it on the UI thread once the
  // application object exists, and let it end before that object does.
  explicit LibraryBoxes(std::chrono::milliseconds pickUpBound = kDefaultPickUpBound);
  // Withdraws the registration; waiting calls end headless.
  ~LibraryBoxes();
  LibraryBoxes(const LibraryBoxes&) = delete;
  LibraryBoxes& operator=(const LibraryBoxes&) = delete;

  bool Registered() const { return registered_; }
  // The callbacks as handed to the library.
  const LinkoraUiCallbacks& Callbacks() const { return callbacks_; }

 private:
  std::unique_ptr<QObject> receiver_;
  std::shared_ptr<UiThreadCall> call_;
  LinkoraUiCallbacks callbacks_{};
  bool registered_ = false;
};

}  // namespace vantor::interface::ui
