// Binds dialog controls to members. The load direction fills the controls;
// the save direction checks each control's text, and the members are written
// only when every binding of the exchange passed (Commit), so an OK that
// fails and a Cancel after it leave the members as they were. The first
// failure shows the framework's message, puts the focus on the control and
// stops the remaining bindings of the exchange.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantor::ui {

class Dialog;

class DataExchange {
 public:
  enum class Direction : std::uint8_t { kLoad, kSave };

  DataExchange(Dialog& dialog, Direction direction);

  bool Saving() const { return direction_ == Direction::kSave; }
  bool Failed() const { return failed_; }

  void Int(int controlId, int& member, int minimum, int maximum);
  void Byte(int controlId, std::uint8_t& member);
  void Double(int controlId, double& member, double minimum, double maximum);
  // Texts longer than `maxLength` characters are refused.
  void Text(int controlId, std::string& member, int maxLength);
  void Check(int controlId, bool& member);
  // The index of the checked radio of a group (-1 when none is).
  void Radio(int group, int& index);
  // The selection index of a combo list (-1 when none is selected).
  void ComboIndex(int controlId, int& index);

  // A write of the save direction, done by Commit once nothing failed.
  void Defer(std::function<void()> write);
  // Does the deferred writes unless the exchange failed.
  void Commit();

  // The fail operation: shows `message` (none when empty), focuses the
  // control and stops the exchange.
  void Fail(int controlId, const QString& message);

 private:
  bool Active() const { return !failed_; }
  QString ControlText(int controlId) const;
  // Reads an integer within the bounds; fails the exchange otherwise.
  bool ReadInt(int controlId, int minimum, int maximum, int& value);
  void SetControlText(int controlId, const QString& text);

  Dialog& dialog_;
  Direction direction_;
  bool failed_ = false;
  std::vector<std::function<void()>> pendingWrites_;
};

}  // namespace vantor::ui
