/*
 * Emits `clicked` for a left-button release inside the row while it is clickable; a release
 * outside emits nothing, and QWidget's handler still gets every release.
 */
#include "widgets/clickable_row.h"

#include <QMouseEvent>

ClickableRow::ClickableRow(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickableRow::setClickable(bool clickable)
{
    _clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ClickableRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (_clickable && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}
