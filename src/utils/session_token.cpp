#include "utils/session_token.h"

SessionToken &SessionToken::instance()
{
    // Never deleted: hub requests may still read it while the application shuts down.
    static SessionToken *token = new SessionToken;
    return *token;
}

void SessionToken::setValue(const QString &token)
{
    if (token == _value && token.isNull() == _value.isNull())
        return;
    _value = token;
    ++_session;
    Q_EMIT changed();
}

LoginState SessionToken::loginState() const
{
    if (!_value.isEmpty())
        return LoginState::loggedIn;
    return _loginUnknown.value() ? LoginState::unknown : LoginState::loggedOut;
}
