#include "sip/engine/linphone_line.h"

#include "sip/engine/engine_error_code.h"
#include "sip/engine/linphone_call_stream.h"
#include "sip/engine/plain_sip_probe.h"
#include "sip/engine/platform_exception.h"
#include "sip/engine/registration_refusal.h"
#include "utils/unawaited.h"

#include <linphone/types.h>
#include <mediastreamer2/mediastream.h>
#include <ortp/rtpsession.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Connecting to a server (TCP connect, TLS handshake) gives up after this long.
constexpr int transportTimeoutMs = 10000;
// The stack's port value for a transport that connects out but binds no listening socket, and
// for one bound to a free port.
constexpr int dontBind = -2;
constexpr int randomPort = -1;
// A failure noted in the log explains a registration failure reported this soon after.
constexpr qint64 failureMemoryMs = 40000;
// An incoming call rings this long before the stack gives up on it itself.
constexpr int incomingTimeoutSeconds = 300;
// How long a port asked in plain SIP, after a TLS handshake without an answer, has to answer.
constexpr std::chrono::milliseconds plainProbeTimeout(2000);
// The stack ends a call on its own after this long without incoming RTP (30 s by default).
// Silence suppression, one-way audio and a hold without music send none while the far end still
// answers SIP, so the limit is put out of reach: a week. (0 would end a call at its first silent
// second.)
constexpr int noRtpTimeoutSeconds = 7 * 24 * 3600;
// The reason text of a registration being removed.
const QString unregisteringReason = QStringLiteral("Unregistering");

// Where a line's server is: host, port (0: the transport's default), transport and certificate
// policy. The primary line may leave the host empty at "initialize" ("register" refuses it
// then); a secondary line must name one.
void readServer(const EngineArguments &arguments, bool hostRequired, LineSettings &settings)
{
    const QString host = hostRequired ? arguments.nonEmptyText(QStringLiteral("serverHost"))
                                      : arguments.text(QStringLiteral("serverHost"));
    settings.serverHost = host.trimmed();
    settings.serverPort = arguments.integer(QStringLiteral("serverPort"), 0, 65535);
    settings.transport = arguments.choice(QStringLiteral("transport"), transportTypeNames);
    settings.allowBadCert = arguments.boolean(QStringLiteral("allowBadCert"));
    if (settings.serverPort == 0)
        settings.serverPort = defaultSipPort(settings.transport);
}

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The stack loads every plugin it finds in its plugin folder. The one video output plugin it
// ships is an OpenGL view built on Qt 5: loaded, it brings Qt 5 and its QML runtime into this
// Qt 6 process (some 8 MB) for video this engine never shows. The line's stack reads a folder
// of its own instead, holding links to the other plugins (such as codecs a system adds).
bool showsVideoOnly(const QString &pluginFile)
{
    static const QStringList videoPlugins = {QStringLiteral("libmsqogl"),
                                             QStringLiteral("libmsopenh264"),
                                             QStringLiteral("libmsx264")};
    return videoPlugins.contains(pluginFile.section(QLatin1Char('.'), 0, 0));
}

QString audioPluginFolder(const QString &lineFolder)
{
    const QString folder = lineFolder + QStringLiteral("/plugins");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QDir stackPlugins(QStringLiteral(TAMSEL_STACK_PLUGIN_FOLDER));
    const QFileInfoList plugins =
            stackPlugins.entryInfoList({QStringLiteral("*.so")}, QDir::Files | QDir::Readable);
    for (const QFileInfo &plugin : plugins) {
        if (!showsVideoOnly(plugin.fileName()))
            QFile::link(plugin.absoluteFilePath(), folder + QLatin1Char('/') + plugin.fileName());
    }
    return folder;
}

linphone::TransportType stackTransport(TransportType transport)
{
    switch (transport) {
    case TransportType::tcp:
        return linphone::TransportType::Tcp;
    case TransportType::tls:
        return linphone::TransportType::Tls;
    case TransportType::udp:
        break;
    }
    return linphone::TransportType::Udp;
}

