#pragma once

#include <QObject>
#include <QPoint>

class QTimer;
class QWidget;

// Watches a widget for a press held without moving away: `longPressed` after the hold time,
// `tapped` for a shorter press released over the widget. A right click counts as a long press,
// as desktop users expect a context action there.
class LongPress : public QObject
{
    Q_OBJECT

public:
    static constexpr int holdMs = 500;

    explicit LongPress(QWidget *target);

Q_SIGNALS:
    void longPressed(QPoint position);
    void tapped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_target;
    QTimer *_timer;
    QPoint _pressedAt;
    bool _fired = false;
};
