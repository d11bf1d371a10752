/*
 * Builds an AppDialog around a 24-hour time field and awaits it. The OK button's result is the
 * field's time, read at the press; any other close comes back as null.
 */
#include "widgets/time_pick_dialog.h"

#include "widgets/app_dialog.h"

#include <QPointer>
#include <QTimeEdit>
#include <QTimer>

namespace {
// Built outside the coroutine: brace-initialised lists inside coroutine bodies trip GCC 12.
AppDialog *timeDialog(QTime initial)
{
    auto *field = new QTimeEdit(initial);
    field->setObjectName(QStringLiteral("timePickField"));
    field->setDisplayFormat(QStringLiteral("HH:mm"));
    field->setAlignment(Qt::AlignCenter);
    QFont font = field->font();
    font.setPointSize(20);
    field->setFont(font);
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton ok{QStringLiteral("OK"), QVariant()};
    const QPointer<QTimeEdit> source = field;
    // A QPointer, so a field that is already gone yields null instead of being read.
    ok.resultOf = [source] { return source ? QVariant(source->time()) : QVariant(); };
    buttons.append(ok);
    auto *dialog = new AppDialog(QStringLiteral("時刻を選択"), field, buttons);
    // Deferred until the event loop runs again, after the dialog has been returned and shown, so
    // the focus lands in the field.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return dialog;
}
} // namespace

QCoro::Task<std::optional<QTime>> pickTimeOfDay(QWidget *context, QTime initial)
{
    const QVariant answer = co_await AppDialog::ask(context, timeDialog(initial));
    const QTime picked = answer.toTime();
    // Cancel's null result and a time that fails isValid both end as nullopt.
    if (answer.isNull() || !picked.isValid())
        co_return std::nullopt;
    co_return picked;
}