// The settings the stack reads while it creates the core, before any setter can run. The app
// plays its own tones: the stack's busy and call-end tones would build a tone stream at the
// end of each call that the next answered call has to tear down first.
// The stack builds and starts a call's audio graph on the 200 OK, before it sends the ACK, so
// the graph holds only what a call here uses: loss concealment, echo cancellation, in-band
// DTMF, the two gains and the player that sends a file to the far end. That player is how the
// stack sends its play file when the line has no capture device (it opens no file as the
// graph's source): without it such a call sends no RTP at all, and the far end, a PBX's RTP
// timeout and a NAT binding see a dead stream. The equaliser, the local echo of sent digits,
// the local file player, the recorder of both directions and the adaptive bitrate control
// (nothing here adjusts the bitrate) are left out.
// The stack keeps nothing of its own between runs: the credentials stay in memory (never a
// password or its hash in the configuration), and it opens no database (its own call log, chat
// and ZRTP key cache); the app keeps the call history itself. The device's instance id comes
// from the app, so that each new core registers the same "+sip.instance".
// The ports are given here as well as through the API: the stack reads them from the
// configuration again when it starts, and without them it would first bind TCP 5060 on every
// address, for a listening socket no line wants (and log an error when another program holds
// the port).
// Every incoming call reaches the engine, which decides and reports (a second caller during a
// call is refused as busy and shown as missed): the stack would otherwise refuse, unseen, a
// call from the address the current call talks to (its check for a call to oneself), and would
// answer by itself a call that replaces the current one (an attended transfer by the far end).
// The stack retries a failed registration on a timer of its own (60 s); a test may shorten it
// (environment variable TAMSEL_SIP_STACK_RETRY_MS) to watch it for real in a few seconds.
void writeInitialConfig(const QString &path, int keepAliveMs, bool useInfo, bool useRfc2833,
                        TransportType transport, const QString &instanceId)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PlatformException(EngineErrorCode::engineError,
                                QStringLiteral("cannot write the SIP configuration: ")
                                        + file.errorString());
    const QString text = QStringLiteral("[sip]\n"
                                        "register_only_when_network_is_up=0\n"
                                        "register_only_when_upnp_is_ok=0\n"
                                        "auto_net_state_mon=0\n"
                                        "ping_with_options=0\n"
                                        "reject_duplicated_calls=0\n"
                                        "auto_answer_replacing_calls=0\n"
                                        "use_ipv6=0\n"
                                        "keepalive_period=%1\n"
                                        "tcp_tls_keepalive=0\n"
                                        "use_info=%2\n"
                                        "use_rfc2833=%3\n"
                                        "sip_port=%4\n"
                                        "sip_tcp_port=%5\n"
                                        "sip_tls_port=%6\n"
                                        "store_auth_info=0\n"
                                        "[net]\n"
                                        "firewall_policy=0\n"
                                        "adaptive_rate_control=0\n"
                                        "[sound]\n"
                                        "tone_indications=0\n"
                                        "features=PLC|EC|DTMF|VOL_SND|VOL_RCV|REMOTE_PLAYING\n"
                                        "[video]\n"
                                        "enabled=0\n"
                                        "capture=0\n"
                                        "display=0\n"
                                        "automatically_initiate=0\n"
                                        "automatically_accept=0\n"
                                        "[misc]\n"
                                        "max_stop_async_time=2\n"
                                        "conference_server_enabled=0\n"
                                        "[storage]\n"
                                        "uri=null\n"
                                        "call_logs_db_uri=null\n"
                                        "zrtp_secrets_db_uri=null\n")
                                 .arg(keepAliveMs)
                                 .arg(useInfo ? 1 : 0)
                                 .arg(useRfc2833 ? 1 : 0)
                                 .arg(transport == TransportType::udp ? randomPort : 0)
                                 .arg(transport == TransportType::tcp ? dontBind : 0)
                                 .arg(transport == TransportType::tls ? dontBind : 0);
    QString config = text;
    bool retryOk = false;
    const int retryMs = qEnvironmentVariableIntValue("TAMSEL_SIP_STACK_RETRY_MS", &retryOk);
    if (retryOk && retryMs > 0)
        config.replace(QStringLiteral("[net]\n"),
                       QStringLiteral("refresher_retry_after=%1\n[net]\n").arg(retryMs));
    if (!instanceId.isEmpty())
        config.replace(QStringLiteral("[misc]\n"),
                       QStringLiteral("[misc]\nuuid=") + instanceId + QLatin1Char('\n'));
    file.write(config.toUtf8());
}
} // namespace

class LinphoneLine::Listener : public linphone::CoreListener
{
public:
    explicit Listener(LinphoneLine &line) : _line(line) { }

    // Nothing may be thrown back into the stack, which is C underneath.
    template<typename Action>
    void guarded(Action &&action)
    {
        try {
            action();
        } catch (const std::exception &error) {
            _line._observer.lineLog(_line,
                                    QStringLiteral("internal error in a SIP stack callback: ")
                                            + QString::fromUtf8(error.what()));
        } catch (...) {
            _line._observer.lineLog(_line,
                                    QStringLiteral("internal error in a SIP stack callback"));
        }
    }

    void onGlobalStateChanged(const std::shared_ptr<linphone::Core> &, linphone::GlobalState state,
                              const std::string &) override
    {
        _line._globalState = state;
    }

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &account,
                                           linphone::RegistrationState state,
                                           const std::string &message) override
    {
        guarded([&] { _line._onRegistration(account, state, message); });
    }

    void onCallStateChanged(const std::shared_ptr<linphone::Core> &,
                            const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &message) override
    {
        guarded([&] { _line._updatePeers(); });
        guarded([&] { _line._followAnsweredTelephoneEvent(call, state); });
        guarded([&] {
            _line._observer.lineCallState(_line, call, state, QString::fromStdString(message));
        });
    }

    void onTransferStateChanged(const std::shared_ptr<linphone::Core> &,
                                const std::shared_ptr<linphone::Call> &call,
                                linphone::Call::State state) override
    {
        guarded([&] { _line._observer.lineTransferState(_line, call, state); });
    }

