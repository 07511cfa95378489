// A program's one document and its life cycle: new, open (by a file dialog,
// by path from the command line or the recent files), save, save as, and
// the check before it is closed, which offers to save a modified document.
#pragma once

#include <QString>

#include "platform/ui/file_dialog.h"

class QWidget;

namespace vantor::ui {

class RecentFiles;

class Document {
 public:
  virtual ~Document() = default;

  // The program's steps; false when they failed (the document stays as it
  // was, or empty after a failed new).
  virtual bool OnNewDocument() = 0;
  virtual bool OnOpenDocument(const QString& path) = 0;
  virtual bool OnSaveDocument(const QString& path) = 0;

  // A program may count changes of its own as well.
  virtual bool IsModified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  const QString& Path() const { return path_; }
  // The file's name, or the framework's word for a document without one.
  QString Title() const;

 private:
  friend class DocumentLifecycle;
  QString path_;
  bool modified_ = false;
};

class DocumentLifecycle {
 public:
  // `files` gives the filter and default extension of the file dialogs.
  DocumentLifecycle(Document& document, RecentFiles& recent, FileDialogRequest files,
                    QWidget* window);

  bool New();
  bool Open();
  bool OpenPath(const QString& path);
  // A listed file that fails to open leaves the list.
  bool OpenRecent(int index);
  bool Save();
  bool SaveAs();
  // True when the document may be closed: unmodified, saved, or the user
  // chose not to save.
  bool CanClose();

 private:
  bool SaveTo(const QString& path);

  Document& document_;
  RecentFiles& recent_;
  FileDialogRequest files_;
  QWidget* window_;
};

}  // namespace vantor::ui
