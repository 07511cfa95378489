/*
 * Drives a Document through new, open, save and close by calling its virtual steps and, only after
 * a step succeeds, setting the path, clearing the modified flag and adding the path to the recent
 * files. New, Open and OpenPath first ask CanClose, which may itself save through Save or SaveAs.
 * A failed step leaves the path, the flag and the recent list as they were.
 */
#include "platform/ui/document.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/ui/box.h"
#include "platform/ui/framework_texts.h"
#include "platform/ui/recent_files.h"

namespace vantor::ui {

QString Document::Title() const {
  return path_.isEmpty() ? FrameworkMessage(FrameworkText::kUntitled) : QFileInfo(path_).fileName();
}

DocumentLifecycle::DocumentLifecycle(Document& document, RecentFiles& recent,
                                     FileDialogRequest files, QWidget* window)
    : document_(document), recent_(recent), files_(std::move(files)), window_(window) {}

bool DocumentLifecycle::New() {
  if (!CanClose()) return false;
  if (!document_.OnNewDocument()) return false;
  // With the path cleared, the next Save goes to SaveAs and asks for a name.
  document_.path_.clear();
  document_.SetModified(false);
  return true;
}

bool DocumentLifecycle::Open() {
  if (!CanClose()) return false;
  // A copy keeps the shared filter and extension while the direction is set for this call only.
  FileDialogRequest request = files_;
  request.save = false;
  const std::optional<QString> path = AskForFile(window_, request);
  return path && OpenPath(*path);
}

bool DocumentLifecycle::OpenPath(const QString& path) {
  if (!CanClose()) return false;
  if (!document_.OnOpenDocument(path)) return false;
  document_.path_ = path;
  document_.SetModified(false);
  recent_.Add(path);
  return true;
}

bool DocumentLifecycle::OpenRecent(int index) {
  // An index out of range fails without touching the list.
  if (index < 0 || index >= recent_.Paths().size()) return false;
  // Held by value so it stays valid while OpenPath adds to the list and Remove takes it out.
  const QString path = recent_.Paths()[index];
  if (OpenPath(path)) return true;
  recent_.Remove(path);
  return false;
}

bool DocumentLifecycle::Save() {
  return document_.path_.isEmpty() ? SaveAs() : SaveTo(document_.path_);
}

bool DocumentLifecycle::SaveAs() {
  FileDialogRequest request = files_;
  request.save = true;
  // The dialog starts at the current file; an untitled document gives an empty path.
  request.initialPath = document_.path_;
  const std::optional<QString> path = AskForFile(window_, request);
  return path && SaveTo(*path);
}

bool DocumentLifecycle::SaveTo(const QString& path) {
  // A failed save keeps the old path and leaves the document modified.
  if (!document_.OnSaveDocument(path)) return false;
  document_.path_ = path;
  document_.SetModified(false);
  recent_.Add(path);
  return true;
}

bool DocumentLifecycle::CanClose() {
  if (!document_.IsModified()) return true;
  const int answer = ShowBox(
      window_, {.caption = QCoreApplication::applicationName(),
                .text = FrameworkMessage(FrameworkText::kSaveChanges).arg(document_.Title()),
                .icon = BoxIcon::kExclamation,
                .buttons = BoxButtons::kYesNoCancel,
                .defaultAnswer = kAnswerYes});
  // Yes allows the close only if the save succeeded, so cancelling the SaveAs dialog also keeps
  // the document open; Cancel, and any other answer, refuses.
  if (answer == kAnswerNo) return true;
  if (answer == kAnswerYes) return Save();
  return false;
}

}  // namespace vantor::ui
