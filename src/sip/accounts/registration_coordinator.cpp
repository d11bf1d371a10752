/*
 * Keeps the organisation's extension registered as a secondary SIP account and picks the account a
 * room call leaves through. A request picks the extension, compares it with the held record
 * through holds, and only when they differ queues coRegister or clearRegistration on
 * serializeRegistration. Those tasks call the engine and write the record into State, which they
 * hold by shared pointer so a queued task can outlive the coordinator. forget empties the record
 * without an engine call, and dispose sets the flag that coRegister reads before each engine step.
 */
#include "sip/accounts/registration_coordinator.h"

#include "sip/accounts/registration_chain.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/sip_registration_status.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"

#include <functional>

namespace {

using State = RegistrationCoordinator::State;

void log(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[RegistrationCoordinator] ") + message);
}

QString orNull(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("null");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Leaves disposed as it is; afterwards holds sees nothing registered, so the next
// ensureOrgRegistered goes through the chain.
void forget(State &state)
{
    state.registeredOrgId.reset();
    state.registrationSignature.reset();
    state.registered.reset();
}

// The extension to register is the one held, registered alike: nothing to do.
bool holds(const State &state, const std::optional<SipAccount> &extension)
{
    // With either side absent, only "nothing wanted and no id held" is the no-op: nothing wanted
    // while an id is held needs an unregister, and a wanted extension with nothing registered
    // needs a registration.
    if (!extension || !state.registered)
        return !extension && !state.registeredOrgId;
    // Both present: a different id, or any setting that does not register alike, makes the caller
    // register anew.
    return registersAlike(*extension, *state.registered);
}

// Logs and swallows every exception, so the caller goes on to forget the record or register the
// next account.
QCoro::Task<> unregisterLogged(SipClient client, QString id)
{
    try {
        co_await client.unregisterAccount(id);
    } catch (...) {
        log(QStringLiteral("unregisterAccount(") + id + QStringLiteral(") failed: ")
            + errorText(std::current_exception()));
    }
}

QCoro::Task<> coRegister(std::shared_ptr<State> state, SipClient client,
                         std::optional<SipAccount> extension, std::optional<QString> pickId,
                         std::optional<QString> selectedId, QString userAgent)
{
    if (state->disposed) {
        log(QStringLiteral("ensureOrgRegistered: owner disposed — skip"));
        co_return;
    }
    // Forgotten even when the unregister failed, so from here a failure leaves no record and the
    // next request tries again.
    if (state->registeredOrgId) {
        const QString stale = *state->registeredOrgId;
        log(QStringLiteral("unregister stale org account id=") + stale);
        co_await unregisterLogged(client, stale);
        forget(*state);
    }
    if (!extension) {
        log(QStringLiteral("ensureOrgRegistered: skip co-registration (org=") + orNull(pickId)
            + QStringLiteral(" selected=") + orNull(selectedId) + QStringLiteral(")"));
        co_return;
    }
    const SipConnectionParams connection = deriveConnection(*extension);
    const QString transport = transportTypeName(connection.transport);
    // A throw here or from registerAccount ends the task before the record is written, leaving the
    // state empty.
    co_await client.ensureInitialized(connection, extension->advanced(), userAgent);
    if (state->disposed) {
        log(QStringLiteral("ensureOrgRegistered: owner disposed — registerAccount skipped"));
        co_return;
    }
    log(QStringLiteral("registerAccount org id=%1 host=%2:%3 transport=%4 domain=%5")
                .arg(extension->id(), connection.host, QString::number(connection.port), transport,
                     connection.domain));
    co_await client.registerAccount(extension->id(), connection, extension->password(),
                                    extension->displayName(), extension->advanced());
    state->registeredOrgId = extension->id();
    state->registrationSignature = RegistrationCoordinator::signatureOf(*extension);
    state->registered = extension;
}

// The id was copied when the task was queued; the record is forgotten whether or not the
// unregister succeeded.
QCoro::Task<> clearRegistration(std::shared_ptr<State> state, SipClient client, QString id)
{
    log(QStringLiteral("clear org registration id=") + id);
    co_await unregisterLogged(client, id);
    forget(*state);
}

} // namespace

RegistrationCoordinator::RegistrationCoordinator(SipClient client)
    : _client(client), _state(std::make_shared<State>())
{ }

std::optional<QString> RegistrationCoordinator::registeredOrgId() const
{
    return _state->registeredOrgId;
}

std::optional<QString> RegistrationCoordinator::registrationSignature() const
{
    return _state->registrationSignature;
}

// Uses the derived connection, so the port is the effective one: an account with id 7 and server
// pbx.example.jp:5070 signs as 7, the transport's name, then pbx.example.jp:5070, joined by "|".
QString RegistrationCoordinator::signatureOf(const SipAccount &account)
{
    const SipConnectionParams connection = deriveConnection(account);
    return QStringLiteral("%1|%2|%3:%4")
            .arg(account.id(), transportTypeName(connection.transport), connection.host,
                 QString::number(connection.port));
}

QCoro::Task<> RegistrationCoordinator::ensureOrgRegistered(QList<SipAccount> accounts,
                                                           std::optional<SipAccount> selected,
                                                           QString userAgent)
{
    const std::optional<SipAccount> pick = selectHubOrgAccount(accounts);
    std::optional<SipAccount> extension = pick;
    // When the primary account already is the extension, no secondary registration is wanted; a
    // held one is then unregistered as stale.
    if (pick && selected && selected->id() == pick->id())
        extension.reset();
    const std::optional<QString> id =
            extension ? std::optional<QString>(extension->id()) : std::nullopt;

    // Compared against the record at call time, before any queued task has run, so a no-op skips
    // the chain entirely.
    if (holds(*_state, extension)) {
        log(QStringLiteral("ensureOrgRegistered: no-op (already registered id=") + orNull(id)
            + QStringLiteral(")"));
        co_return;
    }
    const std::optional<QString> pickId = pick ? std::optional<QString>(pick->id()) : std::nullopt;
    const std::optional<QString> selectedId =
            selected ? std::optional<QString>(selected->id()) : std::nullopt;
    // Captures copies only, so the queued task needs nothing from the coordinator when its turn
    // comes.
    std::function<QCoro::Task<>()> task = [state = _state, client = _client, extension, pickId,
                                           selectedId, userAgent] {
        return coRegister(state, client, extension, pickId, selectedId, userAgent);
    };
    co_await serializeRegistration(std::move(task));
}

QCoro::Task<> RegistrationCoordinator::reregisterOrg(QList<SipAccount> accounts,
                                                     std::optional<SipAccount> selected,
                                                     QString userAgent)
{
    // With the id forgotten too, coRegister finds no stale id and registers the extension without
    // unregistering it first.
    forget(*_state);
    co_await ensureOrgRegistered(std::move(accounts), std::move(selected), std::move(userAgent));
}

QCoro::Task<> RegistrationCoordinator::clearOrgRegistration()
{
    if (!_state->registeredOrgId)
        co_return;
    std::function<QCoro::Task<>()> task = [state = _state, client = _client,
                                           id = *_state->registeredOrgId] {
        return clearRegistration(state, client, id);
    };
    co_await serializeRegistration(std::move(task));
}

void RegistrationCoordinator::onGlobalUnregister()
{
    forget(*_state);
}

// Only coRegister reads the flag; a queued clearRegistration still unregisters.
void RegistrationCoordinator::dispose()
{
    _state->disposed = true;
}

OrgEndpointStatus RegistrationCoordinator::orgStatusFor(AppVariant::Value flavour,
                                                        const std::optional<SipAccount> &org,
                                                        const std::optional<SipAccount> &active,
                                                        bool coRegistered)
{
    // Checks run in order: org present, active another account and the sip flavour gives onDemand
    // whatever coRegistered says.
    if (!org)
        return OrgEndpointStatus::notProvisioned;
    if (active && active->id() == org->id())
        return OrgEndpointStatus::activeItself;
    if (flavour == AppVariant::sip)
        return OrgEndpointStatus::onDemand;
    return coRegistered ? OrgEndpointStatus::dualRegistered : OrgEndpointStatus::notRegistered;
}

QCoro::Task<> RegistrationCoordinator::ensureOrgForFlavour(AppVariant::Value flavour,
                                                           QList<SipAccount> accounts,
                                                           std::optional<SipAccount> active,
                                                           QString userAgent)
{
    const std::optional<SipAccount> org = selectHubOrgAccount(accounts);
    const std::shared_ptr<State> state = _state;
    // Only chat co-registers; active is passed as selected, so an active extension gets no second
    // registration.
    if (flavour == AppVariant::chat)
        co_await ensureOrgRegistered(accounts, active, userAgent);
    // The record is read after the registration finished, so dualRegistered reflects its outcome;
    // a throw above skips this update.
    SipRegistrationStatus::updateOrg(
            org, orgStatusFor(flavour, org, active, state->registeredOrgId.has_value()));
}

std::optional<QString>
RegistrationCoordinator::outboundAccountId(const QList<SipAccount> &accounts,
                                           const std::optional<QString> &hubHost, bool isRoomCall,
                                           const std::optional<SipAccount> &selected) const
{
    if (!isRoomCall)
        return std::nullopt;
    // Unlike ensureOrgRegistered, the hub host takes part in the choice; the held registration is
    // not consulted.
    const std::optional<SipAccount> extension = selectHubOrgAccount(accounts, hubHost);
    if (!extension) {
        log(QStringLiteral("outboundAccountId: org not found → default route (isRoom=")
            + boolText(isRoomCall) + QStringLiteral(" hubHost=") + orNull(hubHost)
            + QStringLiteral(")"));
        return std::nullopt;
    }
    if (selected && selected->id() == extension->id()) {
        log(QStringLiteral("outboundAccountId: org == selected → default route"));
        return std::nullopt;
    }
    log(QStringLiteral("outboundAccountId: route via org id=") + extension->id());
    return extension->id();
}
