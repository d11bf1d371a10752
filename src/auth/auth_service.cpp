#include "auth/auth_service.h"

QString AuthService::_token;

QString AuthService::token() { return _token; }

void AuthService::setToken(const QString &token) { _token = token; }

bool AuthService::isAuthenticated() { return !_token.isEmpty(); }
