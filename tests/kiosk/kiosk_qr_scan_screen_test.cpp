/*
 * Drives the kiosk QR scan page against the local hub fixture and a scripted SIP engine. A scanned
 * code must fetch credentials, and the accounts may change only after a REGISTERED event. Every
 * failure must leave the two seeded accounts, active id a2 and the secrets as they were.
 * ScanFixture seeds the accounts, bounds registration, pushes the page and counts the page's done
 * callback. The test cases feed pictures through the page's file dialog or its detect slot, script
 * the hub's answer and the engine's events, then read back the status label, the repository and
 * the secrets.
 */
#include "support/page_fixture.h"
#include "support/picture_files.h"
#include "support/qr_image.h"
#include "support/scripted_sip_engine.h"
#include "support/settle.h"
#include "support/short_change_wait.h"
#include "support/test_registry.h"

#include "kiosk/kiosk_controller.h"
#include "kiosk/kiosk_qr_scan_screen.h"
#include "sip/accounts/account_repository.h"
#include "utils/preferences_store.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Registering the type lets FakeHub::Response serve as a QTest data column in
// failuresLeaveTheAccounts_data.
Q_DECLARE_METATYPE(FakeHub::Response)

namespace {

using Response = FakeHub::Response;

const QString token = QStringLiteral("AbCdEfGh_1234-xyz");
// This is the only path queued on the hub, so a request elsewhere gets no scripted answer.
const QString credentialsPath = QStringLiteral("/provisioning/") + token + "/kiosk-credentials";

// One hub answer serves both the success case and the registrar refusal rows. The engine is
// scripted, so the host given here is never contacted.
QJsonObject credentials()
{
    return QJsonObject{{"host", "pbx.example.jp"}, {"port", "5060"},     {"username", "kiosk01"},
                       {"password", "pw-kiosk"},   {"transport", "udp"}, {"label", "受付"},
                       {"kiosk_pin", "2468"}};
}

// The SIP URI is built from the id, so each seeded account differs only in id, label and password.
SipAccount storedAccount(const QString &id, const QString &label, const QString &password)
{
    SipAccount::Fields fields;
    fields.id = id;
    fields.label = label;
    fields.server = QStringLiteral("pbx.example.jp");
    fields.sipUri = QStringLiteral("sip:") + id + QStringLiteral("@pbx.example.jp");
    fields.password = password;
    return SipAccount(fields);
}

// Adds the label to the id and password, giving for example "a1/会社/pw-1", so a changed label also
// shows as a difference.
QStringList summaries(const QList<SipAccount> &accounts)
{
    QStringList list;
    for (const SipAccount &account : accounts)
        list << account.id() + "/" + account.label() + "/" + account.password();
    return list;
}

// The scan page over two stored accounts (with passwords), the engine scripted.
struct ScanFixture : PageFixture
{
    // Each fixture gets a freshly installed scripted engine, so register counts start at zero.
    // Seeding a2 as active, not the first account, lets failure tests see that the active id was
    // not moved to a1 or to the kiosk account.
    ScanFixture() : engine(ScriptedSipEngine::installFresh())
    {
        QList<SipAccount> accounts;
        accounts << storedAccount("a1", "会社", "pw-1") << storedAccount("a2", "自宅", "pw-2");
        runTask(AccountRepository::saveAll(accounts));
        runTask(AccountRepository::saveActiveId(QStringLiteral("a2")));
        // Bounds how long the controller waits for a registration answer, so a test in which the
        // engine never answers still ends within the test's waits.
        controller.setRegistrationBoundForTest(std::chrono::milliseconds(3000));
        // The page calls back once on a finished install. The tests read `done` as 1 for success
        // and 0 for every failure.
        screen = new KioskQrScanScreen(&controller, [this] { ++done; });
        result = push(screen);
    }

    // Every call writes the same file name under TAMSEL_TEST_HOME, or under the temp directory
    // when that is unset. It returns an empty string when saving fails, which makes the following
    // openImage or its check fail.
    QString imageFile(const QString &text) const
    {
        const QString path = qEnvironmentVariable("TAMSEL_TEST_HOME", QDir::tempPath())
                + QStringLiteral("/kiosk-qr.png");
        return qrImage(text).save(path) ? path : QString();
    }

