#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/reserved_tcp_port.h"
#include "support/test_registry.h"

#include "app/app_quit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr qint64 roomId = 12;
constexpr qint64 me = 7;
// The quit's own wait for the work in flight, and some time to start and end the process.
constexpr int exitWaitMs = int(AppQuit::holdBound.count()) + 10'000;
const QString text = QStringLiteral("見積書をお送りします");

} // namespace

// A quit in the middle of a message with a file, the way desktops end the app (SIGTERM) or the
// user does (closing the window), against a hub that reads the upload at 100 kB/s. The quit
// waits for the send within its bound: a send that ends within it is stored once before the
// app ends; one it cuts is offered back by the room at the next start, its file with it, and
// sent from there it is stored once.
class QuitMidSendProcessTest : public QObject
{
    Q_OBJECT

private:
    FakeHub _hub;
    std::unique_ptr<FakeChatHub> _chat;
    ReservedTcpPort _realtimePort;
    std::unique_ptr<QTemporaryDir> _home;

    QString path(const QString &name) const { return _home->filePath(name); }

    std::unique_ptr<QProcess> start(const QStringList &arguments) const
    {
        auto app = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TAMSEL_HUB_URL", _hub.baseUrl());
        environment.insert("TAMSEL_REALTIME_URL",
                           "ws://127.0.0.1:" + QString::number(_realtimePort.port()));
        app->setProcessEnvironment(environment);
        app->setProcessChannelMode(QProcess::SeparateChannels);
        app->start(QStringLiteral(TAMSEL_QUIT_MID_SEND_APP), arguments);
        return app;
    }

    // The program's next line of JSON on its standard output.
    static QJsonObject nextLine(QProcess &app, int waitMs)
    {
        const bool came = QTest::qWaitFor([&] { return app.canReadLine(); }, waitMs);
        return came ? QJsonDocument::fromJson(app.readLine()).object() : QJsonObject();
    }