private:
    LinphoneLine &_line;
};

LineSettings LineSettings::ofInitialize(const EngineArguments &arguments)
{
    LineSettings settings;
    readServer(arguments, false, settings);
    settings.userAgent = arguments.text(QStringLiteral("userAgent"));
    settings.codecs = arguments.textList(QStringLiteral("codecs"));
    settings.dtmfMode = arguments.choice(QStringLiteral("dtmfMode"), dtmfModeNames);
    if (settings.codecs.isEmpty())
        throw PlatformException(EngineErrorCode::invalidArgument,
                                QStringLiteral("initialize: codecs must not be empty"));
    return settings;
}

LineSettings LineSettings::ofRegisterAccount(const EngineArguments &arguments,
                                             const QString &accountId, const LineSettings &primary)
{
    LineSettings settings = primary;
    settings.accountId = accountId;
    readServer(arguments, true, settings);
    return settings;
}

AccountSettings AccountSettings::of(const EngineArguments &arguments)
{
    AccountSettings account;
    account.username = arguments.nonEmptyText(QStringLiteral("username")).trimmed();
    account.password = arguments.text(QStringLiteral("password"));
    account.domain = arguments.nonEmptyText(QStringLiteral("domain")).trimmed();
    account.displayName = arguments.text(QStringLiteral("displayName"));
    account.keepAliveMethod =
            arguments.choice(QStringLiteral("keepAliveMethod"), keepAliveMethodNames);
    account.keepAliveInterval = arguments.integer(QStringLiteral("keepAliveInterval"), 0, 86400);
    return account;
}

LinphoneLine::LinphoneLine(LineSettings settings, AccountSettings account, QString folder,
                           QString playFile, Observer &observer)
    : _settings(std::move(settings)),
      _accountSettings(std::move(account)),
      _folder(std::move(folder)),
      _observer(observer),
      _gate([this](const QString &line) { _observer.lineLog(*this, line); })
{
    if (!QDir().mkpath(_folder))
        throw PlatformException(EngineErrorCode::engineError,
                                QStringLiteral("cannot create the SIP data folder"));
    const QString configPath = _folder + QStringLiteral("/linphonerc");
    // The keep-alive the user chose goes on the wire as chosen: OPTIONS pings (the line's own,
    // see LinphoneOptionsPing), or the stack's CRLF ping on the signalling connection, or none.
    // The stack keeps its CRLF period per core and reads it only at start; STUN, which it does
    // not offer, is sent as CRLF. REGISTER goes out only at the registration's own refresh.
    const bool keepAlive = _accountSettings.keepAliveMethod != KeepAliveMethod::none
            && _accountSettings.keepAliveInterval > 0;
    const bool optionsPing =
            keepAlive && _accountSettings.keepAliveMethod == KeepAliveMethod::options;
    const bool crlfKeepAlive = keepAlive && !optionsPing;
    // DTMF: "auto" is RFC 2833, "inband" signals neither way and leaves the tones to the media
    // stack. The stack reads these at start, over anything set before.
    const DtmfMode dtmf = _settings.dtmfMode;
    const bool useInfo = dtmf == DtmfMode::sipInfo;
    const bool useRfc2833 = dtmf == DtmfMode::auto_ || dtmf == DtmfMode::rfc2833;
    writeInitialConfig(configPath, crlfKeepAlive ? _accountSettings.keepAliveInterval * 1000 : 0,
                       useInfo, useRfc2833, _settings.transport, _accountSettings.instanceId);
    const QString method = keepAliveMethodNames.nameOf(_accountSettings.keepAliveMethod);
    if (crlfKeepAlive && _accountSettings.keepAliveMethod != KeepAliveMethod::crlf)
        _observer.lineLog(*this,
                          QStringLiteral("keep-alive ") + method
                                  + QStringLiteral(" is sent as CRLF keep-alive every %1 s")
                                            .arg(_accountSettings.keepAliveInterval));

    // The factory's folders are read while a core is created; point them at this line's own
    // private folder so that nothing lands in the user's home.
    _serverAddress = QHostAddress(_settings.serverHost.trimmed());
    LinphoneTlsAddressCheck::install();
    const std::shared_ptr<linphone::Factory> factory = linphone::Factory::get();
    const std::string folderPath = utf8(_folder + QLatin1Char('/'));
    factory->setConfigDir(folderPath);
    factory->setDataDir(folderPath);
    factory->setDownloadDir(folderPath);
    factory->setMspluginsDir(utf8(audioPluginFolder(_folder)));
    _core = _gate.createCore([&] { return factory->createCore(utf8(configPath), "", nullptr); });
    if (!_core)
        throw PlatformException(EngineErrorCode::engineError,
                                QStringLiteral("the SIP stack could not create a core"));
    if (!_gate.installed())
        _observer.lineLog(*this,
                          QStringLiteral("incoming calls: the SIP stack's listener could not be "
                                         "gated; calls from any address reach the stack"));
    _listener = std::make_shared<Listener>(*this);
    _core->addListener(_listener);
    try {
        _configureCore();
        if (_core->start() != 0)
            throw PlatformException(EngineErrorCode::engineError,
                                    QStringLiteral("the SIP stack could not start"));
        if (_settings.transport == TransportType::udp)
            _gate.setSipPort(_core->getTransportsUsed()->getUdpPort());
        // The app watches the network itself and re-registers when it returns.
        _core->setNetworkReachable(true);
        _core->setUseInfoForDtmf(useInfo);
        _core->setUseRfc2833ForDtmf(useRfc2833);
        // Real audio devices when the machine has a microphone and a speaker, else files.
        bool canRecord = false;
        bool canPlay = false;
        for (const std::shared_ptr<linphone::AudioDevice> &device : _core->getAudioDevices()) {
            canRecord |=
                    device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord);
            canPlay |= device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay);
        }
        _usesFiles = !(canRecord && canPlay);
        _core->setUseFiles(_usesFiles);
        // Without a sound card the far end's audio goes to a sink that writes nowhere: the stack
        // records to a file only when it is given one, and nothing here listens to a recording
        // (it would grow with every call, in a folder that usually lives in memory).
        if (_usesFiles)
            _core->setPlayFile(utf8(playFile));
        _addAccount();
        if (optionsPing) {
            _ping = std::make_unique<LinphoneOptionsPing>(
                    _gate.provider(),
                    LinphoneOptionsPing::Target{_settings.serverHost.trimmed(),
                                                _settings.serverPort, _settings.transport,
                                                _accountSettings.username, _accountSettings.domain,
                                                _settings.userAgent},
                    _accountSettings.keepAliveInterval);
            if (!_gate.provider())
                _observer.lineLog(*this,
                                  QStringLiteral("keep-alive options: the SIP stack's "
                                                 "provider is out of reach; no ping is "
                                                 "sent"));
        }
    } catch (...) {
        _stopCore();
        throw;
    }
}

