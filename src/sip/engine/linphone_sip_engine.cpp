#include "sip/engine/linphone_sip_engine.h"

#include "sip/engine/engine_error_code.h"
#include "sip/engine/engine_vocabulary.h"
#include "sip/engine/platform_exception.h"

#include <QCoroTimer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

#include <coroutine>
#include <deque>
#include <limits>

namespace {
// A line whose account is being unregistered is dropped after this long even when the server
// never answers.
constexpr qint64 unregisterTimeoutMs = 5000;
// "dispose" waits this long for the answers to unregistrations asked before it.
constexpr qint64 unregisterBeforeShutdownMs = 3000;
// "dispose" waits this long for the cores to shut down cleanly.
constexpr qint64 shutdownTimeoutMs = 4000;

// One second of silence, 8 kHz 16-bit mono: what the engine sends when the machine has no
// microphone.
bool writeSilentWave(const QString &path)
{
    constexpr quint32 sampleRate = 8000;
    constexpr quint32 dataBytes = sampleRate * 2;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << sampleRate << quint32(sampleRate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    const QByteArray silence(dataBytes, '\0');
    out.writeRawData(silence.constData(), silence.size());
    return out.status() == QDataStream::Ok && file.error() == QFile::NoError;
}

// Lines the stack writes on every start (and at every OPTIONS keep-alive) that say nothing to
// the app: the engine reports the audio mode itself, it drives network reachability on purpose,
// it asks the stack to open no database of its own, and it reads its pings' answers itself.
bool isStartupNoise(const QString &message)
{
    static const QStringList noise = {
            QStringLiteral("nothing to migrate"),
            QStringLiteral("Automatic network state monitoring is disabled"),
            QStringLiteral("apps must use linphone_core_set_network_reachable"),
            QStringLiteral("Could not find a suitable soundcard"),
            QStringLiteral("Device [default] type is unknown"),
            // (the stack's own spelling)
            QStringLiteral("explicitely not requested"),
            // The answer to each OPTIONS keep-alive, which the line reads itself.
            QStringLiteral("Discarding stateless response"),
    };
    return std::any_of(noise.begin(), noise.end(),
                       [&](const QString &phrase) { return message.contains(phrase); });
}

QString levelName(linphone::LogLevel level)
{
    switch (level) {
    case linphone::LogLevel::Warning:
        return QStringLiteral("warning");
    case linphone::LogLevel::Error:
        return QStringLiteral("error");
    case linphone::LogLevel::Fatal:
        return QStringLiteral("fatal");
    default:
        return QStringLiteral("message");
    }
}
} // namespace

class LinphoneSipEngine::Turns
{
public:
    explicit Turns(QObject *context) : _context(context) { }
    Turns(const Turns &) = delete;
    Turns &operator=(const Turns &) = delete;

    // The engine is going: every call still waiting for its turn fails with "disposed". The
    // waiters resume from the event loop, after the engine is gone, and touch nothing of it.
    ~Turns()
    {
        for (Awaiter *waiter : _waiting) {
            waiter->disposed = true;
            QTimer::singleShot(0, [handle = waiter->handle] { handle.resume(); });
        }
    }

    struct Awaiter
    {
        Turns &turns;
        const QString &method;
        std::coroutine_handle<> handle = nullptr;
        bool disposed = false;

        bool await_ready()
        {
            if (turns._busy)
                return false;
            turns._busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> suspended)
        {
            handle = suspended;
            turns._waiting.push_back(this);
        }
        void await_resume() const
        {
            if (!disposed)
                return;
            throw PlatformException(
                    EngineErrorCode::disposed,
                    QStringLiteral("%1: the engine was disposed before it served the call")
                            .arg(method));
        }
    };

    // The turn for a call of the method (named in its failure).
    Awaiter acquire(const QString &method) { return Awaiter{*this, method}; }

    // Hands the turn to the next waiting call, from the event loop (never nested in the
    // finishing call), or frees it. The next call stays queued until it runs, so that an
    // engine destroyed meanwhile still fails it.
    void release()
    {
        if (_waiting.empty()) {
            _busy = false;
            return;
        }
        QMetaObject::invokeMethod(
                _context, [this] { _resumeNext(); }, Qt::QueuedConnection);
    }

private:
    void _resumeNext()
    {
        Awaiter *const next = _waiting.front();
        _waiting.pop_front();
        next->handle.resume();
    }

