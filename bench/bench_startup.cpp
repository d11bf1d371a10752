// Start-up to the first painted frame of the shell, and resident memory once idle, for a
// logged-out start (no account stored) and a logged-in one (one SIP account stored, registered
// against a local kamailio at start). Every start is a fresh child process on a fresh data
// folder, as users meet it; the logged-in folder is filled by an earlier process, as an earlier
// run of the app would have. The whole bench runs inside a private session bus with its own key
// store (tests/support/with_keyring.sh), which end with it. Beside them, as a baseline, the same
// figures of a Qt Widgets program that shows one line of Japanese and links nothing else.
// Prints the medians.
//   bench_startup [runs]        (10 of each by default; uses the current QT_QPA_PLATFORM, xcb
//   under a real or Xvfb display)
#include "bench_module_path.h"
#include "process_figures.h"

#include "app/app_shell.h"
#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_account.h"
#include "sip/accounts/sip_registration_status.h"
#include "support/kamailio_server.h"
#include "utils/cache_schema.h"
#include "utils/debug_logger.h"
#include "utils/preferences_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

const char *insideSessionVariable = "TAMSEL_BENCH_PRIVATE_SESSION";
const QString user = QStringLiteral("alice");
const QString password = QStringLiteral("alicepw");

// Stores the account the logged-in start registers, as an earlier run of the app would have.
int storeAccount(int argc, char **argv, quint16 port)
{
    TamselApplication application(argc, argv);
    application.setApplicationName(AppStartup::applicationName());
    if (!PreferencesStore::open().ok)
        return 1;
    const QString domain = KamailioServer::domain();
    const SipAccount account =
            SipAccount::create({.label = QStringLiteral("受付"),
                                .server = domain + QLatin1Char(':') + QString::number(port),
                                .sipUri = QStringLiteral("sip:") + user + QLatin1Char('@') + domain,
                                .sipDomain = domain,
                                .password = password,
                                .displayName = QStringLiteral("Alice"),
                                .transport = QStringLiteral("UDP")});
    QCoro::waitFor(AccountRepository::saveAll({account}));
    QCoro::waitFor(AccountRepository::saveActiveId(account.id()));
    // What an earlier start leaves besides: the cache version, and the note that the key store
    // holds no hub login.
    CacheSchema::stampNewStore();
    QCoro::waitFor(AuthService::init());
    AuthService::rememberNoStoredLogin();
    DebugLogger::instance().waitForPendingWrites();
    return 0;
}