LinphoneLine::~LinphoneLine()
{
    _alive.reset();
    if (_core)
        _stopCore();
}

void LinphoneLine::_stopCore()
{
    _ping.reset();
    _core->removeListener(_listener);
    if (_core->getGlobalState() != linphone::GlobalState::Off)
        _core->stop();
}

void LinphoneLine::_configureCore()
{
    _core->enableIpv6(false);
    _core->setUserAgent(utf8(_settings.userAgent), "");
    _core->setSipTransportTimeout(transportTimeoutMs);
    _core->setIncTimeout(incomingTimeoutSeconds);
    // One call at a time is the engine's rule: a second caller reaches it, is turned away as
    // busy there and reported. (At one, the stack would answer 486 on its own, unseen.)
    _core->setMaxCalls(2);
    _core->setNortpTimeout(noRtpTimeoutSeconds);
    _core->setMediaEncryption(linphone::MediaEncryption::None);
    _core->setRing("");
    _core->setRingback("");
    // A GRUU contact (sip:user@domain;gr=...) only works through a registrar that resolves it;
    // the plain contact reaches the phone through every PBX.
    _core->removeSupportedTag("gruu");
    // The phone has no SIP chat; the gate refuses MESSAGE before the stack sees one, and the
    // stack's own chat stays off behind it.
    _core->disableChat(linphone::Reason::NotAcceptable);

    _core->verifyServerCertificates(!_settings.allowBadCert);
    _core->verifyServerCn(!_settings.allowBadCert);

    // Over TCP and TLS the line listens nowhere: the stack's connection to the server carries
    // the server's requests as well (the registrar sends them back over the connection the
    // registration came in on, as kamailio does for a contact whose address and port are those
    // of that connection). Over UDP the socket is bound to a free port on every address, and
    // the gate's front door judges each datagram before the stack reads it.
    const std::shared_ptr<linphone::Transports> transports = _core->getTransports();
    transports->setUdpPort(_settings.transport == TransportType::udp ? randomPort : 0);
    transports->setTcpPort(_settings.transport == TransportType::tcp ? dontBind : 0);
    transports->setTlsPort(_settings.transport == TransportType::tls ? dontBind : 0);
    transports->setDtlsPort(0);
    _core->setTransports(transports);
    _core->setAudioPortRange(20000, 40000);

    const std::shared_ptr<linphone::NatPolicy> nat = _core->createNatPolicy();
    nat->enableStun(false);
    nat->enableIce(false);
    nat->enableTurn(false);
    nat->enableUpnp(false);
    _core->setNatPolicy(nat);

    _core->enableVideoCapture(false);
    _core->enableVideoDisplay(false);
    const std::shared_ptr<linphone::VideoActivationPolicy> video =
            linphone::Factory::get()->createVideoActivationPolicy();
    video->setAutomaticallyAccept(false);
    video->setAutomaticallyInitiate(false);
    _core->setVideoActivationPolicy(video);

    _applyCodecs();
}

