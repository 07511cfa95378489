/*
 * A modal dialog that shows caller-owned pages one at a time in a stacked widget, with a tab bar
 * to pick a page and OK, Cancel and Apply buttons below. Every page change goes through
 * SetActiveIndex, which asks the current page to Leave and only then moves the stack and the bar
 * and activates the new page. The tab bar's signals are blocked whenever the sheet moves the bar
 * itself, so its handlers do not run again. Apply and OK first need the active page to be left,
 * then apply each modified page and clear its flag; Cancel gives every page its cancel hook
 * without saving.
 */
#include "platform/ui/property_sheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/control_factory.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/language.h"
#include "platform/ui/property_page.h"

namespace vantor::ui {
namespace {

struct ButtonTexts {
  const char* ok;
  const char* cancel;
  const char* apply;
};

ButtonTexts TextsOfLanguage() {
  // Only kEnglish gets English texts; any other language gets the German ones.
  if (CurrentLanguage() == Language::kEnglish) return {"OK", "Cancel", "&Apply"};
  return {"OK", "Abbrechen", "&Übernehmen"};
}

QPushButton* MakeButton(const char* text, int id, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(ControlObjectName(id));
  // Without this, a button in a dialog becomes the default while it has focus; this way only OK,
  // set just below, answers Enter.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

PropertySheet::PropertySheet(const QString& name, const QString& caption, QWidget* parent)
    : QDialog(parent), tabs_(new QTabBar(this)), stack_(new QStackedWidget(this)) {
  // Every tab shows its whole title: the sheet is as wide as its tabs.
  tabs_->setElideMode(Qt::ElideNone);
  tabs_->setUsesScrollButtons(false);
  setObjectName(name);
  setWindowTitle(caption);
  const ButtonTexts texts = TextsOfLanguage();
  ok_ = MakeButton(texts.ok, kIdOk, this);
  ok_->setDefault(true);
  cancel_ = MakeButton(texts.cancel, kIdCancel, this);
  apply_ = MakeButton(texts.apply, kIdApply, this);
  // Apply starts disabled and is enabled only by PageModifiedChanged.
  apply_->setEnabled(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addWidget(apply_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(stack_);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, &PropertySheet::accept);
  connect(cancel_, &QPushButton::clicked, this, &PropertySheet::reject);
  connect(apply_, &QPushButton::clicked, this, &PropertySheet::Apply);
  // The index is -1 for a click that hits no tab, and that click is ignored.
  connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index >= 0) SetActiveIndex(index);
  });
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    // A change by keyboard: the bar moved first, so it is put back when
    // the page may not be left.
    if (index != stack_->currentIndex() && !SetActiveIndex(index)) {
      const QSignalBlocker blocker(tabs_);
      tabs_->setCurrentIndex(stack_->currentIndex());
    }
  });
}

void PropertySheet::AddPage(PropertyPage& page, const QString& title) {
  page.sheet_ = this;
  pages_.append(&page);
  stack_->addWidget(&page);
  // The first tab added becomes current, and the stack's first widget becomes its current one, so
  // both start on index 0; blocking keeps the currentChanged handler out of it.
  const QSignalBlocker blocker(tabs_);
  tabs_->addTab(title);
}

int PropertySheet::RunModal() {
  // Only the first page shown is activated here; later pages are activated by SetActiveIndex. A
  // sheet with no pages runs with nothing activated.
  if (!pages_.isEmpty()) pages_[ActiveIndex()]->Activate();
  return exec();
}

// The stack reports -1 while empty, so an empty sheet answers 0.
int PropertySheet::ActiveIndex() const { return std::max(stack_->currentIndex(), 0); }

bool PropertySheet::SetActiveIndex(int index) {
  if (index < 0 || index >= pages_.size()) return false;
  // Choosing the page already shown calls neither Leave nor Activate.
  if (index == stack_->currentIndex()) return true;
  // A page that refuses to be left keeps the sheet on it, and the bar is moved back to the stack's
  // page without emitting currentChanged.
  if (!pages_[ActiveIndex()]->Leave()) {
    const QSignalBlocker blocker(tabs_);
    tabs_->setCurrentIndex(stack_->currentIndex());
    return false;
  }
  stack_->setCurrentIndex(index);
  {
    const QSignalBlocker blocker(tabs_);
    tabs_->setCurrentIndex(index);
  }
  // Activate runs last, once the new page is current in both the stack and the bar.
  pages_[index]->Activate();
  return true;
}

QWidget* PropertySheet::Control(int controlId) const {
  // The buttons are matched first, so a page control with a button's id is never found through
  // this method.
  for (QPushButton* button : {ok_, cancel_, apply_}) {
    if (button->objectName() == ControlObjectName(controlId)) return button;
  }
  // Only the active page's controls are searched; an empty sheet gives null.
  return pages_.isEmpty() ? nullptr : pages_[ActiveIndex()]->Control(controlId);
}

void PropertySheet::PageModifiedChanged() {
  // Every page counts, not just the active one; with no page modified, or no pages at all, Apply
  // is disabled.
  apply_->setEnabled(std::any_of(pages_.begin(), pages_.end(),
                                 [](const PropertyPage* page) { return page->Modified(); }));
}

void PropertySheet::ApplyPages() {
  for (PropertyPage* page : pages_) {
    if (!page->Modified()) continue;
    page->OnApply();
    page->SetModified(false);
  }
}

void PropertySheet::Apply() {
  // Apply keeps the sheet open; it does nothing when there are no pages or the active page refuses
  // to be left.
  if (pages_.isEmpty() || !pages_[ActiveIndex()]->Leave()) return;
  ApplyPages();
}

void PropertySheet::accept() {
  // A refusing page keeps the sheet open; an empty sheet ends at once.
  if (!pages_.isEmpty() && !pages_[ActiveIndex()]->Leave()) return;
  ApplyPages();
  done(kIdOk);
}

void PropertySheet::reject() {
  // Every page is told, modified or not, and Leave is not called, so nothing is saved.
  for (PropertyPage* page : pages_) page->OnSheetCancel();
  done(kIdCancel);
}

}  // namespace vantor::ui
