#pragma once

#include "utils/bool_notifier.h"

#include <QObject>
#include <QString>

// The hub login as far as this run knows: held, not held, or not known yet (the key store has
// not told whether it holds one).
enum class LoginState { loggedOut, loggedIn, unknown };

// The bearer token of the signed-in hub session. The account service writes it when it
// restores, takes or forgets the login; every hub client reads it when it builds a request.
class SessionToken : public QObject
{
    Q_OBJECT

public:
    static SessionToken &instance();

    // A null string while no session is held.
    const QString &value() const { return _value; }
    // Listeners hear `changed` only when the value really changes (null and empty differ).
    void setValue(const QString &token);
    // Counts the changes of the value: a result that a request of an earlier session brings
    // can be told apart from one of the session now held (a logout and a login in between).
    quint64 session() const { return _session; }

    // True while the account service could not read the stored login: no session is held, and
    // none is known to be absent either.
    BoolNotifier &loginUnknown() { return _loginUnknown; }
    LoginState loginState() const;

Q_SIGNALS:
    void changed();

private:
    SessionToken() = default;

    QString _value;
    quint64 _session = 0;
    BoolNotifier _loginUnknown;
};
