#pragma once

#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class BusyButton;
class QLineEdit;

// The hub login page: takes an e-mail address or a phone number that the hub already knows,
// then opens UserOtpScreen for it. Pushed on a navigator, it pops itself with true once the
// login succeeded, unless it is the navigator's first page (the chat flavour's logged-out
// screen), where it stays until the shell replaces it. Leaving it by its back button gives no
// result.
class UserLoginScreen : public QWidget
{
    Q_OBJECT

public:
    // `onKioskSetup`, when given, adds the "据え置き設定" entry, which only calls it.
    explicit UserLoginScreen(std::function<void()> onKioskSetup = {}, QWidget *parent = nullptr);

    bool isBusy() const { return _busy; }

    // The lookup's rule: the whole trimmed text is an e-mail address when it matches
    // ^[^@\s]+@[^@\s]+\.[^@\s]+$ (any Unicode white space); anything else is a phone number.
    static bool isEmail(const QString &identifier);

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    QCoro::Task<> _login();
    void _setBusy(bool busy);

    std::function<void()> _onKioskSetup;
    QLineEdit *_identifier;
    BusyButton *_next;
    bool _busy = false;
};