void LinphoneLine::_applyCodecs()
{
    std::list<std::shared_ptr<linphone::PayloadType>> available = _core->getAudioPayloadTypes();
    std::list<std::shared_ptr<linphone::PayloadType>> chosen;
    for (const QString &id : _settings.codecs) {
        const QString name = id.section(QLatin1Char('/'), 0, 0);
        const int rate = id.section(QLatin1Char('/'), 1, 1).toInt();
        auto found = std::find_if(available.begin(), available.end(), [&](const auto &type) {
            return QString::fromStdString(type->getMimeType()).compare(name, Qt::CaseInsensitive)
                    == 0
                    && type->getClockRate() == rate;
        });
        if (found == available.end()) {
            _observer.lineLog(*this,
                              QStringLiteral("codec ") + id
                                      + QStringLiteral(" is not available in this build; "
                                                       "skipped"));
            continue;
        }
        if (std::find(chosen.begin(), chosen.end(), *found) == chosen.end())
            chosen.push_back(*found);
    }
    if (chosen.empty())
        throw PlatformException(EngineErrorCode::codecUnavailable,
                                QStringLiteral("none of the codecs [")
                                        + _settings.codecs.join(QStringLiteral(", "))
                                        + QStringLiteral("] is available in this build"));
    std::list<std::shared_ptr<linphone::PayloadType>> ordered = chosen;
    for (const std::shared_ptr<linphone::PayloadType> &type : available) {
        const bool wanted = std::find(chosen.begin(), chosen.end(), type) != chosen.end();
        type->enable(wanted);
        if (!wanted)
            ordered.push_back(type);
    }
    _core->setAudioPayloadTypes(ordered);
}

void LinphoneLine::_addAccount()
{
    const AccountSettings &account = _accountSettings;
    const std::shared_ptr<linphone::Factory> factory = linphone::Factory::get();

    std::shared_ptr<linphone::Address> identity = factory->createAddress(
            utf8(QStringLiteral("sip:placeholder@") + account.domain.trimmed()));
    if (!identity || identity->setUsername(utf8(account.username)) != 0)
        throw PlatformException(EngineErrorCode::invalidArgument,
                                QStringLiteral("the account's user name or domain is not valid"));
    if (!account.displayName.isEmpty())
        identity->setDisplayName(utf8(account.displayName));

    std::shared_ptr<linphone::Address> server = factory->createAddress(utf8(
            QStringLiteral("sip:%1:%2")
                    .arg(_settings.serverHost.trimmed(), QString::number(_settings.serverPort))));
    if (!server)
        throw PlatformException(EngineErrorCode::invalidArgument,
                                QStringLiteral("the server address is not valid: ")
                                        + _settings.serverHost);
    server->setTransport(stackTransport(_settings.transport));

    std::shared_ptr<linphone::AccountParams> params = _core->createAccountParams();
    params->setIdentityAddress(identity);
    params->setServerAddress(server);
    params->enableOutboundProxy(true);
    params->enableRegister(true);
    params->setExpires(registrationExpiry());
    params->enablePublish(false);
    params->setPushNotificationAllowed(false);
    params->setRemotePushNotificationAllowed(false);

    _authInfo = factory->createAuthInfo(utf8(account.username), "", utf8(account.password), "", "",
                                        utf8(account.domain.trimmed()));
    _core->addAuthInfo(_authInfo);

    _account = _core->createAccount(params);
    if (!_account || _core->addAccount(_account) != 0) {
        _account.reset();
        throw PlatformException(EngineErrorCode::engineError,
                                QStringLiteral("the SIP stack refused the account"));
    }
    _core->setDefaultAccount(_account);
    _updateGate();
}

void LinphoneLine::_updateGate()
{
    _gate.resolveServers({_settings.serverHost, _accountSettings.domain});
    QStringList users = {_accountSettings.username};
    if (_account) {
        if (const std::shared_ptr<const linphone::Address> contact = _account->getContactAddress())
            users.append(QString::fromStdString(contact->getUsername()));
    }
    _gate.setUsers(users);
}

void LinphoneLine::_updatePeers()
{
    QList<QHostAddress> peers;
    const std::shared_ptr<linphone::Factory> factory = linphone::Factory::get();
    for (const std::shared_ptr<linphone::Call> &call : _core->getCalls()) {
        const linphone::Call::State state = call->getState();
        if (state == linphone::Call::State::End || state == linphone::Call::State::Released
            || state == linphone::Call::State::Error)
            continue;
        const std::string contact = call->getRemoteContact();
        if (contact.empty())
            continue;
        const std::shared_ptr<linphone::Address> address = factory->createAddress(contact);
        const QHostAddress host = address
                ? QHostAddress(QString::fromStdString(address->getDomain()))
                : QHostAddress();
        if (!host.isNull())
            peers.append(host);
    }
    _gate.setPeers(peers);
}

void LinphoneLine::refresh()
{
    if (!_account)
        return;
    _lastEmitted.clear();
    _registrarLost = false;
    _updateGate();
    if (std::exchange(_stoppedAfterRefusal, false)) {
        // A new registration from the start: the stack makes a fresh request (and timer) when
        // registering is switched on again.
        std::shared_ptr<linphone::AccountParams> params = _account->getParams()->clone();
        params->enableRegister(true);
        _account->setParams(params);
        return;
    }
    _account->refreshRegister();
}

