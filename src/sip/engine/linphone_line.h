#pragma once

#include "sip/engine/engine_arguments.h"
#include "sip/engine/engine_log_reading.h"
#include "sip/engine/engine_vocabulary.h"
#include "sip/engine/linphone_incoming_gate.h"
#include "sip/engine/linphone_log_relay.h"
#include "sip/engine/linphone_options_ping.h"
#include "sip/engine/linphone_tls_address_check.h"

#include <linphone++/linphone.hh>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <memory>

// Where and how one line talks to its server. The primary line takes these from "initialize";
// a secondary line ("registerAccount") brings its own server, transport and certificate policy
// and shares the rest.
struct LineSettings
{
    QString accountId; // empty for the primary line
    QString serverHost;
    int serverPort = 0;
    TransportType transport = TransportType::udp;
    bool allowBadCert = false;
    QString userAgent;
    QStringList codecs;
    DtmfMode dtmfMode = DtmfMode::auto_;

    bool operator==(const LineSettings &) const = default;

    // The primary line's, from "initialize". Throws PlatformException("INVALID_ARGUMENT") on a
    // missing or wrong value, and on an empty codec list.
    static LineSettings ofInitialize(const EngineArguments &arguments);
    // A secondary line's, from "registerAccount": its own server, transport and certificate
    // policy, the rest of `primary`.
    static LineSettings ofRegisterAccount(const EngineArguments &arguments,
                                          const QString &accountId, const LineSettings &primary);
};

// The account registered on a line.
struct AccountSettings
{
    QString username;
    QString password;
    QString domain;
    QString displayName;
    KeepAliveMethod keepAliveMethod = KeepAliveMethod::options;
    int keepAliveInterval = 0;
    // The device's instance id for this account (a UUID, "+sip.instance" of its contact), kept
    // by the app for the life of the installation; empty: the stack makes one for the line.
    QString instanceId;

    bool operator==(const AccountSettings &) const = default;

    // From "register" or "registerAccount". Throws PlatformException("INVALID_ARGUMENT") on a
    // missing or wrong value.
    static AccountSettings of(const EngineArguments &arguments);
};

// One registration line: a SIP core of its own with at most one account. Each account gets its
// own core so that what the stack keeps per core (certificate policy, keep-alive, transports)
// holds per account. The core's files live in a private folder that the line is given.
//
// The keep-alive is the one the account chose. With OPTIONS the line pings its server at the
// interval and reports the registration as failed when a ping stays unanswered for half an
// interval (over UDP nothing else would tell: the stack's CRLF ping is never answered); it goes
// on pinging and registers again once the registrar answers. With CRLF the stack sends its CRLF
// ping; with none nothing. REGISTER goes out at the registration's own refresh only.
//
// The registration asks for a short expiry (registrationExpirySeconds), and the stack refreshes
// it at 90 % of what the registrar granted: a registrar that lost the binding while answering
// the keep-alive (a restart that kept no bindings, a failover) has it again at the next refresh.
// A refresh that has not succeeded when the binding ends at the registrar (the last tenth of
// the granted time, at most refreshAnswerWaitMs after the refresh was due) reports the
// registration failed (a time-out) until the registrar answers: it never reads as registered
// past the binding's end.
class LinphoneLine
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void lineRegistration(LinphoneLine &line, const QString &state,
                                      const QString &reason, int code, int status) = 0;
        virtual void lineCallState(LinphoneLine &line, const std::shared_ptr<linphone::Call> &call,
                                   linphone::Call::State state, const QString &message) = 0;
        // A transfer's progress: a NOTIFY of it, or the answer to the REFER itself.
        virtual void lineReferProgress(LinphoneLine &line, int code, bool final,
                                       bool answersRefer) = 0;
        // The stack would not send the REFER of a transfer.
        virtual void lineReferNotSent(LinphoneLine &line, const QString &why) = 0;
        virtual void lineTransferState(LinphoneLine &line,
                                       const std::shared_ptr<linphone::Call> &call,
                                       linphone::Call::State state) = 0;
        virtual void lineLog(LinphoneLine &line, const QString &message) = 0;
    };

    // The expiry a registration asks for, in seconds. A shorter one costs a REGISTER more
    // often; a longer one leaves a registrar that lost the binding longer without it.
    static constexpr int registrationExpirySeconds = 120;
    // How long a refresh may be overdue, at most, before the registration reads as failed.
    static constexpr qint64 refreshAnswerWaitMs = 10000;
    // The expiry asked for: registrationExpirySeconds, or for a test the seconds of the
    // environment variable TAMSEL_SIP_REGISTRATION_EXPIRES.
    static int registrationExpiry();

    // Creates and starts the core and registers the account. Throws PlatformException when
    // the stack refuses.
    LinphoneLine(LineSettings settings, AccountSettings account, QString folder, QString playFile,
                 Observer &observer);
    ~LinphoneLine();
    LinphoneLine(const LinphoneLine &) = delete;
    LinphoneLine &operator=(const LinphoneLine &) = delete;

    const LineSettings &settings() const { return _settings; }
    bool isPrimary() const { return _settings.accountId.isEmpty(); }
    const std::shared_ptr<linphone::Core> &core() const { return _core; }
    bool usesAudioFiles() const { return _usesFiles; }

    const AccountSettings &account() const { return _accountSettings; }
    // Registers again now (the same account on the same core), reporting the outcome anew; also
    // after a refusal had stopped the registration.
    void refresh();
    // The registrar refused the account itself (see isRefusalOfTheAccount): nothing more is sent
    // for it until refresh().
    bool stoppedAfterRefusal() const { return _stoppedAfterRefusal; }
    // Ends the registration, reporting UNREGISTERING at once; the line is then shut down and
    // dropped by its owner.
    void unregister();
    // True while a registration (or its removal) has not reached a final state.
    bool isRegistrationPending() const;
    // The last state reported for the account ("REGISTERED", ...), empty before the first.
    const QString &lastReportedState() const { return _lastState; }
    // The seconds the registrar asked to wait (Retry-After) with the failure last reported,
    // 0 when it asked nothing.
    int retryAfter() const { return _retryAfter; }

    // The address to call for a destination: a bare number or name is dialled at the account's
    // domain. Throws PlatformException("NO_ACCOUNT" / "INVALID_DESTINATION").
    std::shared_ptr<linphone::Address> destinationAddress(const QString &destination) const;

    // Lets the stack do its work, and watches the keep-alive and the registration's refresh.
    void iterate();
    void beginShutdown();
    bool isOff() const;

    // A UI-thread line of the stack's log written while this line's core was being driven.
    void noteLog(const LinphoneLogRelay::Line &line);
    // What the log last said about a failed connection, when it said so recently.
    std::optional<QString> recentTransportFailure() const;

