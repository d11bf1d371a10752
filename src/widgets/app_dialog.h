#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class QVBoxLayout;

// One button of an in-window dialog: pressing it closes the dialog with `result`.
struct AppDialogButton
{
    AppDialogButton(QString label, QVariant result, bool destructive = false)
        : label(std::move(label)), result(std::move(result)), destructive(destructive)
    { }

    QString label;
    QVariant result;
    bool destructive = false; // red text
    bool filled = false;      // white text on the button's colour, for the answer that acts
    // When set, the result is read from it at the press instead (e.g. a field's text).
    std::function<QVariant()> resultOf;
    // When set, a press it refuses leaves the dialog open (the dialog's body says why).
    std::function<bool()> acceptsPress;
};

// The white box of an in-window dialog: a title, a body (a text or any widget) and a row of
// text buttons at its lower right. A body taller than the window scrolls between the title and
// the buttons, which stay in view. Escape and a click beside the box close it without a result.
class AppDialog : public QWidget
{
    Q_OBJECT

public:
    AppDialog(const QString &title, const QString &text, const QList<AppDialogButton> &buttons,
              QWidget *parent = nullptr);
    AppDialog(const QString &title, QWidget *body, const QList<AppDialogButton> &buttons,
              QWidget *parent = nullptr);

    // Shows `dialog` over the window of `context` and answers the pressed button's result, or
    // a null result when it was closed otherwise (or when there is no window to show it in).
    static QCoro::Task<QVariant> ask(QWidget *context, AppDialog *dialog);

private:
    void _build(const QString &title, QWidget *body, const QList<AppDialogButton> &buttons);
};
