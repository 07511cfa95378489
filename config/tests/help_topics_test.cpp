// The help topics' texts as the windows they explain have them.
#include "config/help_topics.h"

#include <gtest/gtest.h>

#include <string>

#include "config/commissioning/sdo_dialog.h"

namespace vantor::corvel {
namespace {

using config::kSdoDialogHelpContext;
using config::kSdoPresetHelpContext;

// The help of the dialog, plain and preset, names the fields the dialog has
// and nothing it lacks.
TEST(SdoDialogHelp, NamesTheDialogsFieldsAndNothingElse) {
  for (const std::uint32_t context : {kSdoDialogHelpContext, kSdoPresetHelpContext}) {
    SCOPED_TRACE(context);
    const std::string german(HelpTopicExplanation(context, false));
    const std::string english(HelpTopicExplanation(context, true));
    for (const char* field : {"CAN-Knoten", "Index", "Subindex", "Wert", "Lesen", "Schreiben"}) {
      EXPECT_NE(german.find(field), std::string::npos) << field;
    }
    for (const char* field : {"CAN node", "index", "subindex", "value", "read", "writ"}) {
      EXPECT_NE(english.find(field), std::string::npos) << field;
    }
    for (const char* lacking : {"Länge", "Abbruchcode"}) EXPECT_EQ(german.find(lacking), std::string::npos) << lacking;
    for (const char* lacking : {"length", "abort"}) EXPECT_EQ(english.find(lacking), std::string::npos) << lacking;
  }
}

}  // namespace
}  // namespace vantor::corvel