private:
    class Listener;
    friend class Listener;

    void _configureCore();
    // Detaches from the core and stops it, synchronously.
    void _stopCore();
    void _applyCodecs();
    void _addAccount();
    void _onRegistration(const std::shared_ptr<linphone::Account> &account,
                         linphone::RegistrationState state, const std::string &message);
    void _emitRegistration(const QString &state, const QString &reason, int code, int status);
    // Stops the stack's own retries of a registration the registrar refused for the account.
    void _stopAfterRefusal(int code);
    // A call's audio stream sends RFC 2833 events with the number the far end's answer gave.
    void _followAnsweredTelephoneEvent(const std::shared_ptr<linphone::Call> &call,
                                       linphone::Call::State state);
    // The registrar refused a REGISTER and said when to come back (see RegistrarWait).
    void _onRegistrarWait(const EngineLogReading::RegistrarWait &wait);
    // The OPTIONS keep-alive: a registrar that stops answering it is reported failed, and its
    // return registers again.
    void _pingRegistrar();
    // A refresh of the registration that is overdue reports the registration failed.
    void _watchRefresh();
    // From a successful registration on: when its refresh is overdue (see _watchRefresh).
    void _armRefreshWatch();
    // A refused certificate of a server addressed by its IP address: says when the address was
    // the certificate's only fault, or could not be checked (LinphoneTlsAddressCheck).
    void _explainAddressFinding(EngineLogReading::FailureText &failure);
    // Who may ring this line: its server and its domain's host, for the account's user and its
    // contact's user.
    void _updateGate();
    // The far ends of the core's live calls, whose datagrams the gate lets in.
    void _updatePeers();
    // A TLS handshake that got no answer: tells a plain SIP port from a mute server before it
    // reports the failure.
    QCoro::Task<> _reportSilentTls(int status);

    LineSettings _settings;
    AccountSettings _accountSettings;
    QString _folder;
    Observer &_observer;
    std::shared_ptr<linphone::Core> _core;
    std::shared_ptr<Listener> _listener;
    std::shared_ptr<linphone::Account> _account;
    std::shared_ptr<linphone::AuthInfo> _authInfo;
    // Declared after the core so that it goes first: while the core winds down, the stack's SIP
    // listener then passes everything on unchecked.
    LinphoneIncomingGate _gate;
    linphone::GlobalState _globalState = linphone::GlobalState::Off;
    bool _usesFiles = false;
    bool _unregistering = false;
    bool _wasRegistered = false;
    QString _lastFailure;
    QElapsedTimer _lastFailureAge;
    QString _lastEmitted;
    QString _lastState;
    int _retryAfter = 0;
    // The OPTIONS keep-alive, when it is the one chosen (after the gate: it goes first).
    std::unique_ptr<LinphoneOptionsPing> _ping;
    // A ping went unanswered, or a refresh is overdue; the account is reported failed until the
    // registrar answers again.
    bool _registrarLost = false;
    // The stack's last schedule of the registration's refresh: its delay, and since when.
    qint64 _refreshDelayMs = -1;
    QElapsedTimer _refreshScheduled;
    // Since the last successful registration, and how long after it the refresh is overdue
    // (negative: not watched, e.g. while the stack gave no schedule).
    QElapsedTimer _registeredAt;
    qint64 _refreshOverdueAfterMs = -1;
    bool _stoppedAfterRefusal = false;
    // The payload type the far end's answer gave telephone-event, when it differs from the
    // offer's, for the call being set up and then for that call.
    int _answeredTelephoneEvent = -1;
    std::weak_ptr<linphone::Call> _telephoneEventCall;
    // The server's IP address when the account names it so (null for a host name), and what
    // the last check of its TLS certificate against it found.
    QHostAddress _serverAddress;
    LinphoneTlsAddressCheck::Finding _addressFinding = LinphoneTlsAddressCheck::Finding::none;
    // Expires with the line, for the tasks that outlive a call into it.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
