#pragma once

#include "utils/internal_error.h"

#include <QString>

// The registrar answered the kiosk account's registration with a refusal: its reason phrase
// and SIP status code (0 when the engine gave none).
class KioskRegistrationRefused : public InternalError
{
public:
    KioskRegistrationRefused(const QString &reason, int code);

    const QString &reason() const { return _reason; }
    int code() const { return _code; }
    // The refusal is of the credentials themselves (401, 403, 407 or their reason phrases):
    // scanning again cannot help, only the administrator who issued the code.
    bool refusesCredentials() const;

private:
    QString _reason;
    int _code = 0;
};