void LinphoneLine::_stopAfterRefusal(int code)
{
    if (_stoppedAfterRefusal || _unregistering || !_account->getParams()->registerEnabled())
        return;
    _stoppedAfterRefusal = true;
    // The stack's request keeps a retry timer of its own (sending the same REGISTER again a
    // minute later); pausing stops it, and switching registering off keeps the stack from
    // starting another.
    _account->pauseRegister();
    std::shared_ptr<linphone::AccountParams> params = _account->getParams()->clone();
    params->enableRegister(false);
    _account->setParams(params);
    _observer.lineLog(*this,
                      QStringLiteral("registration refused (%1): nothing more is sent for this "
                                     "account until it is registered again")
                              .arg(code));
}

void LinphoneLine::unregister()
{
    if (!_account)
        return;
    // A refused account has registering switched off already, with nothing registered.
    const bool refused = std::exchange(_stoppedAfterRefusal, false);
    if (!refused && !_account->getParams()->registerEnabled())
        return;
    _unregistering = true;
    _emitRegistration(QStringLiteral("UNREGISTERING"), unregisteringReason, 0, 0);
    if (refused)
        return;
    std::shared_ptr<linphone::AccountParams> params = _account->getParams()->clone();
    params->enableRegister(false);
    _account->setParams(params);
}

bool LinphoneLine::isRegistrationPending() const
{
    if (!_account)
        return false;
    const linphone::RegistrationState state = _account->getState();
    return state == linphone::RegistrationState::Progress
            || (_unregistering && state == linphone::RegistrationState::Ok);
}

std::shared_ptr<linphone::Address>
LinphoneLine::destinationAddress(const QString &destination) const
{
    if (!_account)
        throw PlatformException(EngineErrorCode::noAccount,
                                QStringLiteral("no account is registered on this line"));
    const QString target = destination.trimmed();
    if (target.isEmpty())
        throw PlatformException(EngineErrorCode::invalidDestination,
                                QStringLiteral("the destination is empty"));
    const std::shared_ptr<linphone::Factory> factory = linphone::Factory::get();
    std::shared_ptr<linphone::Address> address;
    const bool hasScheme = target.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive)
            || target.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive);
    // Headers in a SIP URI ("sip:1000@host?Route=...") would be copied into the request: a
    // destination from the dial pad or from hub data must not add Route, Call-Info or any
    // other header to what is sent. (A bare number has no URI syntax; its user part is
    // escaped.)
    if ((hasScheme || target.contains(QLatin1Char('@'))) && target.contains(QLatin1Char('?')))
        throw PlatformException(EngineErrorCode::invalidDestination,
                                QStringLiteral("cannot route a call to \"") + target
                                        + QStringLiteral("\": a destination may not carry SIP "
                                                         "headers (\"?...\")"));
    if (hasScheme) {
        address = factory->createAddress(utf8(target));
    } else if (target.contains(QLatin1Char('@'))) {
        address = factory->createAddress(utf8(QStringLiteral("sip:") + target));
    } else {
        // A bare number or name goes to the account's domain; the user part is escaped by the
        // stack, so dial strings such as "*8123#0312345678" survive.
        address = factory->createAddress(
                utf8(QStringLiteral("sip:placeholder@") + _accountSettings.domain.trimmed()));
        if (address && address->setUsername(utf8(target)) != 0)
            address.reset();
    }
    if (!address || !address->isSip() || address->getDomain().empty())
        throw PlatformException(EngineErrorCode::invalidDestination,
                                QStringLiteral("cannot route a call to \"") + target
                                        + QStringLiteral("\""));
    return address;
}

int LinphoneLine::registrationExpiry()
{
    bool given = false;
    const int seconds = qEnvironmentVariableIntValue("TAMSEL_SIP_REGISTRATION_EXPIRES", &given);
    return given && seconds > 0 ? seconds : registrationExpirySeconds;
}

void LinphoneLine::iterate()
{
    if (!_core)
        return;
    // A TLS server's certificate is verified while the core runs.
    const LinphoneTlsAddressCheck::Scope addressCheck(_serverAddress, _addressFinding);
    _core->iterate();
    _pingRegistrar();
    _watchRefresh();
}

void LinphoneLine::_armRefreshWatch()
{
    _registeredAt.start();
    _refreshOverdueAfterMs = -1;
    // The schedule the stack logged on reading this success (it schedules before it reports);
    // an older one belongs to an earlier success.
    constexpr qint64 sameAnswerMs = 1000;
    if (_refreshDelayMs <= 0 || !_refreshScheduled.isValid()
        || _refreshScheduled.elapsed() > sameAnswerMs)
        return;
    // The stack refreshes at 90 % of the granted time: the binding ends a ninth of the delay
    // after the refresh was due.
    _refreshOverdueAfterMs = _refreshDelayMs + std::min(refreshAnswerWaitMs, _refreshDelayMs / 9);
}