void reportIdleAfterSettling()
{
    QTimer::singleShot(2000, [] {
        std::printf("idle_rss_kb=%ld\n", residentKb());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

int child(int argc, char **argv, bool loggedIn)
{
    TamselApplication application(argc, argv);
    if (AppStartup::launch(application) != 0)
        return 1;
    QObject::connect(AppStartup::root()->shell(), &AppShell::firstFramePainted, [loggedIn] {
        std::printf("first_frame_ms=%.1f\n", msSinceProcessStart());
        std::fflush(stdout);
        if (!loggedIn)
            reportIdleAfterSettling();
    });
    QTimer registration;
    if (loggedIn) {
        QObject::connect(&registration, &QTimer::timeout, [&registration] {
            if (SipRegistrationStatus::state() != RegistrationState::registered)
                return;
            registration.stop();
            std::printf("registered_ms=%.1f\n", msSinceProcessStart());
            std::fflush(stdout);
            reportIdleAfterSettling();
        });
        registration.start(2);
    }
    return application.exec();
}

struct Figures
{
    std::vector<double> frames;
    std::vector<double> registered;
    std::vector<long> rss;

    void add(const Figures &more)
    {
        frames.insert(frames.end(), more.frames.begin(), more.frames.end());
        registered.insert(registered.end(), more.registered.begin(), more.registered.end());
        rss.insert(rss.end(), more.rss.begin(), more.rss.end());
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

bool runChild(const QStringList &arguments, const QTemporaryDir &home, QByteArray *output,
              const QString &program = QCoreApplication::applicationFilePath())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode() == 0;
}

enum class Start { emptyWindow, loggedOut, loggedIn };

Figures measure(int runs, Start start, quint16 port)
{
    const bool loggedIn = start == Start::loggedIn;
    Figures figures;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        if (loggedIn
            && !runChild({QStringLiteral("--store-account"), QString::number(port)}, home,
                         nullptr)) {
            std::fprintf(stderr, "storing the account failed\n");
            continue;
        }
        QByteArray output;
        if (start == Start::emptyWindow)
            runChild({}, home, &output, QStringLiteral(TAMSEL_BENCH_EMPTY_WINDOW));
        else
            runChild({loggedIn ? QStringLiteral("--child-logged-in") : QStringLiteral("--child")},
                     home, &output);
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("first_frame_ms="))
                figures.frames.push_back(line.mid(15).toDouble());
            if (line.startsWith("registered_ms="))
                figures.registered.push_back(line.mid(14).toDouble());
            if (line.startsWith("idle_rss_kb="))
                figures.rss.push_back(line.mid(12).toLong());
        }
    }
    return figures;
}

void print(const char *name, Figures figures)
{
    std::sort(figures.frames.begin(), figures.frames.end());
    std::sort(figures.rss.begin(), figures.rss.end());
    std::printf("%s: runs=%zu first_frame_median_ms=%.1f min_ms=%.1f max_ms=%.1f "
                "idle_rss_median_mb=%.1f",
                name, figures.frames.size(), median(figures.frames),
                figures.frames.empty() ? -1.0 : figures.frames.front(),
                figures.frames.empty() ? -1.0 : figures.frames.back(),
                figures.rss.empty() ? -1.0 : figures.rss[figures.rss.size() / 2] / 1024.0);
    if (!figures.registered.empty())
        std::printf(" registered_median_ms=%.1f", median(figures.registered));
    std::printf("\n");
}

// Runs this bench again inside a private session bus with its own key store, so that nothing
// it starts reaches the user's session and nothing outlives it.
int runInsidePrivateSession(int argc, char **argv)
{
    QStringList arguments{QStringLiteral(TAMSEL_WITH_KEYRING), QString::fromLocal8Bit(argv[0])};
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    qputenv(insideSessionVariable, "1");
    QProcess session;
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(QStringLiteral("bash"), arguments);
    if (!session.waitForFinished(-1) || session.exitStatus() != QProcess::NormalExit)
        return 1;
    return session.exitCode();
}

} // namespace

int main(int argc, char **argv)
{
    useBuildSipEngineModule();
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--child")
        return child(argc, argv, false);
    if (mode == "--child-logged-in")
        return child(argc, argv, true);
    if (mode == "--store-account" && argc > 2)
        return storeAccount(argc, argv, quint16(atoi(argv[2])));
    if (!qEnvironmentVariableIsSet(insideSessionVariable)) {
        QCoreApplication application(argc, argv);
        return runInsidePrivateSession(argc, argv);
    }

    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    KamailioServer server(QList<KamailioServer::User>{{user, password}});
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.problem()));
        return 1;
    }
    // Interleaved, so that a change in the machine's load touches all three alike.
    Figures emptyWindow;
    Figures loggedOut;
    Figures loggedIn;
    for (int i = 0; i < runs; ++i) {
        emptyWindow.add(measure(1, Start::emptyWindow, server.sipPort()));
        loggedOut.add(measure(1, Start::loggedOut, server.sipPort()));
        loggedIn.add(measure(1, Start::loggedIn, server.sipPort()));
    }
    if (loggedOut.frames.empty() && loggedIn.frames.empty()) {
        std::fprintf(stderr, "no run painted a frame\n");
        return 1;
    }
    print("empty Qt Widgets window", emptyWindow);
    print("logged out", loggedOut);
    print("logged in", loggedIn);
    return 0;
}
