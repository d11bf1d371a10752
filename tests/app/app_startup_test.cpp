#include "support/memory_secure_store.h"
#include "support/test_registry.h"

#include "app/app_shell.h"
#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "sip/engine/sip_engine_module.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/first_frame.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "variant/brand.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Runs the start-up sequence in this process against a data folder of its own per case.
class AppStartupTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _home;
    MemorySecureStore *_secrets = nullptr;

    QString dataFolder() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }

    void writePreferences(const QByteArray &content)
    {
        QDir().mkpath(dataFolder());
        QFile file(dataFolder() + "/preferences.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QString logText() const
    {
        DebugLogger::instance().waitForPendingWrites();
        QFile file(dataFolder() + "/logs/tamsel_sip.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    int start() { return AppStartup::prepare(*static_cast<TamselApplication *>(qApp)); }

private Q_SLOTS:
    void init()
    {
        // The shell asks the key store about kiosk mode; keep that away from the desktop's.
        auto secrets = std::make_unique<MemorySecureStore>();
        _secrets = secrets.get();
        SecureStore::setInstance(std::move(secrets));
        _home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", _home->path().toUtf8());
        AppVariant::setCurrent(AppVariant::sip);
        Brand::setCurrent(Brand::tamsel);
    }

    void cleanup()
    {
        AppWindow::reset();
        DebugLogger::instance().waitForPendingWrites();
    }

    void firstStartWritesTheStartLineAndStampsTheCacheVersion()
    {
        QCOMPARE(start(), 0);
        QCOMPARE(AppWindow::window()->windowTitle(), QStringLiteral("Tamsel SIP"));
        QVERIFY(AppWindow::window()->isVisible());
        QVERIFY(AppStartup::root() != nullptr);

        const QString log = logText();
        static const QRegularExpression startLine(
                QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})? "
                               "\\[TamselSIP\\] "
                               "=== app start: Tamsel SIP \\[flavor=sip\\] \\S+\\+\\S+ on macos .+ "
                               "pid=\\d+ ===$"),
                QRegularExpression::MultilineOption);
        QVERIFY2(startLine.match(log).hasMatch(), qPrintable(log));
        // A first start has no caches to drop: it migrates nothing, and its store is stamped with
        // the current version (and the absence of a login) once the first frame is drawn.
        QCOMPARE(log.count("cache-schema:"), 0);
        QTRY_COMPARE(PreferencesStore::getInt("cache_schema_version"), std::optional<qint64>(3));
        QCOMPARE(PreferencesStore::getBool("hub_login_stored"), std::optional<bool>(false));

        AppWindow::reset();
        QCOMPARE(start(), 0);
        QCOMPARE(logText().count("cache-schema:"), 0);
        QCOMPARE(logText().count("=== app start"), 2);
    }

    void anOlderStoreMigratesBeforeTheStartLine()
    {
        writePreferences(R"({"directory_etag_v1": "old"})");
        QCOMPARE(start(), 0);
        const QString log = logText();
        QCOMPARE(log.count("cache-schema: v1 → v3"), 1);
        QVERIFY(log.indexOf("cache-schema:") < log.indexOf("=== app start"));
        QVERIFY(!PreferencesStore::contains("directory_etag_v1"));
    }

    // The engine's module holds tens of megabytes: a start with no SIP account leaves it
    // unloaded, one with an account loads it once the first frame is drawn.
    void theEngineModuleLoadsOnlyWhenAnAccountIsStored_data()
    {
        QTest::addColumn<bool>("accountStored");
        QTest::newRow("no account") << false;
        QTest::newRow("an account") << true;
    }

    void theEngineModuleLoadsOnlyWhenAnAccountIsStored()
    {
        QFETCH(bool, accountStored);
        auto module = std::make_unique<SipEngineModule>(
                _home->filePath(QStringLiteral("missing/libtamsel_sip_engine.so")));
        QSignalSpy loads(module.get(), &SipEngineModule::loadFinished);
        SipEngineChannel::setInstance(std::move(module));
        if (accountStored)
            writePreferences(QJsonDocument(QJsonObject{{"sip_accounts_v2",
                                                        R"([{"id": "a1", "label": "受付"}])"}})
                                     .toJson());

        QCOMPARE(start(), 0);
        QTRY_VERIFY(PreferencesStore::contains("cache_schema_version") || accountStored);
        if (accountStored) {
            QTRY_COMPARE(loads.count(), 1);
        } else {
            QTest::qWait(300);
            QCOMPARE(loads.count(), 0);
        }
        AppWindow::reset();
        SipEngineChannel::setInstance(nullptr);
    }

    void titleFollowsFlavourAndBrand_data()
    {
        QTest::addColumn<int>("flavour");
        QTest::addColumn<int>("brand");
        QTest::addColumn<QString>("title");
        QTest::newRow("phone") << int(AppVariant::sip) << int(Brand::tamsel) << "Tamsel SIP";
        QTest::newRow("chat") << int(AppVariant::chat) << int(Brand::tamsel) << "Tamsel Chat";
        QTest::newRow("second brand")
                << int(AppVariant::chat) << int(Brand::skervane) << "Skervane";
    }

    void titleFollowsFlavourAndBrand()
    {
        QFETCH(int, flavour);
        QFETCH(int, brand);
        QFETCH(QString, title);
        AppVariant::setCurrent(AppVariant::Value(flavour));
        Brand::setCurrent(Brand::Value(brand));
        QCOMPARE(start(), 0);
        QCOMPARE(AppWindow::window()->windowTitle(), title);
        QVERIFY(logText().contains("=== app start: " + title
                                   + " [flavor=" + AppVariant::currentName() + "]"));
    }

    void storedWindowSettingsApplyAtStart()
    {
        writePreferences(R"({"desktop_two_pane": true, "always_on_top": true})");
        QCOMPARE(start(), 0);
        QWidget *window = AppWindow::window();
        QCOMPARE(window->size(), QSize(1040, 720));
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(window->geometry().center().y() - screen.center().y()) <= 1);
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(WindowSettings::twoPaneEnabled().value());
    }

    void twoPaneOffLeavesTheHostSize()
    {
        QCOMPARE(start(), 0);
        // The one-pane size, as far as the screen has room for it.
        QCOMPARE(AppWindow::window()->size(),
                 WindowSettings::onePaneSizeFor(AppWindow::availableGeometry()));
        QVERIFY(!AppWindow::window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    void corruptPreferencesAreMovedAsideAndLogged()
    {
        writePreferences("{\"always_on_top\": tru");
        QCOMPARE(start(), 0);
        const QStringList aside = QDir(dataFolder()).entryList({"preferences.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY(logText().contains("preferences: 読み込めない設定ファイルを退避しました: "));
        QVERIFY(AppWindow::window()->isVisible());
    }

    // What a full disk left an earlier version with: an empty file is moved aside like any
    // unreadable one, and the preferences and the log are the owner's alone.
    void anEmptyPreferencesFileIsMovedAsideAtStart()
    {
        writePreferences("");
        QCOMPARE(start(), 0);
        const QStringList aside = QDir(dataFolder()).entryList({"preferences.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY(logText().contains("preferences: 読み込めない設定ファイルを退避しました: "));
        QTRY_VERIFY(QFile::exists(dataFolder() + "/preferences.json"));
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QCOMPARE(QFile::permissions(dataFolder() + "/preferences.json") & 0xf0ff, ownerOnly);
        QCOMPARE(QFile::permissions(dataFolder() + "/logs/tamsel_sip.log") & 0xf0ff, ownerOnly);
    }

    void theStoredLoginIsRestoredBeforeTheShellShows()
    {
        _secrets->setValue("hub_auth_token", "stored-token");
        writePreferences(R"({"auth_user_id": 5, "auth_user_name": "山田"})");
        QCOMPARE(start(), 0);
        QVERIFY(AuthService::isAuthenticated());
        QCOMPARE(AppStartup::root()->shell()->content(), AppShell::Content::tabs);
        AuthService::resetForTest();
    }

    // A key store that never answers: the window and its first frame come at once, without a
    // login or a logged-out screen until the key store has answered; then the stored login
    // shows as if it had been there from the start.
    void theFirstFrameDoesNotWaitForTheKeyStore()
    {
        _secrets->setValue("hub_auth_token", "stored-token");
        writePreferences(R"({"hub_login_stored": true, "auth_user_id": 5})");
        _secrets->setMode(MemorySecureStore::Mode::hang);
        QCOMPARE(start(), 0);
        QVERIFY(AppWindow::window()->isVisible());
        QCOMPARE(_secrets->hangingCount(), 1);
        QVERIFY(AuthService::restoringLogin().value());
        AppShell *shell = AppStartup::root()->shell();
        QCOMPARE(shell->content(), AppShell::Content::none);
        QVERIFY(QTest::qWaitForWindowExposed(AppWindow::window()));
        QTRY_VERIFY(!FirstFrame::isPending()); // drawn while the key store is silent

        _secrets->setMode(MemorySecureStore::Mode::normal);
        QTRY_VERIFY(!AuthService::restoringLogin().value());
        QVERIFY(AuthService::isAuthenticated());
        QCOMPARE(shell->content(), AppShell::Content::tabs);
        AuthService::resetForTest();
    }

    void unopenablePreferencesEndTheStartWithAnError()
    {
        // A plain file where the data folder should be: nothing can be created below it.
        QFile blocker(dataFolder());
        QDir().mkpath(QFileInfo(dataFolder()).absolutePath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(start(), 2);
        QVERIFY(AppWindow::window() == nullptr);

        // What the person is told: in Japanese, naming the folder, without the reason's English.
        const PreferencesStore::OpenResult preferences = PreferencesStore::open();
        QVERIFY(preferences.problem == PreferencesStore::Problem::folderNotWritable);
        const QString text = AppStartup::preferencesProblemText(preferences);
        const QString folder = QDir::toNativeSeparators(dataFolder());
        QCOMPARE(text,
                 QStringLiteral("設定フォルダに書き込めないため、起動できません。\n") + folder
                         + QStringLiteral("\n権限と空き容量を確認してから、"
                                          "もう一度起動してください。"));
        QVERIFY(!text.contains(preferences.error));
    }

    // Qt's own texts (standard buttons, the file dialog) are Japanese once the start is done.
    void qtsOwnTextsAreJapanese()
    {
        writePreferences("{}");
        QCOMPARE(start(), 0);
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
    }
};

TAMSEL_TEST(AppStartupTest)
#include "app_startup_test.moc"
