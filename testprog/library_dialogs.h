// The parameter dialogs of the library commands, one object each for the
// whole run so that the values last entered are offered again (the few
// made anew for each use are made by their commands).
#pragma once

#include "testprog/port_dialogs.h"

namespace vantor::testprog {

class LibraryDialogs {
 public:
  explicit LibraryDialogs(QWidget& parent)
      : portIn(&parent), portOut(&parent), table(&parent), access(&parent) {}

  DynamicPortInDialog portIn;
  DynamicPortOutDialog portOut;
  PortTableDialog table;
  PortAccessDialog access;
};

}  // namespace vantor::testprog
