// A property page whose controls are bound to keys of the sheet's line list.
// Any change of a control marks the page modified; filling the controls
// does not.
#pragma once

#include <optional>
#include <string_view>

#include "config/exchange/key_exchange.h"
#include "config/sheets/key_bindings.h"
#include "platform/ui/property_page.h"

namespace vantor::config {

class LineListCopy;

// What the pages of one sheet share.
struct SheetContext {
  KeyExchange& keys;
  LineListCopy& copy;
};

class KeyPage : public ui::PropertyPage {
  Q_OBJECT

 public:
  KeyPage(const ui::DialogTemplate& dialogTemplate, SheetContext context, BoundKeys bound);

  const BoundKeys& Bound() const { return bound_; }
  KeyExchange& Keys() { return context_.keys; }

  void OnApply() override;
  void OnSheetCancel() override;

 protected:
  // Runs the rows; pages with checks of their own add them around it.
  void Exchange(ui::DataExchange& exchange) override;
  void ExchangeRows(ui::DataExchange& exchange);
  bool OnNotify(const ui::ControlNotification& notification) override;
  // Called after each row of the exchange that did not fail.
  virtual void AfterRow(KeyBinding& /*binding*/, const BoundKey& /*bound*/) {}
  // Control logic after a change; the page is marked modified after it.
  virtual void OnControlChanged(const ui::ControlNotification& /*notification*/) {}
  // The page's own logic once its controls are filled.
  virtual void OnFilled() {}

  void OnInit() final;
  bool Filling() const { return filling_; }

  void Enable(int controlId, bool enabled);
  void SetText(int controlId, const QString& text);
  // The document's integer of that key; nothing when it cannot be read.
  std::optional<int> StoredInt(std::string_view group, std::string_view key) const;
  bool StoredBool(std::string_view group, std::string_view key) const;
  void SetReadOnly(int controlId, bool readOnly);
  bool Checked(int controlId) const;
  QString Text(int controlId) const;
  // The edit's text as a decimal number; 0 when it is none.
  int DecimalOf(int controlId) const;

 private:
  SheetContext context_;
  BoundKeys bound_;
  bool filling_ = false;
};

}  // namespace vantor::config
