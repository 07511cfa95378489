// What the CNC status bar shows of one complete status record: its
// indicators, the master, slave, PDO, handwheel and version fields and the
// sizes of its pick lists. Computed without any widget, so that every rule
// is tested on hand-built records.
//
// Every index into the record is bounded by the record itself: a master
// axis beyond the eighth, a slave beyond the first and a PDO entry beyond
// the fifth are never read, whatever counts the record holds.
#pragma once

#include <string>
#include <vector>

#include "common/complete_status_record.h"

namespace vantor::testprog {

struct IndicatorState {
  int controlId;
  bool checked;
};

struct FieldText {
  int controlId;
  std::string text;
};

// The entries chosen in the bar's three pick lists (0-based; out of range
// is clamped).
struct CncStatusSelection {
  int masterAxis = 0;
  int slave = 0;
  int pdo = 0;
};

struct CncStatusView {
  std::vector<IndicatorState> indicators;
  std::vector<FieldText> texts;
  int masterModeRadio = 0;  // 1010, 1011 or 1012; 0 for none
  int slaveEntries = 0;     // list 1121; 0: emptied and disabled
  int pdoEntries = 0;       // list 1122; 0: emptied and disabled
  int shownPdo = 0;         // the entry whose fields are shown
};

// The master axes a record can describe.
inline constexpr int kMostMasterAxes = static_cast<int>(common::complete_status::kMaxAxes);
// A master axis has at most one slave drive (its gantry partner).
inline constexpr int kMostSlavesPerAxis = 1;
inline constexpr int kMostPdoEntries =
    static_cast<int>(common::complete_status::kCanObjectErrorEntryCount);

// Every panel but the version panel. With `valid` false every indicator is
// clear and every field shows its idle text: a zeroed record must never
// show its inverted indicators as errors.
CncStatusView ComputeCncStatusView(const common::CompleteStatusRecord& record, bool valid,
                                   CncStatusSelection selection);

// The version panel: 1028, 1029, 1030 and label 1031.
std::vector<FieldText> ComputeVersionTexts(const common::CompleteStatusRecord& record, bool valid);

// The idle texts of the master fields, as an exit leaves them.
std::vector<FieldText> IdleMasterTexts();

}  // namespace vantor::testprog
