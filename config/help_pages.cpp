#include "config/help_pages.h"

#include <QString>
#include <cstdio>

#include "config/frame.h"
#include "platform/ui/help_call.h"
#include "platform/ui/text_overlay.h"

namespace vantor::corvel {
namespace {

std::string Escaped(const QString& text) {
  return text.toHtmlEscaped().remove(u'&').toStdString();
}

std::string Topic(std::uint32_t context, const QString& caption) {
  char anchor[16];
  std::snprintf(anchor, sizeof anchor, "0x%X", static_cast<unsigned>(context));
  return "<h2 id=\"" + std::string(anchor) + "\">" + Escaped(caption) + "</h2>\n";
}

}  // namespace

std::string HelpPageText(const ui::TemplateRegistry& templates, const ui::TextOverlay* english) {
  const bool inEnglish = english != nullptr;
  std::string page = "<!DOCTYPE html>\n<html lang=\"";
  page += inEnglish ? "en" : "de";
  page += "\">\n<head><meta charset=\"utf-8\"><title>Corvel</title></head>\n<body>\n";
  page += Topic(kFrameHelpContext, inEnglish ? QStringLiteral("Corvel configuration program")
                                             : QStringLiteral("Corvel Konfigurationsprogramm"));
  for (const ui::DialogTemplate* dialog : templates.templates) {
    QString caption = QString::fromUtf8(dialog->caption.data(),
                                        static_cast<qsizetype>(dialog->caption.size()));
    if (inEnglish) {
      if (auto text = english->Find(ui::OverlayKind::kDialogCaption, dialog->id)) caption = *text;
    }
    page += Topic(ui::kHelpContextBase + static_cast<std::uint32_t>(dialog->id), caption);
  }
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace vantor::corvel
