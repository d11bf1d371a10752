#pragma once

#include "sip/advanced_settings.h"
#include "sip/sip_connection_params.h"
#include "sip/sip_event_stream.h"

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <memory>
#include <optional>

// The one door to the native SIP and media engine: each operation is one call on the engine
// channel (SipEngineChannel::instance()), and the engine's event maps come back as SipEvents.
//
// An instance keeps no state. The initialised flag and the shared event stream are
// process-wide, so every instance sees what earlier ones left. Completion of an operation only
// says that the engine accepted the request; the outcome arrives later as events.
//
// Every operation but hasActiveCall and dispose logs its first line before the engine call,
// then "<method>: OK" or "<method>: ERROR <error>", and passes an engine failure
// (PlatformException) on unchanged. Arguments are copied before the call is issued, so a task
// may be dropped, and the client destroyed, while the engine works. Calls reach the engine in
// the order they are issued.
class SipClient
{
public:
    SipClient() = default;

    // The registration paths hand an account's server and technical settings over as they are:
    // the argument maps take the settings' own arguments (AdvancedSettings::lineArguments and
    // the rest), so a new setting reaches the engine without a change here.

    // Sets the initialised flag on success.
    QCoro::Task<> initialize(const SipConnectionParams &connection,
                             const AdvancedSettings &settings, const QString &userAgent) const;
    // initialize, but only while the initialised flag is false; otherwise completes at once
    // without an engine call or a log line.
    QCoro::Task<> ensureInitialized(const SipConnectionParams &connection,
                                    const AdvancedSettings &settings,
                                    const QString &userAgent) const;
    // Registers the primary account (engine method "register"; the name is a C++ keyword). Its
    // registrationState events carry no account id.
    QCoro::Task<> registerPrimary(const SipConnectionParams &connection, const QString &password,
                                  const QString &displayName,
                                  const AdvancedSettings &settings) const;
    // Registers a secondary account beside the primary one, on its own server and transport.
    // Its events carry accountId.
    QCoro::Task<> registerAccount(const QString &accountId, const SipConnectionParams &connection,
                                  const QString &password, const QString &displayName,
                                  const AdvancedSettings &settings) const;

    // The same operations with every value given on its own, in the engine's words.
    // transport: "udp", "tcp" or "tls"; codecs: codec ids, most preferred first; dtmfMode:
    // "auto", "rfc2833", "sipInfo" or "inband"; keepAliveMethod: "options", "crlf", "stun" or
    // "none"; keepAliveInterval in seconds. A word the engine does not know is read as the
    // first of its kind (udp, auto, options).
    QCoro::Task<> initialize(const QString &serverHost, int serverPort, const QString &transport,
                             bool allowBadCert, const QString &userAgent, const QStringList &codecs,
                             const QString &dtmfMode) const;
    QCoro::Task<> ensureInitialized(const QString &serverHost, int serverPort,
                                    const QString &transport, bool allowBadCert,
                                    const QString &userAgent, const QStringList &codecs,
                                    const QString &dtmfMode) const;

    QCoro::Task<> registerPrimary(const QString &username, const QString &password,
                                  const QString &domain, const QString &displayName,
                                  const QString &keepAliveMethod, int keepAliveInterval) const;
    QCoro::Task<> registerAccount(const QString &accountId, const QString &username,
                                  const QString &password, const QString &domain,
                                  const QString &serverHost, int serverPort,
                                  const QString &transport, bool allowBadCert,
                                  const QString &displayName, const QString &keepAliveMethod,
                                  int keepAliveInterval) const;
    QCoro::Task<> unregisterAccount(const QString &accountId) const;
    QCoro::Task<> unregister() const;

    // An outgoing call, through the secondary account when accountId is given (the key is then
    // sent), else through the primary one (no "accountId" key at all).
    QCoro::Task<> call(const QString &destination,
                       const std::optional<QString> &accountId = std::nullopt) const;
    QCoro::Task<> answer() const;
    QCoro::Task<> hangup() const;
    QCoro::Task<> transfer(const QString &destination) const;
    QCoro::Task<> setHold(bool hold) const;
    QCoro::Task<> sendDtmf(const QString &digit) const;

    // Whether the engine has a call in progress. Never fails: a null answer is false, and a
    // failure (or an answer that is no bool) is logged and answered with false.
    QCoro::Task<bool> hasActiveCall() const;
    QCoro::Task<> warmUpAudio() const;

    // Shuts the engine down. Clears the initialised flag before the engine is asked. Never
    // fails: a failure is logged and swallowed.
    QCoro::Task<> dispose() const;

    // A new subscription to the shared event stream (opened at the first read in the process and
    // kept for its life). Destroying the returned object cancels the subscription.
    std::unique_ptr<SipEventStream> eventStream() const;
};
