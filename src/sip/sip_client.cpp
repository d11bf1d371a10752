/*
 * Turns each SipClient operation into one call on the process's engine channel, with logging
 * around it. Most public methods build the argument map and the log line synchronously and hand
 * both by value to invokeLogged. That coroutine logs the line, awaits invokeEngine, and logs OK or
 * the error before passing the error on. The positional overloads only assemble
 * SipConnectionParams and AdvancedSettings through server, coreSettings and keepAliveSettings,
 * then forward to the struct overloads. The only shared state is the function-local initialised
 * flag: a successful initialize sets it, ensureInitialized reads it and dispose clears it.
 */
#include "sip/sip_client.h"

#include "sip/engine/engine_error_code.h"
#include "sip/engine/platform_exception.h"
#include "sip/engine/sip_engine_channel.h"
#include "sip/sip_instance_id.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"

#include <QVariantMap>

namespace {

// A function-local static, so the flag exists once in the process, starts false and outlives every
// SipClient. Only runInitialize sets it and only dispose clears it.
bool &initialisedFlag()
{
    static bool initialised = false;
    return initialised;
}

void log(const QString &message)
{
    DebugLogger::instance().log(message);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The coroutines below take their arguments by value: the caller's temporaries may be gone by
// the time the engine answers.
QCoro::Task<QVariant> invokeEngine(QString method, QVariantMap arguments)
{
    // With no channel installed the call fails with PlatformException noEngine. That failure
    // reaches whoever awaits the task the same way an engine failure would, and invokeLogged logs
    // it like one.
    SipEngineChannel *channel = SipEngineChannel::instance();
    if (!channel)
        throw PlatformException(EngineErrorCode::noEngine,
                                QStringLiteral("no SIP engine is installed"));
    co_return co_await channel->invoke(method, arguments);
}

QCoro::Task<> invokeLogged(QString method, QVariantMap arguments, QString firstLine)
{
    // The first line is written before the engine is asked, so a call that never answers still
    // leaves its request in the log.
    log(firstLine);
    try {
        co_await invokeEngine(method, std::move(arguments));
    } catch (...) {
        log(method + QStringLiteral(": ERROR ") + errorText(std::current_exception()));
        // The exception is rethrown unchanged after the error line, so callers see the engine's
        // own failure.
        throw;
    }
    log(method + QStringLiteral(": OK"));
}

QCoro::Task<> runInitialize(QVariantMap arguments, QString firstLine)
{
    co_await invokeLogged(QStringLiteral("initialize"), std::move(arguments), std::move(firstLine));
    // Set only after the engine accepted initialize. A failure throws past this line and leaves
    // the flag false, so the next ensureInitialized asks the engine again.
    initialisedFlag() = true;
}

QCoro::Task<> completed()
{
    // An empty task that finishes at once, so ensureInitialized can return a task on both of its
    // paths.
    co_return;
}

// The positional operations' values as the registration paths hand them over.
SipConnectionParams server(const QString &host, int port, const QString &transport)
{
    SipConnectionParams connection;
    connection.host = host;
    connection.port = port;
    // A word not in transportTypeNames is read as udp; the other fields of the returned params
    // keep their defaults.
    connection.transport = transportTypeNames.fromName(transport, TransportType::udp);
    return connection;
}

AdvancedSettings coreSettings(bool allowBadCert, const QStringList &codecs, const QString &dtmfMode)
{
    // Only the three given fields are set; every other setting keeps AdvancedSettings' default, so
    // the positional initialize cannot pass them.
    AdvancedSettings settings;
    settings.allowBadCert = allowBadCert;
    settings.codecs = codecs;
    settings.dtmfMode = dtmfModeNames.fromName(dtmfMode, DtmfMode::auto_);
    return settings;
}

AdvancedSettings keepAliveSettings(bool allowBadCert, const QString &method, int interval)
{
    // Only allowBadCert, method and interval are set; the positional registerPrimary always passes
    // false for allowBadCert.
    AdvancedSettings settings;
    settings.allowBadCert = allowBadCert;
    settings.keepAliveMethod = keepAliveMethodNames.fromName(method, KeepAliveMethod::options);
    settings.keepAliveInterval = interval;
    return settings;
}

QCoro::Task<bool> runHasActiveCall()
{
    try {
        const QVariant answer = co_await invokeEngine(QStringLiteral("hasActiveCall"), {});
        // No answer, or a null one, is read as no active call, without a log line.
        if (!answer.isValid() || answer.isNull())
            co_return false;
        // Only a true bool is accepted. An answer such as the integer 1 is turned into an
        // exception here, so the catch below logs it and the task answers false.
        if (answer.metaType().id() != QMetaType::Bool) {
            const char *kind = answer.metaType().name();
            throw std::runtime_error(std::string("hasActiveCall answered ")
                                     + (kind ? kind : "an unknown value") + ", not a bool");
        }
        co_return answer.toBool();
    } catch (...) {
        log(QStringLiteral("hasActiveCall: ERROR ") + errorText(std::current_exception())
            + QStringLiteral(" — false として扱う（自動接続は従来どおり）"));
    }
    // Reached only through the catch above, so every failure ends as false.
    co_return false;
}

QCoro::Task<> runDispose()
{
    try {
        // Any failure is logged and swallowed here, so dispose neither throws nor writes an OK
        // line.
        co_await invokeEngine(QStringLiteral("dispose"), {});
    } catch (...) {
        log(QStringLiteral("dispose: ERROR ") + errorText(std::current_exception()));
    }
}

} // namespace

QCoro::Task<> SipClient::initialize(const SipConnectionParams &connection,
                                    const AdvancedSettings &settings,
                                    const QString &userAgent) const
{
    const QString transport = transportTypeNames.nameOf(connection.transport);
    QVariantMap arguments{
            {QStringLiteral("serverHost"), connection.host},
            {QStringLiteral("serverPort"), connection.port},
            {QStringLiteral("transport"), transport},
            {QStringLiteral("userAgent"), userAgent},
    };
    // Inserting a whole map replaces values under keys already present. So a settings argument
    // with the same key as one of the four above overrides it, and coreArguments overrides
    // lineArguments.
    arguments.insert(settings.lineArguments());
    arguments.insert(settings.coreArguments());
    QString line = QStringLiteral("initialize: host=") + connection.host + QStringLiteral(" port=")
            + QString::number(connection.port) + QStringLiteral(" transport=") + transport
            + QStringLiteral(" ua=") + userAgent + QStringLiteral(" codecs=[")
            + settings.codecs.join(QStringLiteral(", ")) + QStringLiteral("] dtmf=")
            + dtmfModeNames.nameOf(settings.dtmfMode);
    return runInitialize(std::move(arguments), std::move(line));
}

QCoro::Task<> SipClient::ensureInitialized(const SipConnectionParams &connection,
                                           const AdvancedSettings &settings,
                                           const QString &userAgent) const
{
    // No log line on this path. The flag only says that an initialize once succeeded, not with
    // which settings, so the arguments given here are then ignored.
    if (initialisedFlag())
        return completed();
    return initialize(connection, settings, userAgent);
}

// The device's instance id of the account, so that every engine registers it as the same
// device (absent while the preferences are not open).
static void addInstanceId(QVariantMap &arguments, const SipConnectionParams &connection)
{
    if (const std::optional<QString> id =
                SipInstanceId::forAccount(connection.username, connection.domain))
        arguments.insert(QStringLiteral("instanceId"), *id);
}

QCoro::Task<> SipClient::registerPrimary(const SipConnectionParams &connection,
                                         const QString &password, const QString &displayName,
                                         const AdvancedSettings &settings) const
{
    QVariantMap arguments{
            {QStringLiteral("username"), connection.username},
            {QStringLiteral("password"), password},
            {QStringLiteral("domain"), connection.domain},
            {QStringLiteral("displayName"), displayName},
    };
    arguments.insert(settings.accountArguments());
    addInstanceId(arguments, connection);
    // The password goes into the arguments but never into the log line; accountId=null marks the
    // primary account in the log.
    QString line = QStringLiteral("register: username=") + connection.username
            + QStringLiteral(" domain=") + connection.domain + QStringLiteral(" displayName=")
            + displayName + QStringLiteral(" keepAlive=") + settings.keepAliveText()
            + QStringLiteral(" accountId=null");
    return invokeLogged(QStringLiteral("register"), std::move(arguments), std::move(line));
}

QCoro::Task<> SipClient::registerAccount(const QString &accountId,
                                         const SipConnectionParams &connection,
                                         const QString &password, const QString &displayName,
                                         const AdvancedSettings &settings) const
{
    const QString transport = transportTypeNames.nameOf(connection.transport);
    QVariantMap arguments{
            {QStringLiteral("accountId"), accountId},
            {QStringLiteral("username"), connection.username},
            {QStringLiteral("password"), password},
            {QStringLiteral("domain"), connection.domain},
            {QStringLiteral("serverHost"), connection.host},
            {QStringLiteral("serverPort"), connection.port},
            {QStringLiteral("transport"), transport},
            {QStringLiteral("displayName"), displayName},
    };
    arguments.insert(settings.lineArguments());
    arguments.insert(settings.accountArguments());
    addInstanceId(arguments, connection);
    // As for the primary account, the password is left out of the log line.
    QString line = QStringLiteral("registerAccount: accountId=") + accountId
            + QStringLiteral(" username=") + connection.username + QStringLiteral(" domain=")
            + connection.domain + QStringLiteral(" host=") + connection.host
            + QStringLiteral(" port=") + QString::number(connection.port)
            + QStringLiteral(" transport=") + transport + QStringLiteral(" keepAlive=")
            + settings.keepAliveText();
    return invokeLogged(QStringLiteral("registerAccount"), std::move(arguments), std::move(line));
}

QCoro::Task<> SipClient::initialize(const QString &serverHost, int serverPort,
                                    const QString &transport, bool allowBadCert,
                                    const QString &userAgent, const QStringList &codecs,
                                    const QString &dtmfMode) const
{
    return initialize(server(serverHost, serverPort, transport),
                      coreSettings(allowBadCert, codecs, dtmfMode), userAgent);
}

QCoro::Task<> SipClient::ensureInitialized(const QString &serverHost, int serverPort,
                                           const QString &transport, bool allowBadCert,
                                           const QString &userAgent, const QStringList &codecs,
                                           const QString &dtmfMode) const
{
    return ensureInitialized(server(serverHost, serverPort, transport),
                             coreSettings(allowBadCert, codecs, dtmfMode), userAgent);
}

QCoro::Task<> SipClient::registerPrimary(const QString &username, const QString &password,
                                         const QString &domain, const QString &displayName,
                                         const QString &keepAliveMethod,
                                         int keepAliveInterval) const
{
    SipConnectionParams connection;
    connection.username = username;
    connection.domain = domain;
    // Host, port and transport stay at their defaults, and registerPrimary sends no server fields
    // anyway. Only username and domain are used, for the arguments and the instance id.
    return registerPrimary(connection, password, displayName,
                           keepAliveSettings(false, keepAliveMethod, keepAliveInterval));
}

QCoro::Task<> SipClient::registerAccount(const QString &accountId, const QString &username,
                                         const QString &password, const QString &domain,
                                         const QString &serverHost, int serverPort,
                                         const QString &transport, bool allowBadCert,
                                         const QString &displayName, const QString &keepAliveMethod,
                                         int keepAliveInterval) const
{
    // server() fills host, port and transport; username and domain are added for the arguments and
    // the instance id.
    SipConnectionParams connection = server(serverHost, serverPort, transport);
    connection.username = username;
    connection.domain = domain;
    return registerAccount(accountId, connection, password, displayName,
                           keepAliveSettings(allowBadCert, keepAliveMethod, keepAliveInterval));
}

QCoro::Task<> SipClient::unregisterAccount(const QString &accountId) const
{
    return invokeLogged(QStringLiteral("unregisterAccount"),
                        {{QStringLiteral("accountId"), accountId}},
                        QStringLiteral("unregisterAccount: accountId=") + accountId);
}

QCoro::Task<> SipClient::unregister() const
{
    return invokeLogged(QStringLiteral("unregister"), {}, QStringLiteral("unregister"));
}

QCoro::Task<> SipClient::call(const QString &destination,
                              const std::optional<QString> &accountId) const
{
    QVariantMap arguments{{QStringLiteral("destination"), destination}};
    if (accountId)
        arguments.insert(QStringLiteral("accountId"), *accountId);
    QString line = QStringLiteral("call: destination=") + destination
            + QStringLiteral(" accountId=") + (accountId ? *accountId : QStringLiteral("null"));
    return invokeLogged(QStringLiteral("call"), std::move(arguments), std::move(line));
}

QCoro::Task<> SipClient::answer() const
{
    return invokeLogged(QStringLiteral("answer"), {}, QStringLiteral("answer"));
}

QCoro::Task<> SipClient::hangup() const
{
    return invokeLogged(QStringLiteral("hangup"), {}, QStringLiteral("hangup"));
}

QCoro::Task<> SipClient::transfer(const QString &destination) const
{
    return invokeLogged(QStringLiteral("transfer"), {{QStringLiteral("destination"), destination}},
                        QStringLiteral("transfer: destination=") + destination);
}

QCoro::Task<> SipClient::setHold(bool hold) const
{
    return invokeLogged(QStringLiteral("setHold"), {{QStringLiteral("hold"), hold}},
                        QStringLiteral("setHold: ") + boolText(hold));
}

QCoro::Task<> SipClient::sendDtmf(const QString &digit) const
{
    return invokeLogged(QStringLiteral("sendDtmf"), {{QStringLiteral("digit"), digit}},
                        QStringLiteral("sendDtmf: ") + digit);
}

QCoro::Task<bool> SipClient::hasActiveCall() const
{
    return runHasActiveCall();
}

QCoro::Task<> SipClient::warmUpAudio() const
{
    return invokeLogged(QStringLiteral("warmUpAudio"), {}, QStringLiteral("warmUpAudio"));
}

QCoro::Task<> SipClient::dispose() const
{
    // dispose itself is no coroutine, so the log line and the cleared flag take effect as soon as
    // it is called, before the engine answers. An ensureInitialized issued afterwards therefore
    // initialises again, whether or not the engine's dispose succeeds.
    log(QStringLiteral("dispose"));
    initialisedFlag() = false;
    return runDispose();
}

std::unique_ptr<SipEventStream> SipClient::eventStream() const
{
    // The log line only tells whether the shared stream is already open; either way a new
    // subscription is returned, owned by the caller.
    log(SipEventStream::_isSharedStreamOpen()
                ? QStringLiteral("eventStream: reusing shared stream on macos")
                : QStringLiteral("eventStream: subscribing on macos"));
    return SipEventStream::_subscribe();
}
