#pragma once

#include "chat/models/room_telephony_info.h"
#include "chat/services/room_schedule_update.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <optional>
#include <utility>

class QScrollArea;

// The body of the business hours dialog, on a copy of the room's schedule: the switch, the
// business days, the opening hours, what a call outside them gets, the public holidays and the
// closed days entered by hand. Each change redraws it at once. Nothing is checked: a start
// after the end, no business day or a day entered twice all go to the hub as they are.
class RoomScheduleEditor : public QWidget
{
    Q_OBJECT

public:
    explicit RoomScheduleEditor(const RoomTelephonyInfo &telephony, QWidget *parent = nullptr);

    // The save as the copy stands now: with the schedule off just "enabled" false, otherwise
    // every part, the days in the order they were chosen (the stored ones first).
    RoomScheduleUpdate update() const;

    QSize sizeHint() const override;

    // The weekday codes in the week's order, Monday first, each with its day letter.
    static const QList<std::pair<QString, QString>> &weekdays();
    // YYYY-MM-DD.
    static QString _ymd(QDate date);

private:
    struct Holiday
    {
        QString date;
        std::optional<QString> name;
    };

    void _redraw();
    QWidget *_buildContent();
    void _toggleWeekday(const QString &code, bool on);
    QCoro::Task<> _pickOpening(bool start);
    QCoro::Task<> _addHoliday();
    // The time picker at the time that `value` names (9 for an hour that is no number, 0 for a
    // minute missing or no number); the picked time as HH:MM, none when cancelled.
    QCoro::Task<std::optional<QString>> _pickTime(QString value);

    bool _enabled;
    QStringList _weekdays; // an insertion-ordered set
    QString _start;
    QString _end;
    QString _closingAction;
    bool _syncJapaneseHolidays;
    QList<Holiday> _holidays;
    QScrollArea *_scroll;
};
