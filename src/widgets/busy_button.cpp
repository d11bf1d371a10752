/*
 * Shows a centred progress ring in place of the label while busy; the ring is placed again on
 * every resize and on each change of state.
 */
#include "widgets/busy_button.h"

#include "widgets/progress_ring.h"

BusyButton::BusyButton(const QString &label, QWidget *parent)
    : QPushButton(label, parent), _label(label), _ring(new ProgressRing(Qt::white, 20, this))
{
    _ring->hide();
}

void BusyButton::setBusy(bool busy)
{
    // Asking for the current state again returns early, leaving text, enabled state and ring as
    // they are.
    if (busy == _busy)
        return;
    _busy = busy;
    setText(busy ? QString() : _label);
    setEnabled(!busy);
    _ring->setVisible(busy);
    _placeRing();
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    _placeRing();
}

void BusyButton::_placeRing()
{
    _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
}
