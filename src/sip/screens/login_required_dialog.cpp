/*
 * Gates hub-only features. A token check tells whether the login is held, and a coroutine shows a
 * two-button AppDialog; on "ログイン" it pushes the login page onto the context's Navigator and waits
 * for it. The context is held in a QPointer across the first await, because the widget may be
 * destroyed while the dialog is open.
 */
#include "sip/screens/login_required_dialog.h"

#include "auth/auth_service.h"
#include "auth/user_login_screen.h"
#include "variant/brand_terms.h"
#include "widgets/app_dialog.h"
#include "widgets/navigator.h"

#include <QPointer>

namespace {

// The value returned by the "ログイン" button. "OK" returns an empty string, which never equals it.
const QString logInAnswer = QStringLiteral("login");

// Built outside the coroutine: brace-initialised lists inside coroutine bodies trip GCC 12.
AppDialog *loginRequiredDialog(const QString &text)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("ログイン"), logInAnswer));
    buttons.append(AppDialogButton(QStringLiteral("OK"), QString()));
    return new AppDialog(BrandTerms::current().loginRequired(), text, buttons);
}

} // namespace

bool isLoggedInToHub()
{
    return !AuthService::token().isEmpty();
}

QCoro::Task<> showLoginRequiredDialog(QWidget *context, QString text)
{
    const QPointer<QWidget> guard(context);
    AppDialog *dialog = loginRequiredDialog(text);
    const QVariant answer = co_await AppDialog::ask(context, dialog);
    // A destroyed context, or any answer other than the login one, ends the task before
    // Navigator::of touches the widget.
    if (!guard || answer.toString() != logInAnswer)
        co_return;
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    auto *login = new UserLoginScreen();
    co_await navigator->push(login);
}