void LinphoneLine::_watchRefresh()
{
    if (_refreshOverdueAfterMs < 0 || !_account || _unregistering || _stoppedAfterRefusal
        || _registrarLost || _account->getState() != linphone::RegistrationState::Ok
        || _registeredAt.elapsed() < _refreshOverdueAfterMs)
        return;
    _refreshOverdueAfterMs = -1;
    _registrarLost = true;
    _observer.lineLog(*this,
                      QStringLiteral("the registration's refresh got no answer by the end of the "
                                     "binding (%1 ms after the last registration): reported "
                                     "failed until the registrar answers")
                              .arg(_registeredAt.elapsed()));
    // The text of the stack's own time-out of the same request, so that its report is no news.
    _emitRegistration(QStringLiteral("FAILED"),
                      QString::fromLatin1(EngineLogReading::requestTimedOut), 0,
                      static_cast<int>(linphone::Reason::NoResponse));
}

void LinphoneLine::_pingRegistrar()
{
    if (!_ping || !_account || _unregistering || _stoppedAfterRefusal)
        return;
    const linphone::RegistrationState state = _account->getState();
    if (state != linphone::RegistrationState::Ok && !_registrarLost)
        return;
    switch (_ping->poll()) {
    case LinphoneOptionsPing::Outcome::lost:
        _registrarLost = true;
        // The same text as the stack's own time-out of a request, so that its report, when
        // the registration's refresh meets the same silence, is no news.
        _emitRegistration(QStringLiteral("FAILED"),
                          QString::fromLatin1(EngineLogReading::requestTimedOut), 0,
                          static_cast<int>(linphone::Reason::NoResponse));
        return;
    case LinphoneOptionsPing::Outcome::back:
        // The registrar may have lost the binding meanwhile (a restart): register anew, and
        // report the outcome of that.
        if (state != linphone::RegistrationState::Progress)
            _account->refreshRegister();
        return;
    case LinphoneOptionsPing::Outcome::none:
        return;
    }
}

void LinphoneLine::beginShutdown()
{
    _ping.reset();
    if (_core && _core->getGlobalState() == linphone::GlobalState::On)
        _core->stopAsync();
}

bool LinphoneLine::isOff() const
{
    return !_core || _globalState == linphone::GlobalState::Off
            || _core->getGlobalState() == linphone::GlobalState::Off;
}

void LinphoneLine::noteLog(const LinphoneLogRelay::Line &line)
{
    if (const std::optional<QString> failure = EngineLogReading::transportFailure(line.message)) {
        _lastFailure = *failure;
        _lastFailureAge.start();
    }
    if (const std::optional<EngineLogReading::ReferProgress> progress =
                EngineLogReading::referProgress(line.message))
        _observer.lineReferProgress(*this, progress->code, progress->final, progress->answersRefer);
    if (const std::optional<QString> why = EngineLogReading::referNotSent(line.message))
        _observer.lineReferNotSent(*this, *why);
    if (const std::optional<int> number = EngineLogReading::answeredTelephoneEvent(line.message))
        _answeredTelephoneEvent = *number;
    if (const std::optional<EngineLogReading::RegistrarWait> wait =
                EngineLogReading::registrarWait(line.message))
        _onRegistrarWait(*wait);
    if (const std::optional<qint64> delay = EngineLogReading::scheduledRefreshMs(line.message)) {
        _refreshDelayMs = *delay;
        _refreshScheduled.start();
    }
}

std::optional<QString> LinphoneLine::recentTransportFailure() const
{
    if (_lastFailure.isEmpty() || !_lastFailureAge.isValid()
        || _lastFailureAge.elapsed() > failureMemoryMs)
        return std::nullopt;
    return _lastFailure;
}

void LinphoneLine::_onRegistration(const std::shared_ptr<linphone::Account> &account,
                                   linphone::RegistrationState state, const std::string &message)
{
    if (!_account || account != _account)
        return;
    switch (state) {
    case linphone::RegistrationState::None:
        return;
    case linphone::RegistrationState::Progress:
        if (_unregistering)
            _emitRegistration(QStringLiteral("UNREGISTERING"), unregisteringReason, 0, 0);
        // A registration after the registrar stopped answering pings says nothing while it is
        // under way: the account stays failed until the registrar answers it.
        else if (!_registrarLost)
            _emitRegistration(QStringLiteral("REGISTERING"), QString::fromStdString(message), 0, 0);
        return;
    case linphone::RegistrationState::Ok:
        if (!_wasRegistered)
            _updateGate();
        _wasRegistered = true;
        _registrarLost = false;
        _armRefreshWatch();
        if (_ping)
            _ping->restart();
        _emitRegistration(QStringLiteral("REGISTERED"), QStringLiteral("OK"), 200, 0);
        return;
    case linphone::RegistrationState::Cleared:
        _emitRegistration(QStringLiteral("UNREGISTERED"), QStringLiteral("Unregistered"),
                          _wasRegistered ? 200 : 0, 0);
        _wasRegistered = false;
        _unregistering = false;
        return;
    case linphone::RegistrationState::Failed: {
        const std::shared_ptr<linphone::ErrorInfo> info = account->getErrorInfo();
        const int code = info ? info->getProtocolCode() : 0;
        const QString phrase =
                info ? QString::fromStdString(info->getPhrase()) : QString::fromStdString(message);
        EngineLogReading::FailureText failure =
                EngineLogReading::failure(code, phrase, recentTransportFailure());
        _explainAddressFinding(failure);
        const int status = info ? static_cast<int>(info->getReason()) : 0;
        _retryAfter = info ? std::max(0, info->getRetryAfter()) : 0;
        _wasRegistered = false;
        if (failure.reason == QLatin1String(EngineLogReading::tlsNoAnswer)
            && _settings.transport == TransportType::tls) {
            runUnawaited(_reportSilentTls(status));
            return;
        }
        _emitRegistration(QStringLiteral("FAILED"), failure.reason, failure.code, status);
        if (isRefusalOfTheAccount(code))
            _stopAfterRefusal(code);
        return;
    }
    default:
        return;
    }
}

