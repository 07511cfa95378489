// A modal property sheet: pages in tabs, and OK, Cancel and Apply. Leaving
// a page runs its save direction, and a page whose save fails keeps the
// sheet on it; Apply is enabled while a page is modified.
#pragma once

#include <QDialog>
#include <QList>

class QPushButton;
class QStackedWidget;
class QTabBar;

namespace vantor::ui {

class PropertyPage;

inline constexpr int kIdApply = 0x3021;

class PropertySheet final : public QDialog {
  Q_OBJECT

 public:
  // `name` is the sheet's object name, by which the harness knows it.
  PropertySheet(const QString& name, const QString& caption, QWidget* parent = nullptr);

  // Pages are the caller's and must outlive the sheet's run; added in order.
  void AddPage(PropertyPage& page, const QString& title);
  int RunModal();

  int ActiveIndex() const;
  // False when the active page refused to be left.
  bool SetActiveIndex(int index);
  // The sheet's own buttons (OK 1, Cancel 2, Apply), then the active page's
  // controls.
  QWidget* Control(int controlId) const;

  void PageModifiedChanged();

  // OK: the active page's save, then every modified page's apply.
  void accept() override;
  // Cancel: no save; each page's cancel hook.
  void reject() override;

 private:
  void Apply();
  void ApplyPages();

  QTabBar* tabs_;
  QStackedWidget* stack_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* apply_;
  QList<PropertyPage*> pages_;
};

}  // namespace vantor::ui