    // Opens the picture through the page's file dialog, as a person picks it.
    [[nodiscard]] bool openImage(const QString &path)
    {
        QTest::mouseClick(screen->findChild<QPushButton *>("KioskOpenImage"), Qt::LeftButton);
        QFileDialog *dialog = nullptr;
        // Waits for the dialog anywhere under the host window. Returns false if none appears
        // within qWaitFor's default time.
        if (!QTest::qWaitFor([&] { return (dialog = host->findChild<QFileDialog *>()); }))
            return false;
        dialog->selectFile(path);
        // The accept is queued rather than called, so it runs from the event loop after openImage
        // has returned.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return true;
    }

    QString status() const
    {
        auto *label = screen->findChild<QLabel *>("KioskScanStatus");
        // A missing or hidden label reads as empty, so a stale message left in a hidden label
        // never matches.
        return label && label->isVisible() ? label->text() : QString();
    }

    QStringList stored() const { return summaries(runTask(AccountRepository::loadAll())); }

    ScriptedSipEngine &engine;
    KioskController controller;
    QPointer<KioskQrScanScreen> screen;
    std::shared_ptr<PageResult> result;
    int done = 0;
};

// The summaries of the two seeded accounts, which every failing test case expects to read back
// unchanged.
const QStringList earlierAccounts{"a1/会社/pw-1", "a2/自宅/pw-2"};

} // namespace

