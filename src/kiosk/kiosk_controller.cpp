#include "kiosk/kiosk_controller.h"

#include "kiosk/kiosk_credentials.h"
#include "kiosk/kiosk_flag.h"
#include "kiosk/kiosk_provisioning_api.h"
#include "kiosk/kiosk_registration_refused.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/primary_registration_loan.h"
#include "sip/sip_event.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/internal_error.h"
#include "utils/json_fields.h"
#include "utils/key_store_journal.h"
#include "utils/preference_keys.h"
#include "utils/secure_store.h"
#include "utils/task_outcome.h"

#include <QRegularExpression>
#include <QScopeGuard>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(QStringLiteral("[kiosk] ") + message, error);
}

QString textOf(const QJsonObject &json, const char *key)
{
    return JsonFields::looseText(json.value(QLatin1String(key))).value_or(QString());
}

QString defaultLabel()
{
    return QStringLiteral("据え置き端末");
}

KioskEnterResult withStatus(KioskEnterStatus status)
{
    KioskEnterResult result;
    result.status = status;
    return result;
}

KioskEnterResult successFrom(const QJsonObject &credentials)
{
    const QString label = textOf(credentials, "label");
    KioskEnterResult result = withStatus(KioskEnterStatus::success);
    result.account =
            sipAccountFromKioskCredentials(credentials, label.isEmpty() ? defaultLabel() : label);
    result.kioskPin = textOf(credentials, "kiosk_pin");
    return result;
}

QList<SipAccount> onlyAccount(const SipAccount &account)
{
    QList<SipAccount> accounts;
    accounts.append(account);
    return accounts;
}

// The registrar's answer to the primary registration, as the engine reports it: true once
// registered, the reason text and code when refused. Later reports leave the first answer as
// it was.
void completeOnAnswer(const Completion &answer, const std::shared_ptr<const SipEvent> &event)
{
    const auto *state = event ? event->as<RegistrationStateEvent>() : nullptr;
    if (!state || state->accountId())
        return;
    if (state->state() == RegistrationState::registered) {
        answer.complete(true);
    } else if (state->state() == RegistrationState::failed) {
        QVariantMap refusal;
        refusal.insert(QStringLiteral("reason"),
                       state->reason().isEmpty() ? QStringLiteral("failed") : state->reason());
        refusal.insert(QStringLiteral("code"), state->code());
        answer.complete(refusal);
    }
}

[[noreturn]] void throwRegistrationFailure(const QVariant &answer)
{
    if (answer.isNull())
        throw InternalError(QStringLiteral("kiosk registration: no answer from the registrar"));
    const QVariantMap refusal = answer.toMap();
    throw KioskRegistrationRefused(refusal.value(QStringLiteral("reason")).toString(),
                                   refusal.value(QStringLiteral("code")).toInt());
}

// Outside the coroutine that reports them: non-ASCII literals in coroutine bodies trip GCC 12.
void logInstallFailure(const std::exception_ptr &failure)
{
    log(QStringLiteral("install: 据え置きアカウントを保存できませんでした"), errorText(failure));
}

// What a read of the kiosk data found; a PIN that cannot be read is no PIN known to be absent.
std::optional<QString> requireAnswer(const SecureStoreResult &read)
{
    if (!read.isDone())
        throw InternalError(QStringLiteral("the kiosk data cannot be read from the key store: ")
                            + read.text());
    return read.value();
}

void logUndoFailure(const std::exception_ptr &failure)
{
    log(QStringLiteral("install: 据え置きモードを戻せませんでした"), errorText(failure));
}

void logFlagUnknown(const SecureStoreResult &read)
{
    log(QStringLiteral("isActive: 鍵ストアが答えないため、据え置きモードかどうか分からない"
                       "（鍵ストアが応答したら再読み込み）"),
        read.text());
}

// A write of the kiosk data, noted in the key-store journal before the key store is asked and
// settled once it confirms; true when it confirmed.
QCoro::Task<bool> writeNoted(QString key, QString value)
{
    KeyStoreJournal::tryNote(key, KeyStoreJournal::Owed::write, QStringLiteral("kiosk"));
    const SecureStoreResult written = co_await SecureStore::instance().write(key, value);
    if (!written.isDone())
        co_return false;
    if (KeyStoreJournal::owed(key) == KeyStoreJournal::Owed::write)
        KeyStoreJournal::tryNote(key, std::nullopt, QStringLiteral("kiosk"));
    co_return true;
}

QCoro::Task<bool> removeNoted(QString key)
{
    KeyStoreJournal::tryNote(key, KeyStoreJournal::Owed::remove, QStringLiteral("kiosk"));
    const SecureStoreResult removed = co_await SecureStore::instance().remove(key);
    if (!removed.isDone())
        co_return false;
    if (KeyStoreJournal::owed(key) == KeyStoreJournal::Owed::remove)
        KeyStoreJournal::tryNote(key, std::nullopt, QStringLiteral("kiosk"));
    co_return true;
}

} // namespace

QCoro::Task<std::optional<bool>> KioskController::readFlag() const
{
    const QString key = PreferenceKeys::kioskActive;
    const std::optional<KeyStoreJournal::Owed> owed = KeyStoreJournal::owed(key);
    std::optional<bool> active;
    if (owed == KeyStoreJournal::Owed::remove) {
        // Left with its PIN: whatever the key store holds is no kiosk.
        active = false;
        co_await KeyStoreJournal::carryOut(key);
    } else if (owed) {
        // Turned on and not confirmed: the flag has one value, which the key store is given
        // again.
        active = true;
        co_await writeNoted(key, QStringLiteral("1"));
    } else {
        const SecureStoreResult read = co_await SecureStore::instance().read(key);
        if (read.isDone())
            active = read.value() == QStringLiteral("1");
        else
            logFlagUnknown(read);
    }
    KioskFlag::instance().setValue(active);
    co_return active;
}