void LinphoneLine::_onRegistrarWait(const EngineLogReading::RegistrarWait &wait)
{
    if (!_account || _unregistering)
        return;
    // The stack keeps the registration "in progress" until the wait is over: the refusal is
    // reported now, with the wait, as the stack would report any other refusal.
    const EngineLogReading::FailureText failure =
            EngineLogReading::failure(wait.code, wait.phrase, std::nullopt);
    _wasRegistered = false;
    _retryAfter = wait.retryAfter;
    // The registrar answered the refresh: no silence to report when the binding ends.
    _refreshOverdueAfterMs = -1;
    _emitRegistration(QStringLiteral("FAILED"), failure.reason, failure.code, 0);
}

void LinphoneLine::_explainAddressFinding(EngineLogReading::FailureText &failure)
{
    using LinphoneTlsAddressCheck::Finding;
    const Finding finding = std::exchange(_addressFinding, Finding::none);
    if (failure.code != 0 || !failure.reason.startsWith(QLatin1String("TLS handshake failed")))
        return;
    if (finding == Finding::notNamed)
        failure.reason = QString::fromLatin1(EngineLogReading::certificateLacksAddress);
    else if (finding == Finding::unreadable)
        failure.reason = QString::fromLatin1(EngineLogReading::addressNotCheckable);
    else
        return;
    failure.reason += QStringLiteral(" (") + _serverAddress.toString() + QLatin1Char(')');
}

QCoro::Task<> LinphoneLine::_reportSilentTls(int status)
{
    const std::weak_ptr<bool> alive = _alive;
    const bool plain = co_await PlainSipProbe::answers(
            _settings.serverHost, quint16(_settings.serverPort), plainProbeTimeout);
    if (alive.expired() || _unregistering || !_account
        || _account->getState() == linphone::RegistrationState::Ok)
        co_return;
    const char *reason = plain ? EngineLogReading::plainAnswer : EngineLogReading::tlsNoAnswer;
    _emitRegistration(QStringLiteral("FAILED"), QString::fromLatin1(reason), 0, status);
}

void LinphoneLine::_emitRegistration(const QString &state, const QString &reason, int code,
                                     int status)
{
    // The stack retries on its own and repeats the same outcome; report each change once.
    const QString key =
            state + QLatin1Char('\n') + reason + QLatin1Char('\n') + QString::number(code);
    if (key == _lastEmitted)
        return;
    _lastEmitted = key;
    _lastState = state;
    if (state != QLatin1String("FAILED"))
        _retryAfter = 0;
    _observer.lineRegistration(*this, state, reason, code, status);
}

void LinphoneLine::_followAnsweredTelephoneEvent(const std::shared_ptr<linphone::Call> &call,
                                                 linphone::Call::State state)
{
    using State = linphone::Call::State;
    if (state == State::OutgoingInit || state == State::IncomingReceived) {
        // A new offer and answer: what was noted belongs to an earlier call.
        _answeredTelephoneEvent = -1;
        _telephoneEventCall.reset();
        return;
    }
    if (state != State::StreamsRunning)
        return;
    // The stack reads the answer's number (RFC 3264 section 5.1: send with the number the far
    // end gave for what it receives) but keeps the offer's for the events it sends, the lower
    // of the two it then holds. The number noted while this call's answer was read stays with
    // the call, for each time its streams start again (a hold, a resume).
    const std::shared_ptr<linphone::Call> noted = _telephoneEventCall.lock();
    if (noted && noted != call)
        return;
    if (_answeredTelephoneEvent < 0)
        return;
    _telephoneEventCall = call;
    MediaStream *stream = linphone_call_get_stream(call->cPtr(), LinphoneStreamTypeAudio);
    if (!stream || !stream->sessions.rtp_session)
        return;
    rtp_session_set_send_telephone_event_payload_type(stream->sessions.rtp_session,
                                                      _answeredTelephoneEvent);
    _observer.lineLog(*this,
                      QStringLiteral("RFC 2833 events go out as payload type %1, the number the "
                                     "far end's answer gave")
                              .arg(_answeredTelephoneEvent));
}
