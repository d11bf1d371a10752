#pragma once

#include <QString>

// The holder of the hub login. Every hub client reads the bearer token from here when it builds
// a request, so a request started after a logout goes out without one.
class AuthService
{
public:
    // The bearer token; a null string while none is held.
    static QString token();
    static void setToken(const QString &token);
    // A token is held and it is not empty.
    static bool isAuthenticated();

private:
    static QString _token;
};