// Scanning a provisioning code and installing the kiosk account, against the local hub and the
// scripted engine.
class KioskQrScanScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A picture of the code gives the provisioning request with the device's identifier; once
    // the registrar has accepted the account, kiosk mode is on and the account is the only one.
    void aScannedPictureInstallsTheKioskAccount()
    {
        // The scanned text is a full URL with a query, and only the token in its path reaches the
        // hub. The device identifier is sent in the request and is the same value kept in the
        // secrets under kiosk_device_uid.
        ScanFixture f;
        QVERIFY(!f.screenshot("kiosk_qr_scan").isEmpty());
        f.hub.enqueue("POST", credentialsPath, Response::json(200, credentials()));
        const QString path = f.imageFile("https://hub.example.jp/provisioning/" + token + "?v=1");
        QVERIFY(!path.isEmpty());
        QVERIFY(f.openImage(path));
        const auto request = Settle::nextRequest(f.hub, "POST", credentialsPath);
        QVERIFY(request);
        QVERIFY(!request->json().value("device_uid").toString().isEmpty());
        QCOMPARE(request->json().value("device_uid").toString(),
                 f.secrets->values().value("kiosk_device_uid"));
        // QTRY because registering starts only after the hub's answer arrives. Exactly one
        // register call is made.
        QTRY_COMPARE(f.engine.count("register"), 1);
        QCOMPARE(f.status(), QStringLiteral("登録しています…"));
        QVERIFY(!f.screenshot("kiosk_qr_scan_busy").isEmpty());
        // Not before the registrar answered.
        QCOMPARE(f.stored(), earlierAccounts);
        QVERIFY(!f.secrets->contains("kiosk_active"));

        // The success event is emitted only now, so everything before this line shows the state
        // while registration is still pending.
        f.engine.emitEvent(
                {{"type", "registrationState"}, {"state", "REGISTERED"}, {"reason", ""}});
        QTRY_COMPARE(f.done, 1);
        QCOMPARE(f.stored(), QStringList{"kiosk-device-account/受付/pw-kiosk"});
        QCOMPARE(AccountRepository::loadActiveId().value_or(""),
                 QStringLiteral("kiosk-device-account"));
        const auto secrets = f.secrets->values();
        QCOMPARE(secrets.value("kiosk_active"), QStringLiteral("1"));
        QCOMPARE(secrets.value("kiosk_pin"), QStringLiteral("2468"));
        QCOMPARE(secrets.value("kiosk_label"), QStringLiteral("受付"));
        QCOMPARE(secrets.value(AccountRepository::passwordKeyFor("kiosk-device-account")),
                 QStringLiteral("pw-kiosk"));
        // The earlier accounts' passwords are removed from the secrets, not just the accounts
        // themselves.
        QVERIFY(!secrets.contains(AccountRepository::passwordKeyFor("a1")));
        // The engine was re-initialised with a kiosk user agent. The last initialize call is the
        // one that counts.
        const QVariantMap init = f.engine.invocationsOf("initialize").last().arguments;
        QVERIFY(init.value("userAgent").toString().startsWith("TamselSIP-Kiosk/"));
        // After a successful install the page stays busy and does not return to scanning.
        QVERIFY(f.screen->isBusy());
    }

    void failuresLeaveTheAccounts_data()
    {
        QTest::addColumn<QString>("scanned");
        QTest::addColumn<Response>("answer");
        // A non-empty refusal makes the test emit a FAILED registration event with that reason and
        // code. The "no token" row's hub answer is never requested.
        QTest::addColumn<QString>("refusal"); // the registrar's reason phrase, empty for none
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("status");
        const QString network =
                QStringLiteral("登録に失敗しました。ネットワークをご確認ください。");
        const QString credentialsRefused =
                QStringLiteral("登録に失敗しました。QR の SIP アカウントがサーバーに拒否されました"
                               "（認証エラー）。管理者にお問い合わせください。");
        // The scanned text has no provisioning token, so the page stops before asking the hub.
        QTest::newRow("no token") << "https://example.jp/other" << Response::empty(200) << "" << 0
                                  << "QR を認識できませんでした。もう一度お試しください。";
        QTest::newRow("409")
                << token << Response::json(409, QJsonObject()) << "" << 0
                << "この QR は別の端末で登録済みです。管理者に QR の再発行を依頼してください。";
        QTest::newRow("410") << token << Response::json(410, QJsonObject()) << "" << 0
                             << "登録に失敗しました。時間をおいて再度お試しください。";
        // A drop row is not queued. The test instead makes the hub's port refuse connections,
        // which ends with the network message.
        QTest::newRow("no answer") << token << Response::drop() << "" << 0 << network;
        // The hub takes the request and never answers: the step ends at its bound.
        QTest::newRow("the hub never answers")
                << token << Response::silence() << "" << 0 << network;
        // 403 and a bare "Unauthorized" with code 0 both give the credentials message, while 503
        // below gives the network one. Only refused credentials are reported as an authentication
        // error.
        QTest::newRow("registrar refuses 403") << token << Response::json(200, credentials())
                                               << "403 Forbidden" << 403 << credentialsRefused;
        QTest::newRow("registrar refuses Unauthorized, no code")
                << token << Response::json(200, credentials()) << "Unauthorized" << 0
                << credentialsRefused;
        QTest::newRow("registrar unavailable") << token << Response::json(200, credentials())
                                               << "Service Unavailable" << 503 << network;
    }

    void failuresLeaveTheAccounts()
    {
        QFETCH(QString, scanned);
        QFETCH(Response, answer);
        QFETCH(QString, refusal);
        QFETCH(int, code);
        QFETCH(QString, status);
        // The silence row is recognised by its delay equal to Response::silence()'s. Every other
        // row passes an empty name.
        const auto shortWait = ShortChangeWait::forEnding(
                answer.delayMs == Response::silence().delayMs ? "silence" : "");
        ScanFixture f;
        // No answer at all: the hub's port refuses the connection.
        if (answer.dropConnection)
            f.hub.setRefusing(true);
        else
            f.hub.enqueue("POST", credentialsPath, answer);
        QVERIFY(f.openImage(f.imageFile(scanned)));
        // Only registrar rows get this far. They wait for the single register call before failing
        // it, so the event cannot arrive before the engine is registering.
        if (!refusal.isEmpty()) {
            QTRY_COMPARE(f.engine.count("register"), 1);
            f.engine.emitEvent({{"type", "registrationState"},
                                {"state", "FAILED"},
                                {"reason", refusal},
                                {"code", code}});
        }
        // QTRY because the status appears only after the asynchronous failure. Once it shows, the
        // page is idle again and nothing was stored.
        QTRY_COMPARE(f.status(), status);
        QVERIFY(!f.screen->isBusy());
        QCOMPARE(f.done, 0);
        QCOMPARE(f.stored(), earlierAccounts);
        QCOMPARE(AccountRepository::loadActiveId().value_or(""), QStringLiteral("a2"));
        QVERIFY(!f.secrets->contains("kiosk_active"));
        QVERIFY(!f.secrets->contains(AccountRepository::passwordKeyFor("kiosk-device-account")));
        // The screenshot is named after the data tag with spaces replaced, so "registrar refuses
        // 403" gives "kiosk_qr_scan_failed_registrar_refuses_403".
        QVERIFY(!f.screenshot("kiosk_qr_scan_failed_"
                              + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'))
                         .isEmpty());
    }

    // The registrar accepted the kiosk account but the preferences cannot be written: the
    // earlier accounts stay, each with its password, and the device is no kiosk.
    void anInstallThatCannotBeStoredLeavesTheAccounts()
    {
        ScanFixture f;
        // A snapshot taken before the scan. Only the device identifier made for the request may be
        // added to it.
        const QHash<QString, QString> secretsBefore = f.secrets->values();
        f.hub.enqueue("POST", credentialsPath, Response::json(200, credentials()));
        QVERIFY(f.openImage(f.imageFile(token)));
        QTRY_COMPARE(f.engine.count("register"), 1);
        // Writes are blocked after registering has started but before it succeeds, so the failure
        // hits only the step that stores the install.
        f.preferences.blockWrites();
        f.engine.emitEvent(
                {{"type", "registrationState"}, {"state", "REGISTERED"}, {"reason", ""}});
        // The page must return to idle without calling done, and the log must carry the store
        // failure.
        QTRY_VERIFY(!f.screen->isBusy());
        QCOMPARE(f.done, 0);
        QVERIFY(f.log.contains("install: 据え置きアカウントを保存できませんでした"));
        QHash<QString, QString> secretsAfter = f.secrets->values();
        secretsAfter.remove("kiosk_device_uid"); // the device's identifier, made for the request
        QCOMPARE(secretsAfter, secretsBefore);
        f.preferences.allowWrites();
        // With writes allowed again, the store is opened again at its path before the accounts are
        // read, so the check goes through a fresh open.
        PreferencesStore::openAt(f.preferences.path());
        QCOMPARE(f.stored(), earlierAccounts);
        QCOMPARE(AccountRepository::loadActiveId().value_or(""), QStringLiteral("a2"));
    }

    // A picture without a code says so; a second code while one registers is ignored.
    void unreadablePicturesAndBusyScans()
    {
        ScanFixture f;
        const QString path = qEnvironmentVariable("TAMSEL_TEST_HOME", QDir::tempPath())
                + QStringLiteral("/blank.png");
        // A plain white 200 by 200 picture holds no code. The page reports the unreadable status
        // without sending the hub any request.
        QImage blank(200, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(blank.save(path));
        QVERIFY(f.openImage(path));
        QTRY_COMPARE(f.status(),
                     QStringLiteral("QR を認識できませんでした。もう一度お試しください。"));
        QVERIFY(f.hub.requests().isEmpty());

        // The 410 answer is delayed by 300 ms, so the first detection is still in flight when the
        // second arrives.
        f.hub.enqueue("POST", credentialsPath, Response::json(410, QJsonObject()).withDelay(300));
        // The first detection lists an empty value before the token and still starts a request.
        // The second, sent while the first is busy, adds no request, so exactly one POST is
        // counted.
        f.screen->onDetect({"", token});
        f.screen->onDetect({token});
        QTRY_COMPARE(f.status(),
                     QStringLiteral("登録に失敗しました。時間をおいて再度お試しください。"));
        QCOMPARE(f.hub.requestsTo("POST", credentialsPath).size(), 1);
    }

    // A picked file that declares far more than it holds (a 1,172-byte BMP of 11000 by 11000
    // pixels) is judged by its size and never decoded: no code, and nothing asked of the hub.
    void aCraftedPictureHasNoCode()
    {
        ScanFixture f;
        const QString path = qEnvironmentVariable("TAMSEL_TEST_HOME", QDir::tempPath())
                + QStringLiteral("/crafted.png");
        // The bytes written are a BMP, although the file name ends in .png.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(PictureFiles::bmp(11000, 11000, 8, 1, PictureFiles::rleRuns(46)));
        file.close();
        QVERIFY(f.openImage(path));
        QTRY_COMPARE(f.status(),
                     QStringLiteral("QR を認識できませんでした。もう一度お試しください。"));
        QVERIFY(f.hub.requests().isEmpty());
    }
};

TAMSEL_TEST(KioskQrScanScreenTest)
#include "kiosk_qr_scan_screen_test.moc"
