/*
 * Sets up an empty central widget that fills its own background and takes the focus by tab and by
 * click.
 */
#include "platform/ui/plain_view.h"

namespace vantor::ui {

PlainView::PlainView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("view"));
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
}

}  // namespace vantor::ui
