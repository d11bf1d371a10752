#pragma once

#include "kiosk/kiosk_enter_result.h"
#include "kiosk/kiosk_identity.h"
#include "sip/accounts/sip_account.h"
#include "sip/sip_client.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <optional>

// Kiosk mode's state in the secure key store (the flag, the exit PIN, the account's label),
// the provisioning token read from a scanned code, and the provisioning itself.
class KioskController
{
public:
    // How long the installation waits for the kiosk account's registration to be answered.
    static constexpr std::chrono::milliseconds defaultRegistrationBound{15000};

    KioskController() = default;

    // Whether "kiosk_active" holds "1": none while the key store does not tell (it refused the
    // read or did not answer it; the read is asked again once it answers, readFlagAgain). What
    // the key-store journal still owes decides first: a flag whose write is owed is on, one
    // whose removal is owed is off, and the key store is asked to carry it out. The answer is
    // published as KioskFlag.
    QCoro::Task<std::optional<bool>> readFlag() const;
    // True once the flag is known to be on.
    QCoro::Task<bool> isActive() const;
    // While the flag is not known, and for what the journal owes of the kiosk data: asked
    // again. The application runs it whenever SecureStore::answersAgain rises.
    static QCoro::Task<> readFlagAgain();
    // "kiosk_pin", then "kiosk_label", then "kiosk_active" = "1": the flag goes last, and only
    // once the key store holds the PIN, so that no start finds a kiosk without its PIN. A PIN
    // the key store does not take fails the task (kiosk mode stays off); a flag it does not take
    // yet is on for this run and owed in the key-store journal, so the next start finds it on.
    QCoro::Task<> activate(QString label, QString pin) const;
    // Removes "kiosk_active", "kiosk_pin" and "kiosk_label", in this order (each noted in the
    // key-store journal first); the device identifier stays. Kiosk mode is off from then on.
    QCoro::Task<> exit() const;
    // A non-empty PIN is stored.
    QCoro::Task<bool> hasPin() const;
    // With a stored PIN: whether `input`, trimmed, equals it. Without one: true.
    QCoro::Task<bool> verifyPin(QString input) const;

    // The token of a scanned text: the run of [A-Za-z0-9_-] after the first "/provisioning/",
    // else the whole trimmed text when it is 16 or more such characters; otherwise none.
    static std::optional<QString> parseToken(const QString &text);

    // Asks the hub for this device's credentials with the token of `scannedValue`: invalidQr
    // without a token (nothing is sent), alreadyRegistered for 409, success with the account
    // and PIN for a 200 object, failed for anything else. A request without an answer fails
    // the task.
    QCoro::Task<KioskEnterResult> fetchFromScannedValue(QString baseUrl,
                                                        QString scannedValue) const;

    // Makes the kiosk account the device's only one: registers it with the engine and waits
    // for the registrar's answer, turns kiosk mode on, and only then replaces the stored
    // accounts with it and makes it active. A refused or unanswered registration, or a key
    // store that fails, fails the task before the stored accounts are touched (kiosk mode is
    // turned off again when it was already on), so they stay as they were, passwords
    // included.
    QCoro::Task<> install(SipAccount account, QString pin, QString userAgent,
                          SipClient client = SipClient()) const;

    void setRegistrationBoundForTest(std::chrono::milliseconds bound)
    {
        _registrationBound = bound;
    }

private:
    KioskIdentity _identity;
    std::chrono::milliseconds _registrationBound = defaultRegistrationBound;
};