    QObject *_context;
    bool _busy = false;
    // Each awaiter lives in the frame of its suspended call until that call resumes.
    std::deque<Awaiter *> _waiting;
};

LinphoneSipEngine::LinphoneSipEngine(QObject *parent)
    : SipEngineChannel(parent), _turns(std::make_unique<Turns>(this))
{
    _iterateTimer.setInterval(iterateIntervalMs);
    _iterateTimer.setTimerType(Qt::PreciseTimer);
    connect(&_iterateTimer, &QTimer::timeout, this, &LinphoneSipEngine::_tick);
    _dtmfTimer.setSingleShot(true);
    _dtmfTimer.setTimerType(Qt::PreciseTimer);
    connect(&_dtmfTimer, &QTimer::timeout, this, &LinphoneSipEngine::_sendQueuedDtmf);
}

LinphoneSipEngine::~LinphoneSipEngine()
{
    _iterateTimer.stop();
    if (_session)
        LinphoneLogRelay::instance().setSink(nullptr);
    _ending.clear();
    _current = CurrentCall{};
    _lingering.clear();
    // The lines stop their cores synchronously here.
    _primary.reset();
    _secondary.clear();
    _retiring.clear();
}

QCoro::Task<QVariant> LinphoneSipEngine::invoke(const QString &method, const QVariantMap &arguments)
{
    return _serve(method, arguments);
}

QCoro::Task<QVariant> LinphoneSipEngine::_serve(QString method, QVariantMap arguments)
{
    co_await _turns->acquire(method);
    _noteActivity();
    // The engine may be destroyed while this call waits (for cores to stop); its turns go
    // with it. What the call started (a request sent, a registration under way) sets the pace
    // of the iterations right away.
    const QPointer<LinphoneSipEngine> self(this);
    const auto leaveTurn = [self] {
        if (!self)
            return;
        self->_noteActivity();
        self->_turns->release();
    };
    auto release = qScopeGuard(leaveTurn);
    std::optional<CallChange> change;
    try {
        _startedChange.reset();
        QVariant answer = co_await _dispatch(method, arguments);
        // An engine destroyed meanwhile ("dispose" waiting for its cores) is not touched again.
        if (!self)
            co_return answer;
        change = std::exchange(_startedChange, std::nullopt);
        if (!change)
            co_return answer;
    } catch (const PlatformException &) {
        throw;
    } catch (const std::exception &error) {
        throw PlatformException(EngineErrorCode::engineError,
                                method + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    // The far end's answer is awaited off the turn: a hang-up meanwhile is served at once.
    release.dismiss();
    leaveTurn();
    co_await _awaitCallChange(std::move(*change));
    co_return QVariant();
}

QCoro::Task<QVariant> LinphoneSipEngine::_dispatch(const QString &method,
                                                   const QVariantMap &arguments)
{
    const EngineArguments args(method, arguments);
    if (method == QLatin1String("initialize")) {
        co_await _initialize(args);
    } else if (method == QLatin1String("register")) {
        _register(args);
    } else if (method == QLatin1String("registerAccount")) {
        _registerAccount(args);
    } else if (method == QLatin1String("unregisterAccount")) {
        _unregisterAccount(args);
    } else if (method == QLatin1String("unregister")) {
        _unregister();
    } else if (method == QLatin1String("call")) {
        _call(args);
    } else if (method == QLatin1String("answer")) {
        _answer();
    } else if (method == QLatin1String("hangup")) {
        _hangup();
    } else if (method == QLatin1String("transfer")) {
        _transfer(args);
    } else if (method == QLatin1String("setHold")) {
        _setHold(args);
    } else if (method == QLatin1String("sendDtmf")) {
        _sendDtmf(args);
    } else if (method == QLatin1String("hasActiveCall")) {
        co_return QVariant(_hasActiveCall());
    } else if (method == QLatin1String("warmUpAudio")) {
        _warmUpAudio();
    } else if (method == QLatin1String("dispose")) {
        co_await _dispose();
    } else {
        throw PlatformException(EngineErrorCode::unknownMethod,
                                QStringLiteral("the SIP engine has no method \"") + method
                                        + QStringLiteral("\""));
    }
    co_return QVariant();
}

void LinphoneSipEngine::_requireSession(const QString &method) const
{
    if (!_session)
        throw PlatformException(EngineErrorCode::notInitialized,
                                method + QStringLiteral(": the engine is not initialized"));
}

QCoro::Task<> LinphoneSipEngine::_initialize(const EngineArguments &arguments)
{
    const LineSettings settings = LineSettings::ofInitialize(arguments);

    if (_session) {
        _log(QStringLiteral("initialize: the engine was initialized before; starting over"));
        const bool alive = co_await _shutDownEverything();
        if (!alive)
            co_return;
    }

    for (const QString &left : LinphoneWorkFolder::removeLeftovers())
        _log(QStringLiteral("removed the folder of an engine that ended without removing it: ")
             + left);
    auto session = std::make_unique<Session>();
    session->folder.setAutoRemove(true);
    if (!session->folder.isValid())
        throw PlatformException(EngineErrorCode::engineError,
                                QStringLiteral("initialize: cannot create a private folder: ")
                                        + session->folder.errorString());
    session->playFile = session->folder.filePath(QStringLiteral("silence.wav"));
    if (!writeSilentWave(session->playFile))
        throw PlatformException(EngineErrorCode::engineError,
                                QStringLiteral("initialize: cannot write the audio file"));
    session->primary = settings;
    _session = std::move(session);
    LinphoneLogRelay::instance().setSink(this);
    _iterateTimer.start(iterateIntervalMs);
    _log(QStringLiteral("initialized with %1 (%2)")
                 .arg(QString::fromStdString(linphone::Core::getVersion()),
                      _session->folder.path()));
}

std::unique_ptr<LinphoneLine> LinphoneSipEngine::_createLine(LineSettings settings,
                                                             AccountSettings account)
{
    const QString folder =
            _session->folder.filePath(QStringLiteral("line-%1").arg(++_session->lineCount));
    auto line = std::make_unique<LinphoneLine>(std::move(settings), std::move(account), folder,
                                               _session->playFile,
                                               static_cast<LinphoneLine::Observer &>(*this));
    if (line->usesAudioFiles())
        lineLog(*line,
                QStringLiteral("no microphone and speaker found; the call audio is a "
                               "silent file, and what the far end sends is not kept"));
    return line;
}

// The device's instance id for the account ("instanceId", a UUID; optional). It ends up in the
// stack's configuration, so nothing but a UUID is taken.
static QString instanceIdOf(const EngineArguments &arguments)
{
    const QString given = arguments.optionalText(QStringLiteral("instanceId"));
    if (given.isNull())
        return QString();
    const QUuid uuid = QUuid::fromString(given.trimmed());
    if (uuid.isNull())
        throw PlatformException(EngineErrorCode::invalidArgument,
                                arguments.method() + QStringLiteral(": instanceId must be a UUID"));
    return uuid.toString(QUuid::WithoutBraces);
}

void LinphoneSipEngine::_register(const EngineArguments &arguments)
{
    _requireSession(arguments.method());
    AccountSettings account = AccountSettings::of(arguments);
    account.instanceId = instanceIdOf(arguments);
    if (_session->primary.serverHost.isEmpty())
        throw PlatformException(EngineErrorCode::invalidArgument,
                                QStringLiteral("register: the server host given to initialize "
                                               "is empty"));
    _registerOn(_primary, _session->primary, std::move(account));
}

void LinphoneSipEngine::_registerAccount(const EngineArguments &arguments)
{
    _requireSession(arguments.method());
    const QString accountId = arguments.nonEmptyText(QStringLiteral("accountId"));
    AccountSettings account = AccountSettings::of(arguments);
    account.instanceId = instanceIdOf(arguments);
    LineSettings settings =
            LineSettings::ofRegisterAccount(arguments, accountId, _session->primary);
    std::unique_ptr<LinphoneLine> &slot = _secondary[accountId];
    try {
        _registerOn(slot, std::move(settings), std::move(account));
    } catch (...) {
        // An account whose line could not be built is not kept.
        if (!slot)
            _secondary.erase(accountId);
        throw;
    }
}

void LinphoneSipEngine::_registerOn(std::unique_ptr<LinphoneLine> &slot, LineSettings settings,
                                    AccountSettings account)
{
    // The same account again (a network regain, a retry after a failure): register again on
    // the core it has, keeping its ports, instead of building a new core.
    if (slot && !_ending.count(slot.get()) && slot->settings() == settings
        && slot->account() == account) {
        LinphoneLine *const line = slot.get();
        _drive(line, [line] { line->refresh(); });
        lineLog(*line, QStringLiteral("registering the same account again"));
        return;
    }
    if (slot)
        _retire(std::move(slot));
    slot = _createLine(std::move(settings), std::move(account));
}

void LinphoneSipEngine::_unregisterAccount(const EngineArguments &arguments)
{
    _requireSession(arguments.method());
    const QString accountId = arguments.nonEmptyText(QStringLiteral("accountId"));
    const auto found = _secondary.find(accountId);
    if (found == _secondary.end()) {
        _log(QStringLiteral("unregisterAccount: no account \"") + accountId
             + QStringLiteral("\" is registered; nothing to do"));
        return;
    }
    _endAfterUnregistration(found->second.get());
}

void LinphoneSipEngine::_unregister()
{
    _requireSession(QStringLiteral("unregister"));
    for (LinphoneLine *line : _liveLines())
        _endAfterUnregistration(line);
}

void LinphoneSipEngine::_endAfterUnregistration(LinphoneLine *line)
{
    if (_ending.count(line))
        return;
    _ending[line].start();
    _drive(line, [line] { line->unregister(); });
}

void LinphoneSipEngine::_finishEnding(LinphoneLine *line, bool timedOut)
{
    if (!_ending.erase(line))
        return;
    // The end of every registration is reported, also when the stack had nothing to send (a
    // registration that had failed) or the server never answered.
    if (timedOut || line->lastReportedState() != QLatin1String("UNREGISTERED"))
        _queueRegistration(*line, QStringLiteral("UNREGISTERED"),
                           timedOut ? QStringLiteral("Unregistered without an answer from the "
                                                     "server")
                                    : QStringLiteral("Unregistered"),
                           0, 0);
    if (_primary.get() == line) {
        _retire(std::move(_primary));
        return;
    }
    for (auto it = _secondary.begin(); it != _secondary.end(); ++it) {
        if (it->second.get() == line) {
            std::unique_ptr<LinphoneLine> owned = std::move(it->second);
            _secondary.erase(it);
            _retire(std::move(owned));
            return;
        }
    }
}

void LinphoneSipEngine::_retire(std::unique_ptr<LinphoneLine> line)
{
    if (!line)
        return;
    _ending.erase(line.get());
    LinphoneLine *const raw = line.get();
    _drive(raw, [raw] { raw->beginShutdown(); });
    _retiring.push_back(std::move(line));
}

bool LinphoneSipEngine::_isRetiring(const LinphoneLine *line) const
{
    return std::any_of(_retiring.begin(), _retiring.end(),
                       [line](const auto &retiring) { return retiring.get() == line; });
}

std::vector<LinphoneLine *> LinphoneSipEngine::_liveLines() const
{
    std::vector<LinphoneLine *> lines;
    if (_primary)
        lines.push_back(_primary.get());
    // A secondary slot is empty only while its line is being replaced.
    for (const auto &[id, line] : _secondary) {
        if (line)
            lines.push_back(line.get());
    }
    return lines;
}

void LinphoneSipEngine::_warmUpAudio()
{
    _requireSession(QStringLiteral("warmUpAudio"));
    const std::vector<LinphoneLine *> lines = _liveLines();
    const bool filesOnly = std::all_of(lines.begin(), lines.end(),
                                       [](LinphoneLine *line) { return line->usesAudioFiles(); });
    if (filesOnly && !QFile::exists(_session->playFile))
        throw PlatformException(EngineErrorCode::audioUnavailable,
                                QStringLiteral("warmUpAudio: no audio device and no audio file"));
    // Pick up devices plugged in since the start; never under a running call.
    if (_hasActiveCall())
        return;
    for (LinphoneLine *line : lines) {
        if (!line->usesAudioFiles())
            _drive(line, [line] { line->core()->reloadSoundDevices(); });
    }
}

QCoro::Task<> LinphoneSipEngine::_dispose()
{
    if (!_session) {
        _log(QStringLiteral("dispose: the engine was not initialized"));
        co_return;
    }
    co_await _shutDownEverything();
}

QCoro::Task<bool> LinphoneSipEngine::_shutDownEverything()
{
    // An unregistration asked just before (the phone screen going, the app quitting) gets the
    // server's answer first: a core stopped before it discards the answer, and the end of the
    // registration would never be reported.
    const bool aliveAfterUnregistering =
            co_await _runUntil([this] { return _ending.empty(); }, unregisterBeforeShutdownMs);
    if (!aliveAfterUnregistering)
        co_return false;
    while (!_ending.empty())
        _finishEnding(_ending.begin()->first, true);
    if (_primary)
        _retire(std::move(_primary));
    while (!_secondary.empty()) {
        std::unique_ptr<LinphoneLine> line = std::move(_secondary.begin()->second);
        _secondary.erase(_secondary.begin());
        _retire(std::move(line));
    }
    const bool aliveAfterStopping =
            co_await _runUntil([this] { return _retiring.empty(); }, shutdownTimeoutMs);
    if (!aliveAfterStopping)
        co_return false;
    if (!_retiring.empty())
        _log(QStringLiteral("dispose: %1 SIP core(s) did not stop in time; stopping them now")
                     .arg(_retiring.size()));
    _current = CurrentCall{};
    _lingering.clear();
    _retiring.clear();
    _iterateTimer.stop();
    _tick(); // deliver what the media threads logged meanwhile
    LinphoneLogRelay::instance().setSink(nullptr);
    _session.reset();
    _log(QStringLiteral("disposed"));
    co_return true;
}

QCoro::Task<bool> LinphoneSipEngine::_runUntil(std::function<bool()> done, qint64 boundMs)
{
    QPointer<LinphoneSipEngine> self(this);
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < boundMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(iterateIntervalMs));
        if (!self)
            co_return false;
    }
    co_return true;
}

void LinphoneSipEngine::_tick()
{
    for (LinphoneLine *line : _liveLines())
        _drive(line, [line] { line->iterate(); });
    for (const auto &line : _retiring) {
        LinphoneLine *const raw = line.get();
        _drive(raw, [raw] { raw->iterate(); });
    }

    // Lines whose unregistration has come to an end, or that waited too long for it.
    std::vector<std::pair<LinphoneLine *, bool>> finished;
    for (auto &[line, since] : _ending) {
        if (!line->isRegistrationPending())
            finished.emplace_back(line, false);
        else if (since.elapsed() > unregisterTimeoutMs)
            finished.emplace_back(line, true);
    }
    for (const auto &[line, timedOut] : finished)
        _finishEnding(line, timedOut);

    for (auto it = _retiring.begin(); it != _retiring.end();) {
        if ((*it)->isOff()) {
            _forgetCallOf(it->get());
            it = _retiring.erase(it);
        } else {
            ++it;
        }
    }

    _giveUpSilentTransfer();
    for (const LinphoneLogRelay::Line &line : LinphoneLogRelay::instance().takeForeignLines())
        logLine(line);
    _adjustIterateInterval();
}

void LinphoneSipEngine::_noteActivity()
{
    _lastActivity.start();
    _noteTraffic();
}

void LinphoneSipEngine::_noteTraffic()
{
    _lastTraffic.start();
    _adjustIterateInterval();
}

bool LinphoneSipEngine::_isExchangePending() const
{
    if (!_ending.empty())
        return true;
    const std::vector<LinphoneLine *> lines = _liveLines();
    if (std::any_of(lines.begin(), lines.end(),
                    [](LinphoneLine *line) { return line->isRegistrationPending(); }))
        return true;
    if (!_hasActiveCall())
        return false;
    using State = linphone::Call::State;
    switch (_current.call->getState()) {
    case State::OutgoingInit:
    case State::OutgoingProgress:
    case State::OutgoingRinging:
    case State::OutgoingEarlyMedia:
    case State::Connected:
    case State::Pausing:
    case State::Resuming:
    case State::Updating:
        return true;
    default:
        return _current.transferring && !_current.transferFinal && !_current.transferGaveUp;
    }
}

void LinphoneSipEngine::_adjustIterateInterval()
{
    if (!_iterateTimer.isActive())
        return;
    const auto since = [](const QElapsedTimer &timer) {
        return timer.isValid() ? timer.elapsed() : std::numeric_limits<qint64>::max();
    };
    int wanted = quietIterateIntervalMs;
    if (since(_lastTraffic) < exchangeWindowMs && _isExchangePending())
        wanted = since(_lastTraffic) < answerAtOnceMs ? 0 : exchangeIterateIntervalMs;
    else if (_hasActiveCall() || !_retiring.empty() || since(_lastActivity) < quietAfterMs
             || _isExchangePending())
        wanted = iterateIntervalMs;
    if (_iterateTimer.interval() != wanted)
        _iterateTimer.setInterval(wanted);
}

void LinphoneSipEngine::lineRegistration(LinphoneLine &line, const QString &state,
                                         const QString &reason, int code, int status)
{
    // A replaced or shut-down line says nothing more about registration: its successor does.
    if (_isRetiring(&line))
        return;
    _queueRegistration(line, state, reason, code, status);
}

void LinphoneSipEngine::_queueRegistration(const LinphoneLine &line, const QString &state,
                                           const QString &reason, int code, int status)
{
    QVariantMap event{{QStringLiteral("type"), QStringLiteral("registrationState")},
                      {QStringLiteral("state"), state},
                      {QStringLiteral("reason"), reason},
                      {QStringLiteral("code"), code},
                      {QStringLiteral("status"), status}};
    if (state == QLatin1String("FAILED") && line.retryAfter() > 0)
        event.insert(QStringLiteral("retryAfter"), line.retryAfter());
    _tagLine(event, line);
    _queueEvent(event);
}

void LinphoneSipEngine::_tagLine(QVariantMap &event, const LinphoneLine &line)
{
    if (!line.isPrimary())
        event.insert(QStringLiteral("accountId"), line.settings().accountId);
}

void LinphoneSipEngine::lineLog(LinphoneLine &line, const QString &message)
{
    _log((line.isPrimary()
                  ? QStringLiteral("primary account: ")
                  : QStringLiteral("account ") + line.settings().accountId + QStringLiteral(": "))
         + message);
}

void LinphoneSipEngine::logLine(const LinphoneLogRelay::Line &line)
{
    if (_driving) {
        _driving->noteLog(line);
        // The stack sent or received something: an answer may follow at once.
        if (LinphoneLogRelay::isSipTraffic(line))
            _noteTraffic();
    }
    if (!LinphoneLogRelay::reachesApp(line.level))
        return;
    if (isStartupNoise(line.message))
        return;
    QString text = EngineLogReading::sanitize(line.message.trimmed());
    if (text.isEmpty())
        return;
    constexpr int longest = 2000;
    if (text.size() > longest)
        text = text.left(longest) + QStringLiteral(" …");
    _queueEvent({{QStringLiteral("type"), QStringLiteral("log")},
                 {QStringLiteral("message"),
                  QStringLiteral("[") + line.domain + QStringLiteral("] ") + levelName(line.level)
                          + QStringLiteral(": ") + text}});
}

void LinphoneSipEngine::_log(const QString &message)
{
    _queueEvent({{QStringLiteral("type"), QStringLiteral("log")},
                 {QStringLiteral("message"),
                  QStringLiteral("[engine] ") + EngineLogReading::sanitize(message)}});
}

void LinphoneSipEngine::_queueEvent(QVariantMap event)
{
    if (event.value(QStringLiteral("type")) != QLatin1String("log"))
        _noteActivity();
    _pendingEvents.append(std::move(event));
    if (_flushQueued)
        return;
    _flushQueued = true;
    QMetaObject::invokeMethod(this, &LinphoneSipEngine::_flushEvents, Qt::QueuedConnection);
}

void LinphoneSipEngine::_flushEvents()
{
    _flushQueued = false;
    const QList<QVariantMap> events = std::exchange(_pendingEvents, {});
    QPointer<LinphoneSipEngine> self(this);
    for (const QVariantMap &event : events) {
        Q_EMIT eventReceived(QVariant(event));
        if (!self)
            return;
    }
}
