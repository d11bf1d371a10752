#include "kiosk/kiosk_registration_refused.h"

#include "sip/sip_failure_text.h"

#include <QRegularExpression>

KioskRegistrationRefused::KioskRegistrationRefused(const QString &reason, int code)
    : InternalError(QStringLiteral("kiosk registration refused: ") + reason),
      _reason(reason),
      _code(code)
{ }

bool KioskRegistrationRefused::refusesCredentials() const
{
    if (_code == 401 || _code == 403 || _code == 407)
        return true;
    // Without a code, the phrase alone; the engine may put the code in front of it.
    QString phrase = _reason.trimmed();
    phrase.remove(QRegularExpression(QStringLiteral("^[0-9]{3} +")));
    return isSipAuthFailure(phrase)
            || phrase.compare(QLatin1String("forbidden"), Qt::CaseInsensitive) == 0;
}
