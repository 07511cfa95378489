// The parameter dialogs of the driver requests, one object each for the
// whole run so that the values last entered are offered again.
#pragma once

#include "testprog/port_dialogs.h"

namespace vantor::testprog {

class DriverDialogs {
 public:
  explicit DriverDialogs(QWidget& parent)
      : name(&parent),
        portIn(&parent),
        portOut(&parent),
        table(&parent),
        access(&parent),
        run(&parent) {}

  DriverNameDialog name;
  DynamicPortInDialog portIn;
  DynamicPortOutDialog portOut;
  PortTableDialog table;
  PortAccessDialog access;
  RunRecordDialog run;
};

}  // namespace vantor::testprog
