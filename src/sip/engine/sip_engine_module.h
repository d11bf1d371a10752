#pragma once

#include "sip/engine/platform_exception.h"
#include "sip/engine/sip_engine_channel.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>

class QLibrary;

// The engine channel in front of the SIP engine module, the liblinphone engine built as a shared
// library of its own. The app's start does not wait for it: the module is loaded at the first
// call, or sooner through `preload` (the app's start preloads it once its first frame is drawn
// when an account is stored), and calls made meanwhile wait for it, then reach the engine in the
// order they were issued. The library is opened on a worker thread, so that the window keeps
// drawing while the dynamic loader brings in the SIP stack; the engine itself is created and called
// on the UI thread only. A module that cannot be loaded answers every call with a PlatformException
// (EngineErrorCode::moduleUnavailable), logged once.
class SipEngineModule : public SipEngineChannel
{
    Q_OBJECT

public:
    // Names the module file in place of the one found beside the executable.
    static constexpr const char *pathVariable = "TAMSEL_SIP_ENGINE_MODULE";
    // The module's one export: creates its engine, which the caller then owns.
    static constexpr const char *entryName = "tamselCreateSipEngine";
    using Entry = SipEngineChannel *(*)();

    explicit SipEngineModule(QString path = defaultPath(), QObject *parent = nullptr);
    ~SipEngineModule() override;

    // The module file: the one the environment names, else the one beside the executable (the
    // build tree), else the one in the install layout.
    static QString defaultPath();

    const QString &path() const { return _path; }

    // Starts loading the module unless that has begun.
    void preload();
    // The module is loaded and its engine created.
    bool isLoaded() const { return _state == State::loaded; }

    QCoro::Task<QVariant> invoke(const QString &method, const QVariantMap &arguments) override;

Q_SIGNALS:
    // Loading ended, with the engine ready or with the failure that every call answers.
    void loadFinished(bool loaded);

private:
    enum class State { idle, loading, loaded, failed };
    struct Pending;

    void _finishLoading(const std::shared_ptr<QLibrary> &library, bool opened);
    SipEngineChannel *_createEngine(QLibrary &library, QString &problem) const;
    void _fail(const QString &problem);
    void _issuePending();
    static void releaseEnginesBeforeTheModuleEnds();
    static void releaseEngines();
    void _releaseEngine();
    static QCoro::Task<QVariant> _awaitEngine(std::shared_ptr<Pending> pending);
    static QCoro::Task<QVariant> _refuse(PlatformException failure);

    QString _path;
    State _state = State::idle;
    std::unique_ptr<SipEngineChannel> _engine;
    std::optional<PlatformException> _failure;
    std::deque<std::shared_ptr<Pending>> _pending;
};
