#include "app/app_startup.h"

#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "sip/engine/install_default_sip_engine.h"
#include "theme/app_theme.h"
#include "utils/app_window.h"
#include "utils/cache_schema.h"
#include "utils/debug_logger.h"
#include "utils/preferences_store.h"
#include "utils/unawaited.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "variant/brand.h"

#include <build_config.h>

#include <QMessageBox>
#include <QPointer>
#include <QSysInfo>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

namespace {

QPointer<MyApp> &shownRoot()
{
    static QPointer<MyApp> root;
    return root;
}

bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int refuseUnopenablePreferences(const QString &error)
{
    const QString message = QStringLiteral("設定ファイルを開けませんでした: ") + error;
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    DebugLogger::instance().init();
    DebugLogger::instance().log(QStringLiteral("startup: preferences store cannot be opened"),
                                error);
    DebugLogger::instance().waitForPendingWrites();
    if (hasDisplay())
        QMessageBox::critical(nullptr, AppVariant::displayName(), message);
    return 2;
}

} // namespace

QString AppStartup::applicationName()
{
    // Each flavour and brand keeps its own data folder, as separate installs would.
    const QString brand = Brand::current() == Brand::skervane ? QStringLiteral("skervane")
                                                              : QStringLiteral("tamsel");
    return brand + QLatin1Char('-') + AppVariant::currentName();
}

QString AppStartup::startLine()
{
    const QString version = QString::fromLatin1(BuildConfig::version);
    if (version.isEmpty())
        return QStringLiteral("=== app start (version unavailable: no version in this build) ===");
    // The hub's operators key on the platform word "macos", whatever the desktop.
    return QStringLiteral("=== app start: %1 [flavor=%2] %3+%4 on macos %5 pid=%6 ===")
            .arg(AppVariant::displayName(), AppVariant::currentName(), version,
                 QString::fromLatin1(BuildConfig::buildNumber), QSysInfo::prettyProductName(),
                 QString::number(qint64(::getpid())));
}

void AppStartup::logStartup()
{
    DebugLogger::instance().log(startLine());
}

MyApp *AppStartup::root()
{
    return shownRoot();
}

int AppStartup::launch(TamselApplication &application)
{
    application.setApplicationName(applicationName());
    installDefaultSipEngine();
    return prepare(application);
}

int AppStartup::prepare(TamselApplication &application)
{
    try {
        const PreferencesStore::OpenResult preferences = PreferencesStore::open();
        if (!preferences.ok)
            return refuseUnopenablePreferences(preferences.error);

        AppWindow::initialize();
        AppWindow::setTitle(AppVariant::displayName());
        if (WindowSettings::loadAlwaysOnTop())
            AppWindow::setAlwaysOnTop(true);

        DebugLogger::instance().init();
        if (!preferences.movedAsidePath.isEmpty())
            DebugLogger::instance().log(
                    QStringLiteral("preferences: 読み込めない設定ファイルを退避しました: ")
                    + preferences.movedAsidePath);

        CacheSchema::migrate();
        // The shell's first frame must already see the restored login.
        QCoro::waitFor(AuthService::init());

        WindowSettings::initTwoPane();
        if (WindowSettings::twoPaneEnabled().value())
            AppWindow::setWindowSize(WindowSettings::twoPaneSize);

        logStartup();

        applyAppTheme(application);
        QWidget *window = AppWindow::window();
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *root = new MyApp(window);
        layout->addWidget(root);
        shownRoot() = root;
        window->show();
    } catch (...) {
        logUncaughtZoneError(std::current_exception());
    }
    return 0;
}
