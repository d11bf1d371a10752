#include "app/app_startup.h"

#include "app/app_quit.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/engine/install_default_sip_engine.h"
#include "sip/ringtone_player.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "utils/app_window.h"
#include "utils/cache_schema.h"
#include "utils/debug_logger.h"
#include "utils/first_frame.h"
#include "utils/preferences_store.h"
#include "utils/unawaited.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "variant/brand.h"

#include <build_config.h>

#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QSysInfo>
#include <QTranslator>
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

int refuseUnopenablePreferences(const PreferencesStore::OpenResult &preferences)
{
    const QString message = AppStartup::preferencesProblemText(preferences);
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    DebugLogger::instance().init();
    DebugLogger::instance().log(QStringLiteral("startup: preferences store cannot be opened"),
                                preferences.error);
    DebugLogger::instance().waitForPendingWrites();
    if (hasDisplay())
        QMessageBox::critical(nullptr, AppVariant::displayName(), message);
    return 2;
}

// Lays out a line in the body face, plain and bold, so that the font files are opened and the
// fallback faces for Japanese found while the start waits for the key store anyway.
void warmUpFonts()
{
    const QString sample = QStringLiteral("未接続 0123 ABC");
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    for (const QFont &font : {QGuiApplication::font(), bold})
        QFontMetrics(font).horizontalAdvance(sample);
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

QString AppStartup::preferencesProblemText(const PreferencesStore::OpenResult &preferences)
{
    using Problem = PreferencesStore::Problem;
    const QString tryAgain =
            QStringLiteral("権限と空き容量を確認してから、もう一度起動してください。");
    switch (preferences.problem) {
    case Problem::noDataFolder:
        return QStringLiteral("設定を保存するフォルダが見つからないため、起動できません。");
    case Problem::folderNotWritable:
        return QStringLiteral("設定フォルダに書き込めないため、起動できません。\n")
                + preferences.location + QStringLiteral("\n") + tryAgain;
    case Problem::fileNotReadable:
        return QStringLiteral("設定ファイルを読み込めないため、起動できません。\n")
                + preferences.location + QStringLiteral("\n") + tryAgain;
    case Problem::fileNotMovable:
        return QStringLiteral("読み込めない設定ファイルを退避できないため、起動できません。\n")
                + preferences.location + QStringLiteral("\n") + tryAgain;
    case Problem::none:
        break;
    }
    return QStringLiteral("設定を開けないため、起動できません。");
}

bool AppStartup::installQtTranslations()
{
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    auto *translator = new QTranslator(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        delete translator;
        DebugLogger::instance().log(
                QStringLiteral("startup: Qt の日本語訳 (qtbase_ja) が見つかりません: ") + folder);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void AppStartup::presentAsDesktopApp()
{
    // The desktop finds the menu entry and the icon installed under this name.
    QGuiApplication::setDesktopFileName(applicationName());
}

void AppStartup::finishAfterFirstFrame()
{
    // Notes written now rather than before the frame: each write waits for the disk.
    AuthService::rememberNoStoredLogin();
    try {
        CacheSchema::stampNewStore();
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(QStringLiteral("startup: 設定を保存できません"),
                                    QString::fromUtf8(error.what()));
    }
    // Reading the icon brings in the image readers: the window gets it once it is drawn.
    qApp->setWindowIcon(AppIcons::windowIcon(AppVariant::appIconAsset()));
    // The SIP engine is no part of the first frame either. With an account stored its module
    // loads now, unless a call needed it sooner; without one it waits for the first engine call,
    // so that a start with nothing to register keeps the memory the engine would take.
    if (AccountRepository::hasStoredAccounts())
        preloadDefaultSipEngine();
}

MyApp *AppStartup::root()
{
    return shownRoot();
}

int AppStartup::launch(TamselApplication &application)
{
    application.setApplicationName(applicationName());
    installDefaultSipEngine();
    const int status = prepare(application);
    if (status == 0)
        AppQuit::install();
    return status;
}

int AppStartup::prepare(TamselApplication &application)
{
    try {
        const PreferencesStore::OpenResult preferences = PreferencesStore::open();
        if (!preferences.ok)
            return refuseUnopenablePreferences(preferences);

        AppWindow::initialize();
        AppWindow::setTitle(AppVariant::displayName());
        if (WindowSettings::loadAlwaysOnTop())
            AppWindow::setAlwaysOnTop(true);

        DebugLogger::instance().init();
        if (!preferences.movedAsidePath.isEmpty())
            DebugLogger::instance().log(
                    QStringLiteral("preferences: 読み込めない設定ファイルを退避しました: ")
                    + preferences.movedAsidePath);

        // The stored login is read from the key store, a round trip to another process: it is
        // asked for first, and what needs no login is set up while the answer is on its way.
        QCoro::Task<> restoringLogin = AuthService::init(!preferences.movedAsidePath.isEmpty());
        CacheSchema::migrate();
        WindowSettings::initTwoPane();
        if (WindowSettings::twoPaneEnabled().value())
            AppWindow::setWindowSize(WindowSettings::twoPaneSize);
        // Standard buttons and the file dialog speak Japanese like the rest.
        installQtTranslations();
        presentAsDesktopApp();
        applyAppPalette(application);
        warmUpFonts();
        // The first frame does not wait for the key store, which may never answer: while the
        // login is being restored the shell shows none of its content (AuthService tells it).
        runUnawaited(std::move(restoringLogin));
        QCoro::waitFor(RingtonePlayer::configureGlobalAudioContext());
        logStartup();

        FirstFrame::expect();
        QWidget *window = AppWindow::window();
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *root = new MyApp(window);
        layout->addWidget(root);
        shownRoot() = root;
        applyAppStyleSheet(application);
        FirstFrame::whenDrawn(root, &AppStartup::finishAfterFirstFrame);
        window->show();
    } catch (...) {
        logUncaughtZoneError(std::current_exception());
    }
    return 0;
}