QCoro::Task<bool> KioskController::isActive() const
{
    const std::optional<bool> active = co_await readFlag();
    co_return active.value_or(false);
}

QCoro::Task<> KioskController::readFlagAgain()
{
    for (const QString &key :
         {QString(PreferenceKeys::kioskPin), QString(PreferenceKeys::kioskLabel)})
        co_await KeyStoreJournal::carryOut(key);
    const bool owed = KeyStoreJournal::owed(PreferenceKeys::kioskActive).has_value();
    if (KioskFlag::instance().value() && !owed)
        co_return;
    const KioskController controller;
    co_await controller.readFlag();
}

QCoro::Task<> KioskController::activate(QString label, QString pin) const
{
    const bool pinStored = co_await writeNoted(PreferenceKeys::kioskPin, pin);
    if (!pinStored)
        throw InternalError(QStringLiteral("the key store did not store the kiosk PIN"));
    co_await writeNoted(PreferenceKeys::kioskLabel, label);
    co_await writeNoted(PreferenceKeys::kioskActive, QStringLiteral("1"));
    KioskFlag::instance().setValue(true);
}

QCoro::Task<> KioskController::exit() const
{
    co_await removeNoted(PreferenceKeys::kioskActive);
    co_await removeNoted(PreferenceKeys::kioskPin);
    co_await removeNoted(PreferenceKeys::kioskLabel);
    // Off even where a removal is still owed: the journal carries it out.
    KioskFlag::instance().setValue(false);
}

QCoro::Task<bool> KioskController::hasPin() const
{
    const SecureStoreResult read = co_await SecureStore::instance().read(PreferenceKeys::kioskPin);
    const std::optional<QString> pin = requireAnswer(read);
    co_return pin && !pin->isEmpty();
}

QCoro::Task<bool> KioskController::verifyPin(QString input) const
{
    const SecureStoreResult read = co_await SecureStore::instance().read(PreferenceKeys::kioskPin);
    const std::optional<QString> pin = requireAnswer(read);
    if (!pin || pin->isEmpty())
        co_return true;
    co_return *pin == input.trimmed();
}

std::optional<QString> KioskController::parseToken(const QString &text)
{
    static const QRegularExpression inUrl(QStringLiteral("/provisioning/([A-Za-z0-9_-]+)"));
    static const QRegularExpression bare(
            QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{16,}")));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch url = inUrl.match(trimmed);
    if (url.hasMatch())
        return url.captured(1);
    if (bare.match(trimmed).hasMatch())
        return trimmed;
    return std::nullopt;
}

QCoro::Task<KioskEnterResult> KioskController::fetchFromScannedValue(QString baseUrl,
                                                                     QString scannedValue) const
{
    const std::optional<QString> token = parseToken(scannedValue);
    if (!token)
        co_return withStatus(KioskEnterStatus::invalidQr);
    const QString deviceUid = co_await _identity.deviceUid();
    const KioskProvisioningApi api(baseUrl);
    const KioskCredentialsResult answer = co_await api.fetchCredentials(deviceUid, *token);
    if (answer.statusCode == 409)
        co_return withStatus(KioskEnterStatus::alreadyRegistered);
    if (answer.statusCode == 200 && answer.body)
        co_return successFrom(*answer.body);
    log(QStringLiteral("fetchFromScannedValue: status=") + QString::number(answer.statusCode));
    co_return withStatus(KioskEnterStatus::failed);
}

QCoro::Task<> KioskController::install(SipAccount account, QString pin, QString userAgent,
                                       SipClient client) const
{
    // The phone screen under the scan screen shares the engine: it ignores this attempt's
    // events, and registers its own account again unless the kiosk account stays.
    PrimaryRegistrationLoan::lend();
    auto handBack = qScopeGuard([] { PrimaryRegistrationLoan::handBack(); });
    // Subscribed before the registration starts, so that no answer is missed.
    const std::unique_ptr<SipEventStream> events = client.eventStream();
    const Completion answer;
    QObject::connect(events.get(), &SipEventStream::event, events.get(),
                     [answer](const std::shared_ptr<const SipEvent> &event) {
                         completeOnAnswer(answer, event);
                     });
    answer.completeAfter(_registrationBound);
    co_await registerSipAccount(client, account, userAgent);
    const QVariant registered = co_await answer.wait();
    const bool accepted = registered.typeId() == QMetaType::Bool && registered.toBool();
    if (!accepted) {
        // The refused account must not stay with the engine while the device is no kiosk.
        const TaskOutcome<void> dropped = co_await outcomeOf(client.unregister());
        Q_UNUSED(dropped);
        throwRegistrationFailure(registered);
    }

    const TaskOutcome<void> activated = co_await outcomeOf(activate(account.label(), pin));
    std::exception_ptr failure = activated.failure;
    if (!failure) {
        // The list and the active id in one write: a failure leaves the accounts as they were.
        const std::optional<QString> activeId = account.id();
        const TaskOutcome<void> saved = co_await outcomeOf(
                AccountRepository::saveAllWithActiveId(onlyAccount(account), activeId));
        failure = saved.failure;
    }
    if (!failure) {
        handBack.dismiss();
        PrimaryRegistrationLoan::keep();
        co_return;
    }
    logInstallFailure(failure);
    const TaskOutcome<void> undone = co_await outcomeOf(exit());
    if (undone.failure)
        logUndoFailure(undone.failure);
    std::rethrow_exception(failure);
}
