// The copy of a line list that a dialog or sheet keeps for Cancel: taken
// when it opens and after each successful Apply, put back (modified flags
// included) when it is cancelled, also after a failed OK or page change.
#pragma once

#include "paramfile/parameter_file.h"
#include "paramfile/parameter_line.h"

namespace vantor::config {

class LineListCopy {
 public:
  explicit LineListCopy(paramfile::ParameterList& list) : list_(list), copy_(list), opened_(list) {}

  // The list as it stands is what Cancel goes back to.
  void Keep() { copy_ = list_; }
  void Restore() { list_ = copy_; }
  // Whether the list's text differs from its text when the copy was made.
  bool ChangedSinceOpening() const {
    return paramfile::FormatParameterText(list_) != paramfile::FormatParameterText(opened_) ||
           paramfile::IsParameterListModified(list_) != paramfile::IsParameterListModified(opened_);
  }

 private:
  paramfile::ParameterList& list_;
  paramfile::ParameterList copy_;
  paramfile::ParameterList opened_;
};

}  // namespace vantor::config
