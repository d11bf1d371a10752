/*
 * Builds a parentless one-pixel-high widget, painted by its stylesheet, for callers to place.
 */
#include "widgets/list_divider.h"

#include <QWidget>

QWidget *listDivider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #E4DCCB;"));
    return line;
}