    static bool ended(QProcess &app, int waitMs)
    {
        return QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, waitMs);
    }

    QString appLog() const
    {
        QFile file(path("data/logs/tamsel_sip.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString fileOfSize(qint64 size) const
    {
        const QString name = path(QStringLiteral("見積書.pdf"));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(QByteArray(size, 'p'));
        return name;
    }

    int seen(const HubRoute &route) const { return int(_chat->seen(route).size()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_hub.start());
        _chat = std::make_unique<FakeChatHub>(_hub);
    }

    void init()
    {
        _hub.reset();
        _hub.setReadRate(0);
        _chat->serveAccount();
        _chat->serveRoom(roomId);
        _hub.setDefault("POST", "/api/auth/verify-otp",
                        FakeHub::Response::json(200, loginBody(me)));
        _home = std::make_unique<QTemporaryDir>();
        QVERIFY(_home->isValid());
    }

    void aQuitKeepsWhatIsBeingSent_data()
    {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<bool>("byTheWindow");
        QTest::addColumn<int>("quitAfterMs");
        QTest::addColumn<bool>("storedBeforeTheEnd");
        QTest::addColumn<int>("sigterms"); // SIGTERMs sent, the second once the quit began
        QTest::newRow("SIGTERM 1 s into a 300-kB upload, done within the wait")
                << qint64(300'000) << false << 1'000 << true << 1;
        QTest::newRow("SIGTERM twice 1 s into a 300-kB upload: the second cuts nothing")
                << qint64(300'000) << false << 1'000 << true << 2;
        QTest::newRow("SIGTERM 3 s into a 3-MB upload")
                << qint64(3'000'000) << false << 3'000 << false << 1;
        QTest::newRow("the window closed 3 s into a 3-MB upload")
                << qint64(3'000'000) << true << 3'000 << false << 0;
    }

    void aQuitKeepsWhatIsBeingSent()
    {
        QFETCH(qint64, fileSize);
        QFETCH(bool, byTheWindow);
        QFETCH(int, quitAfterMs);
        QFETCH(bool, storedBeforeTheEnd);
        QFETCH(int, sigterms);
        const QString file = fileOfSize(fileSize);
        QVERIFY(!file.isEmpty());
        _hub.setReadRate(100'000);
        QStringList arguments{"send", file, text};
        if (byTheWindow)
            arguments.append(QString::number(quitAfterMs));
        std::unique_ptr<QProcess> sending = start(arguments);
        QVERIFY2(sending->waitForStarted(), qPrintable(sending->errorString()));
        const QJsonObject began = nextLine(*sending, 20'000);
        QVERIFY2(began.value("sending").toBool(),
                 qPrintable(QJsonDocument(began).toJson() + sending->readAllStandardError()));
        if (!byTheWindow) {
            QTest::qWait(quitAfterMs);
            QCOMPARE(::kill(pid_t(sending->processId()), SIGTERM), 0);
            if (sigterms > 1) {
                // Once the quit is under way: signals pending at once count as one.
                QTRY_VERIFY_WITH_TIMEOUT(appLog().contains(QStringLiteral("quit: SIGTERM — ")),
                                         10'000);
                QCOMPARE(::kill(pid_t(sending->processId()), SIGTERM), 0);
            }
        }
        QVERIFY2(ended(*sending, quitAfterMs + exitWaitMs), qPrintable(appLog()));
        QCOMPARE(sending->exitStatus(), QProcess::NormalExit);
        QCOMPARE(sending->exitCode(), 0);
        QVERIFY(appLog().contains(QStringLiteral("quit: 実行中の処理を待つ: chat send")));
        if (sigterms > 1)
            QVERIFY(appLog().contains(QStringLiteral("quit: SIGTERM again — 終了処理中のため")));
        QCOMPARE(appLog().contains(QStringLiteral(" ms 以内に終わらなかった処理: chat send")),
                 !storedBeforeTheEnd);
        // What the process left in its socket reaches the hub meanwhile.
        QTest::qWait(500);
        QCOMPARE(seen(FakeChatHub::upload(roomId)), storedBeforeTheEnd ? 1 : 0);
        QCOMPARE(seen(FakeChatHub::send()), storedBeforeTheEnd ? 1 : 0);

        _hub.setReadRate(0);
        // The picture goes where the other tests' pictures go.
        const QString pictures =
                qEnvironmentVariable("TAMSEL_TEST_HOME", path("")) + QStringLiteral("/screenshots");
        const QString picture = pictures + QStringLiteral("/quit_mid_send_offered_back.png");
        QFile::remove(picture);
        std::unique_ptr<QProcess> next = start({"reopen", pictures});
        QVERIFY2(next->waitForStarted(), qPrintable(next->errorString()));
        const QJsonObject offered = nextLine(*next, 20'000);
        QVERIFY2(!offered.isEmpty() && !offered.contains("failed"),
                 qPrintable(QJsonDocument(offered).toJson() + next->readAllStandardError()));
        const QJsonArray files = offered.value("files").toArray();
        if (storedBeforeTheEnd) {
            QVERIFY(offered.value("text").toString().isEmpty());
            QVERIFY(files.isEmpty());
        } else {
            QCOMPARE(offered.value("text").toString(), text);
            QCOMPARE(files.size(), 1);
            QCOMPARE(files.first().toObject().value("name").toString(),
                     QStringLiteral("見積書.pdf"));
            QCOMPARE(files.first().toObject().value("size").toInteger(), fileSize);
            // Kept by its path: the user's own file, not a copy.
            QCOMPARE(files.first().toObject().value("path").toString(), file);
            QVERIFY2(offered.value("banner").toString().startsWith(
                             QStringLiteral("送信できなかったメッセージを入力欄に戻しました")),
                     qPrintable(offered.value("banner").toString()));
        }
        // The room lists no row of the send, to be settled or sent again.
        QCOMPARE(offered.value("rows").toArray().size(), 2);
        const QJsonObject after = nextLine(*next, 40'000);
        QCOMPARE(after.value("unsettled").toInt(-1), 0);
        QCOMPARE(QFile::exists(picture), !storedBeforeTheEnd);
        QVERIFY(ended(*next, 10'000));
        QCOMPARE(next->exitCode(), 0);
        // Stored once, whichever run sent it.
        QCOMPARE(seen(FakeChatHub::upload(roomId)), 1);
        QCOMPARE(seen(FakeChatHub::send()), 1);
        const QJsonArray attachments =
                _chat->seen(FakeChatHub::send()).first().json().value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(_chat->seen(FakeChatHub::send()).first().json().value("message").toString(), text);
    }
};

TAMSEL_TEST(QuitMidSendProcessTest)
#include "quit_mid_send_process_test.moc"
