#include "peer_scenarios.h"
#include "support/app_message_probe.h"
#include "support/kamailio_account.h"
#include "support/kamailio_server.h"
#include "support/screenshot.h"
#include "support/sipp_peer.h"
#include "support/started_app_fixture.h"
#include "support/test_registry.h"

#include "sip/screens/sip_home_screen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

namespace {

constexpr int registrationWaitMs = 15000;
constexpr int sippWaitMs = 20000;
// How long the engine waits for a word of a transfer the far end took on, shortened from its
// 30 s for these tests.
constexpr int transferWaitMs = 3000;
const QString noAnswer = QStringLiteral("転送先が応答しませんでした (408)");

} // namespace

using StartedApp::clickCallButton;
using StartedApp::phone;
using StartedApp::registered;

// A blind transfer that the far end takes on (202) and then leaves without a final answer, as
// a transferee whose target never answers: after the engine's wait from the far end's last
// word (its 202, a NOTIFY of 100 or 180) the call comes off hold and the phone says that the
// transfer got no answer. A call that ends meanwhile, hung up here or there, ends as any call
// does: no word of the transfer follows it.
class TransferEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    // The scenario with its NOTIFY's status line, or without the NOTIFY (an empty status).
    static QString variant(const QString &name, const QString &status, const QTemporaryDir &folder)
    {
        QFile source(phoneScenario(name));
        if (!source.open(QIODevice::ReadOnly))
            return QString();
        QString text = QString::fromLatin1(source.readAll());
        if (status.isEmpty()) {
            // The NOTIFY, and what only it reads (sipp refuses a variable never read).
            const std::pair<const char *, const char *> cuts[] = {
                    {"<!-- notify -->", "<!-- /notify -->"}, {"<action>", "</action>"}};
            for (const auto &[open, close] : cuts) {
                const qsizetype from = text.indexOf(open);
                const qsizetype to = text.indexOf(close, from);
                if (from < 0 || to < 0)
                    return QString();
                text.remove(from, to + qstrlen(close) - from);
            }
        } else {
            text.replace("SIP/2.0 100 Trying", "SIP/2.0 " + status);
        }
        QFile written(folder.filePath(name));
        if (!written.open(QIODevice::WriteOnly) || written.write(text.toLatin1()) != text.size())
            return QString();
        return written.fileName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TAMSEL_SIP_TRANSFER_WAIT_MS", QByteArray::number(transferWaitMs));
        startRegistrar({{"alice", "alicepw"}});
        startHub();
    }

    void cleanupTestCase()
    {
        stopRegistrar();
        qunsetenv("TAMSEL_SIP_TRANSFER_WAIT_MS");
    }

    void init() { prepareHome(); }
    void cleanup() { resetApp(); }

    void aTransferLeftWithoutAnAnswerResumes_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("notify");  // the NOTIFY's status line; empty: none
        QTest::addColumn<QString>("whoEnds"); // "nobody": the call resumes; "user", "far end"
        QTest::newRow("NOTIFY 100, then nothing") << "answer_hold_refer_unanswered.xml"
                                                  << "100 Trying"
                                                  << "nobody";
        QTest::newRow("NOTIFY 180, then nothing") << "answer_hold_refer_unanswered.xml"
                                                  << "180 Ringing"
                                                  << "nobody";
        QTest::newRow("no NOTIFY after the 202") << "answer_hold_refer_unanswered.xml"
                                                 << ""
                                                 << "nobody";
        QTest::newRow("the user hangs up meanwhile") << "answer_hold_refer_unanswered.xml"
                                                     << "100 Trying"
                                                     << "user";
        QTest::newRow("the far end hangs up meanwhile") << "answer_hold_refer_then_bye.xml"
                                                        << "100 Trying"
                                                        << "far end";
    }

    void aTransferLeftWithoutAnAnswerResumes()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, notify);
        QFETCH(QString, whoEnds);
        const SipAccount alice = aliceAtKamailio(*_server);
        storeAccounts({alice}, alice.id());
        startApp();
        QVERIFY(QTest::qWaitFor([] { return registered(); }, registrationWaitMs));

        QTemporaryDir folder;
        const QString file = variant(scenario, notify, folder);
        QVERIFY(!file.isEmpty());
        SippPeer far(file);
        QVERIFY2(far.startServer(), qPrintable(far.problem()));
        QWidget *keyboard = phone()->findChild<QWidget *>("DialerKeyboardFocus");
        QTest::keyClicks(keyboard, KamailioServer::numberForPort(far.sipPort()));
        QTest::keyClick(keyboard, Qt::Key_Return);
        QVERIFY2(QTest::qWaitFor([] { return phone()->callState() == CallState::confirmed; },
                                 sippWaitMs),
                 qPrintable(far.report()));

        QVERIFY(clickCallButton("Transfer"));
        QLineEdit *field = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            field = AppStartup::root()->findChild<QLineEdit *>("TransferDestination");
            return field && field->isVisible();
        }));
        QTRY_VERIFY_WITH_TIMEOUT(far.received("ACK ").size() == 2, sippWaitMs);
        QTest::keyClicks(field, "201");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(shownAppMessage(), QStringLiteral("201 へ転送しています…"),
                                  sippWaitMs);
        QElapsedTimer sinceAccepted;
        sinceAccepted.start();
        QVERIFY(phone()->isOnHold());

        // Every banner shown from here on.
        QStringList shown;
        const auto watch = [&] {
            const QString text = shownAppMessage();
            if (!text.isEmpty() && (shown.isEmpty() || shown.constLast() != text))
                shown.append(text);
        };
        if (whoEnds == "nobody") {
            QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 watch();
                                 return !phone()->isOnHold() && shown.contains(noAnswer);
                             },
                             transferWaitMs + sippWaitMs),
                     qPrintable(shown.join(" | ") + "\n" + far.report()));
            QVERIFY2(sinceAccepted.elapsed() >= transferWaitMs - 200,
                     qPrintable(QString::number(sinceAccepted.elapsed())));
            // Taken off hold on the wire, and the call goes on.
            QTRY_VERIFY_WITH_TIMEOUT(far.received("INVITE ").size() == 3, sippWaitMs);
            QVERIFY(!far.received("INVITE ").at(2).contains("a=sendonly"));
            QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!saveScreenshot(AppStartup::root(), "phone_transfer_unanswered").isEmpty());
            QVERIFY(clickCallButton("Hang up"));
        } else {
            if (whoEnds == "user") {
                // Once the NOTIFY has its answer (the only response the far end receives):
                // the hang-up then comes while the far end waits for the transfer's target.
                QTRY_VERIFY_WITH_TIMEOUT(!far.received("SIP/2.0 200 ").isEmpty(), sippWaitMs);
                QVERIFY(clickCallButton("Hang up"));
            }
            QVERIFY2(QTest::qWaitFor(
                             [&] {
                                 watch();
                                 return phone()->callState() == CallState::none;
                             },
                             sippWaitMs),
                     qPrintable(far.report()));
            // Past the wait: the ended call's transfer says nothing.
            (void)QTest::qWaitFor(
                    [&] {
                        watch();
                        return false;
                    },
                    transferWaitMs + 1000);
            QVERIFY2(!shown.contains(noAnswer), qPrintable(shown.join(" | ")));
            QVERIFY2(!shown.join(' ').contains("転送に失敗"), qPrintable(shown.join(" | ")));
        }
        QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                 qPrintable(far.report()));
        QVERIFY2(far.exitCode() == 0, qPrintable(far.report()));
        QCOMPARE(far.received("REFER ").size(), 1);
    }
};

TAMSEL_TEST(TransferEndToEndTest)
#include "transfer_end_to_end_test.moc"
