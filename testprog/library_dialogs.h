// The parameter dialogs of the library commands, one object each for the
// whole run (made on first use) so that the values last entered are
// offered again; the few made anew for each use are made by their commands.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "testprog/parameter_dialog.h"
#include "testprog/port_dialogs.h"

namespace vantor::testprog {

class LibraryDialogs {
 public:
  explicit LibraryDialogs(QWidget& parent)
      : portIn(&parent), portOut(&parent), table(&parent), access(&parent), parent_(parent) {}

  DynamicPortInDialog portIn;
  DynamicPortOutDialog portOut;
  PortTableDialog table;
  PortAccessDialog access;

  // The dialog of that template, made on first use and then set up by
  // `setUp` (defaults and callbacks).
  ParameterDialog& Kept(int templateId, const std::function<void(ParameterDialog&)>& setUp);
  // A dialog of that template made for one use.
  std::unique_ptr<ParameterDialog> Fresh(int templateId);

 private:
  QWidget& parent_;
  std::map<int, std::unique_ptr<ParameterDialog>> kept_;
};

}  // namespace vantor::testprog
