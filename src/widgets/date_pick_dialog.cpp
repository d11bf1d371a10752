/*
 * Asks for a date through an AppDialog that holds a Japanese-locale calendar limited to a range.
 * The OK button's result reads the calendar's selected date, while cancel gives an empty QVariant
 * that pickDate turns into nullopt.
 */
#include "widgets/date_pick_dialog.h"

#include "widgets/app_dialog.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace {
// Built outside the coroutine: brace-initialised lists inside coroutine bodies trip GCC 12.
AppDialog *dateDialog(QDate initial, QDate first, QDate last)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("datePickCalendar"));
    calendar->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    calendar->setFirstDayOfWeek(Qt::Sunday);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    calendar->setMinimumSize(300, 240);
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton ok{QStringLiteral("OK"), QVariant()};
    // A guarded pointer: if the calendar is gone when OK's result is read, the answer is empty
    // rather than a read through a dangling pointer.
    const QPointer<QCalendarWidget> source = calendar;
    ok.resultOf = [source] { return source ? QVariant(source->selectedDate()) : QVariant(); };
    buttons.append(ok);
    auto *dialog = new AppDialog(QStringLiteral("日付を選択"), calendar, buttons);
    // Deferred to the event loop, so the focus is set once the dialog that holds the calendar has
    // been built and returned.
    QTimer::singleShot(0, calendar, [calendar] { calendar->setFocus(); });
    return dialog;
}
} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last)
{
    // An initial day outside the range is clamped: with first 1 April, last 30 April and initial 3
    // May, the calendar opens on 30 April.
    const QDate start = qBound(first, initial, last);
    const QVariant answer = co_await AppDialog::ask(context, dateDialog(start, first, last));
    const QDate picked = answer.toDate();
    // A cancel (null answer) and any answer that is not a valid date both become nullopt.
    if (answer.isNull() || !picked.isValid())
        co_return std::nullopt;
    co_return picked;
}
