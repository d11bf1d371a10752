#include "app/app_quit.h"

#include "app/promised_logout.h"

#include "auth/auth_service.h"

#include "sip/engine/sip_engine_channel.h"
#include "sip/engine/sip_engine_module.h"
#include "sip/sip_client.h"
#include "utils/app_window.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/quit_holds.h"
#include "utils/unawaited.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler writes the signal's number to the first socket; the event loop reads it
// from the second. Writing a byte is all a handler may safely do.
int signalSockets[2] = {-1, -1};

void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = saved;
}

QString signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

bool &quitting()
{
    static bool value = false;
    return value;
}

void log(const QString &message)
{
    DebugLogger::instance().log(message);
}

// Unregisters and shuts the engine down, unless it was never loaded: loading it only to stop it
// would hold the exit for nothing.
QCoro::Task<> stopEngine()
{
    SipEngineChannel *channel = SipEngineChannel::instance();
    if (!channel)
        co_return;
    if (const auto *module = qobject_cast<SipEngineModule *>(channel);
        module && !module->isLoaded())
        co_return;
    const SipClient client;
    try {
        co_await client.unregister();
    } catch (...) {
        // Not initialised, or already disposed: nothing is registered.
    }
    co_await client.dispose();
}

// Lets the work that holds the quit finish, within holdBound; what is still running then is
// named in the log and cut by the quit.
QCoro::Task<> settleHolds()
{
    // A logout's token or a login's token the key store has not taken yet: one more try, which
    // holds the quit like a save.
    if (AuthService::tokenRemovalPending().value() || AuthService::tokenWritePending().value())
        runUnawaited(AuthService::retryPending());
    const QStringList pending = QuitHolds::pending();
    if (pending.isEmpty())
        co_return;
    log(QStringLiteral("quit: 実行中の処理を待つ: ") + pending.join(QStringLiteral(", ")));
    const bool settled = co_await QuitHolds::settled(AppQuit::holdBound);
    if (!settled)
        log(QStringLiteral("quit: %1 ms 以内に終わらなかった処理: ").arg(AppQuit::holdBound.count())
            + QuitHolds::pending().join(QStringLiteral(", ")));
}

QCoro::Task<> stopEngineAndKeepLogout()
{
    // The call the engine ends as it stops leaves its promised logout to the end of this.
    PromisedLogout::holdForQuit();
    co_await stopEngine();
    log(QStringLiteral("quit: SIP エンジン停止 — 終了する"));
    co_await PromisedLogout::keepAtQuit();
}

void readSignals()
{
    char byte = 0;
    while (::read(signalSockets[1], &byte, 1) == 1)
        AppQuit::quit(signalName(byte));
}

void installSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        log(QStringLiteral("quit: no socket pair for the signals (%1); SIGTERM, SIGINT and SIGHUP "
                           "end the app without unregistering")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    auto *notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, &readSignals);
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

} // namespace

void AppQuit::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The last window's closing quits through quit(), after the engine.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [] {
        if (!quitting())
            quit(QStringLiteral("window closed"));
    });
    installSignals();
}

void AppQuit::quit(const QString &why)
{
    if (quitting()) {
        // The work in flight is not cut by a second signal: the quit under way ends within its
        // bounds.
        log(QStringLiteral("quit: ") + why
            + QStringLiteral(" again — 終了処理中のため、その上限（%1 ms）まで待つ")
                      .arg((holdBound + engineBound).count()));
        return;
    }
    quitting() = true;
    log(QStringLiteral("quit: ") + why + QStringLiteral(" — SIP の登録を解除してから終了する"));
    if (QWidget *window = AppWindow::window(); window && window->isVisible())
        window->hide();
    runUnawaited([]() -> QCoro::Task<> {
        co_await windDown();
        QCoreApplication::quit();
    }());
}

QCoro::Task<> AppQuit::windDown()
{
    co_await settleHolds(); // bounded by holdBound
    const Completion stopped;
    runUnawaited([](Completion done) -> QCoro::Task<> {
        co_await stopEngineAndKeepLogout();
        done.complete(true);
    }(stopped));
    const QVariant result = co_await stopped.wait(engineBound);
    if (!result.toBool())
        log(QStringLiteral("quit: SIP エンジンが %1 ms 以内に停止しなかったため、そのまま終了する")
                    .arg(engineBound.count()));
}
