#include "sip/engine/sip_engine_module.h"

#include "sip/engine/engine_error_code.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"

#include <build_config.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <set>

// A call issued before the engine existed. Once the module is loaded it is passed on, in turn,
// and `answer` is the engine's task; otherwise `failure` says why not.
struct SipEngineModule::Pending
{
    QString method;
    QVariantMap arguments;
    std::optional<QCoro::Task<QVariant>> answer;
    std::optional<PlatformException> failure;
    Completion issued;
};

namespace {

std::set<SipEngineModule *> &liveModules()
{
    static std::set<SipEngineModule *> modules;
    return modules;
}

} // namespace

SipEngineModule::SipEngineModule(QString path, QObject *parent)
    : SipEngineChannel(parent), _path(std::move(path))
{
    liveModules().insert(this);
}

SipEngineModule::~SipEngineModule()
{
    liveModules().erase(this);
    const PlatformException gone(QString(EngineErrorCode::disposed),
                                 QStringLiteral("the SIP engine went away before it was loaded"));
    for (const std::shared_ptr<Pending> &pending : _pending) {
        pending->failure = gone;
        pending->issued.complete();
    }
}

QString SipEngineModule::defaultPath()
{
    const QString chosen = qEnvironmentVariable(pathVariable);
    if (!chosen.isEmpty())
        return chosen;
    const QString name = QString::fromLatin1(BuildConfig::sipEngineModuleName);
    const QDir executableDir(QCoreApplication::applicationDirPath());
    const QString beside = executableDir.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(
            executableDir.filePath(QString::fromLatin1(BuildConfig::sipEngineModuleInstalledDir))
            + QLatin1Char('/') + name);
}

void SipEngineModule::preload()
{
    if (_state != State::idle)
        return;
    _state = State::loading;
    // Asked for a file that is not there, QLibrary would try other names built from it.
    if (!QFileInfo(_path).isFile()) {
        QTimer::singleShot(0, this, [this] { _fail(QStringLiteral("no such file")); });
        return;
    }
    // Opening the library runs the dynamic loader over the SIP stack and everything it links:
    // long enough to stall a frame or more, so it happens away from the UI thread. Nothing of
    // the library is used there; the engine is created back on the UI thread.
    auto library = std::make_shared<QLibrary>(_path);
    // Every symbol bound now: a module that does not fit this program fails here, cleanly,
    // rather than at its first call. And never unmapped, also not by Qt's clean-up at exit: the
    // engine may outlive it (the process-wide channel goes last).
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    auto opened = std::make_shared<bool>(false);
    QThread *worker = QThread::create([library, opened] { *opened = library->load(); });
    worker->setObjectName(QStringLiteral("sip-engine-load"));
    connect(worker, &QThread::finished, this,
            [this, library, opened] { _finishLoading(library, *opened); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

QCoro::Task<QVariant> SipEngineModule::invoke(const QString &method, const QVariantMap &arguments)
{
    if (_state == State::loaded)
        return _engine->invoke(method, arguments);
    if (_state == State::failed)
        return _refuse(*_failure);
    auto pending = std::make_shared<Pending>();
    pending->method = method;
    pending->arguments = arguments;
    _pending.push_back(pending);
    preload();
    return _awaitEngine(pending);
}

void SipEngineModule::_finishLoading(const std::shared_ptr<QLibrary> &library, bool opened)
{
    if (!opened) {
        _fail(library->errorString());
        return;
    }
    QString problem;
    SipEngineChannel *engine = _createEngine(*library, problem);
    if (!engine) {
        _fail(problem);
        return;
    }
    _engine.reset(engine);
    releaseEnginesBeforeTheModuleEnds();
    connect(engine, &SipEngineChannel::eventReceived, this, &SipEngineChannel::eventReceived);
    _state = State::loaded;
    _issuePending();
    Q_EMIT loadFinished(true);
}

SipEngineChannel *SipEngineModule::_createEngine(QLibrary &library, QString &problem) const
{
    const auto entry = reinterpret_cast<Entry>(library.resolve(entryName));
    if (!entry) {
        problem = QStringLiteral("no %1 in the module").arg(QLatin1String(entryName));
        return nullptr;
    }
    try {
        SipEngineChannel *engine = entry();
        if (!engine)
            problem = QStringLiteral("the module created no engine");
        return engine;
    } catch (const std::exception &error) {
        problem = QStringLiteral("the module's engine failed to start: ")
                + QString::fromUtf8(error.what());
    }
    return nullptr;
}

void SipEngineModule::_fail(const QString &problem)
{
    _state = State::failed;
    _failure.emplace(QString(EngineErrorCode::moduleUnavailable),
                     QStringLiteral("the SIP engine module cannot be loaded (") + _path
                             + QStringLiteral("): ") + problem);
    DebugLogger::instance().log(QStringLiteral("sip engine: module unavailable: ") + _path,
                                problem);
    _issuePending();
    Q_EMIT loadFinished(false);
}

void SipEngineModule::_issuePending()
{
    // In the order the calls were issued: the engine serves them in the order it gets them.
    while (!_pending.empty()) {
        const std::shared_ptr<Pending> pending = _pending.front();
        _pending.pop_front();
        if (_engine)
            pending->answer.emplace(_engine->invoke(pending->method, pending->arguments));
        else
            pending->failure = _failure;
        pending->issued.complete();
    }
}

QCoro::Task<QVariant> SipEngineModule::_awaitEngine(std::shared_ptr<Pending> pending)
{
    // Nothing of the channel is touched from here on: it may be gone by the time this resumes.
    co_await pending->issued.wait();
    if (pending->failure)
        throw *pending->failure;
    QCoro::Task<QVariant> answer = std::move(*pending->answer);
    const QVariant result = co_await answer;
    co_return result;
}

QCoro::Task<QVariant> SipEngineModule::_refuse(PlatformException failure)
{
    throw failure;
    co_return QVariant();
}

void SipEngineModule::releaseEnginesBeforeTheModuleEnds()
{
    // The SIP stack's own globals were set up when the module loaded, after the process-wide
    // channel: left alone, they would be torn down at exit before it, under an engine still
    // running. An engine's release still turns the stack's loop (a line's core stops
    // synchronously), and what it reads then is judged and logged by code with statics of its
    // own. So engines go when the application object does, while every static of the program
    // is still there; a handler at exit, registered now and so run before the stack's globals
    // go, catches a process that ends without its application object.
    static const bool registered = [] {
        qAddPostRoutine(releaseEngines);
        std::atexit(releaseEngines);
        return true;
    }();
    Q_UNUSED(registered);
}

void SipEngineModule::releaseEngines()
{
    for (SipEngineModule *module : liveModules())
        module->_releaseEngine();
}

void SipEngineModule::_releaseEngine()
{
    if (!_engine)
        return;
    _engine.reset();
    // Whatever asks after this is told the engine is gone, rather than finding nothing there.
    _state = State::failed;
    _failure.emplace(QString(EngineErrorCode::disposed),
                     QStringLiteral("the SIP engine was released as the application ended"));
}
