/*
 * Builds the help page as one HTML string. Each help context gets an h2 whose id is the context in
 * hex, holding a caption, followed by that context's explanation from HelpTopicExplanation. The
 * main window's topic comes first, then one topic per registered template, then the extra contexts
 * of kOtherHelpContexts.
 */
#include "config/help_pages.h"

#include <QString>
#include <cstdio>

#include "config/commissioning/commissioning_templates.h"
#include "config/commissioning/sdo_dialog.h"
#include "config/frame.h"
#include "config/help_topics.h"
#include "config/sheets/small_dialogs.h"
#include "config/sheets/templates.h"
#include "config/status_log/status_log_viewer.h"
#include "platform/ui/help_call.h"
#include "platform/ui/text_overlay.h"

namespace vantor::corvel {
namespace {

std::string Escaped(const QString& text) { return text.toHtmlEscaped().remove(u'&').toStdString(); }

std::string Topic(std::uint32_t context, const QString& caption, bool inEnglish) {
  char anchor[16];
  // Gives an uppercase hex anchor: context 0x200BA yields the id "0x200BA". A 32-bit value needs
  // at most 10 characters plus the terminator, so 16 bytes is enough.
  std::snprintf(anchor, sizeof anchor, "0x%X", static_cast<unsigned>(context));
  // A context with no explanation still gets its heading, followed by an empty paragraph.
  const std::string_view explanation = HelpTopicExplanation(context, inEnglish);
  return "<h2 id=\"" + std::string(anchor) + "\">" + Escaped(caption) + "</h2>\n<p>" +
         Escaped(
             QString::fromUtf8(explanation.data(), static_cast<qsizetype>(explanation.size()))) +
         "</p>\n";
}

// Dialogs whose help context is not 0x20000 plus their template's id: the
// topic takes the template's caption.
struct HelpTopicOfTemplate {
  std::uint32_t context;
  int templateId;
};
constexpr HelpTopicOfTemplate kOtherHelpContexts[] = {
    {config::kSdoPresetHelpContext, config::kSdoDialogTemplate},
    {config::status_log::kViewerHelpContext, config::status_log::kViewerTemplateId},
    {config::CHandwheelDlg::kHelpContext, config::kHandwheelDialog},
};

// Without an overlay, or when the overlay has no caption for this dialog, the template's own UTF-8
// caption is used.
QString Caption(const ui::DialogTemplate& dialog, const ui::TextOverlay* english) {
  if (english != nullptr) {
    if (auto text = english->Find(ui::OverlayKind::kDialogCaption, dialog.id)) return *text;
  }
  return QString::fromUtf8(dialog.caption.data(), static_cast<qsizetype>(dialog.caption.size()));
}

}  // namespace

std::string HelpPageText(const ui::TemplateRegistry& templates, const ui::TextOverlay* english) {
  const bool inEnglish = english != nullptr;
  std::string page = "<!DOCTYPE html>\n<html lang=\"";
  // The lang attribute follows whether an English overlay was given, and so does which explanation
  // text Topic picks.
  page += inEnglish ? "en" : "de";
  page += "\">\n<head><meta charset=\"utf-8\"><title>Corvel</title></head>\n<body>\n";
  page += Topic(kFrameHelpContext,
                inEnglish ? QStringLiteral("Corvel configuration program")
                          : QStringLiteral("Corvel Konfigurationsprogramm"),
                inEnglish);
  // Template topics keep the registry's order, one per template, with context ui::kHelpContextBase
  // plus the template id.
  for (const ui::DialogTemplate* dialog : templates.templates) {
    page += Topic(ui::kHelpContextBase + static_cast<std::uint32_t>(dialog->id),
                  Caption(*dialog, english), inEnglish);
  }
  for (const HelpTopicOfTemplate& topic : kOtherHelpContexts) {
    // An extra context whose template is not in the registry is skipped, so its anchor is absent
    // from the page.
    if (const ui::DialogTemplate* dialog = ui::FindTemplate(templates, topic.templateId)) {
      page += Topic(topic.context, Caption(*dialog, english), inEnglish);
    }
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace vantor::corvel
