#include "engine_test_helpers.h"
#include "trickling_registrar.h"

#include "support/test_registry.h"

#include <QTest>

namespace {
constexpr int registrationWaitMs = 15000;
} // namespace

// The engine reads a TCP or TLS stream however small its pieces come: a 1,512-byte OPTIONS
// from the registrar fed one byte per read (one byte per 10 ms over TCP, one one-byte TLS
// record after another) is read as the one message it is, answered 200, and the registration
// holds; the next message after it, sent whole, is answered too.
class FrontDoorStreamTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aMessageInOneBytePiecesIsOneMessage_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("gapMs");
        QTest::newRow("TCP, a byte per 10 ms") << QStringLiteral("tcp") << 10;
        QTest::newRow("TLS, one-byte records") << QStringLiteral("tls") << 1;
    }

    void aMessageInOneBytePiecesIsOneMessage()
    {
        QFETCH(QString, transport);
        QFETCH(int, gapMs);
        TricklingRegistrar registrar(transport == "tls");
        SipEngineModule engine;
        EngineEventLog events(engine);
        invokeEngine(engine, "initialize",
                     initializeArguments(registrar.port(), transport, transport == "tls"));
        invokeEngine(engine, "register", registerArguments("alice", "alicepw"));
        const auto registered =
                events.waitForRegistration({"REGISTERED", "FAILED"}, registrationWaitMs);
        QVERIFY2(registered && registered->value("state") == "REGISTERED",
                 qPrintable(events.dump()));
        const qsizetype before = events.size();

        registrar.setPace(1, gapMs);
        const QByteArray slow = registrar.options(1512, "slow");
        QCOMPARE(slow.size(), 1512);
        registrar.send(slow);
        QVERIFY(QTest::qWaitFor([&] { return registrar.idle(); }, 1512 * (gapMs + 20)));
        QVERIFY2(QTest::qWaitFor([&] { return registrar.answers().contains("200 slow"); }, 5000),
                 qPrintable(registrar.answers().join('\n') + '\n' + events.dump()));

        registrar.setPace(1 << 20, 0);
        registrar.send(registrar.options(600, "whole"));
        QTRY_VERIFY_WITH_TIMEOUT(registrar.answers().contains("200 whole"), 5000);
        QVERIFY2(events.logLines("front door:", before).isEmpty(),
                 qPrintable(events.logLines("front door:", before).join('\n')));
        QVERIFY2(!events.waitForRegistration({"FAILED", "UNREGISTERED"}, 0, QString(), before),
                 qPrintable(events.dump()));
        invokeEngine(engine, "dispose");
    }
};

TAMSEL_TEST(FrontDoorStreamTest)
#include "front_door_stream_test.moc"
