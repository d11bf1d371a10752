#include "peer_scenarios.h"
#include "support/app_message_probe.h"
#include "support/kamailio_account.h"
#include "support/kamailio_server.h"
#include "support/screenshot.h"
#include "support/sipp_peer.h"
#include "support/started_app_fixture.h"
#include "support/test_registry.h"

#include "sip/active_call_signal.h"
#include "sip/screens/sip_home_screen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>

namespace {

constexpr int registrationWaitMs = 15000;
constexpr int sippWaitMs = 20000;
// How long the engine waits for a word of a transfer the far end took on, shortened from its
// 30 s for these tests.
constexpr int transferWaitMs = 3000;
const QString underWay = QStringLiteral("201 へ転送しています…");
const QString gaveUp = QStringLiteral(
        "201 が応答しないため通話に戻りました。転送はこのあと完了することもあります");
const QString done = QStringLiteral("201 へ転送しました");
const QString refusedSecond =
        QStringLiteral("201 への転送の結果を待っています。次の転送は結果が出てからにしてください");

// What the far end says of the transfer after its 202 and a NOTIFY of 180.
enum class Outcome {
    completed,            // a final NOTIFY of 200 before the engine's wait ends
    completedAfterGiveUp, // the same once the phone has taken the call back
    refused,              // a final NOTIFY of 486 before the wait ends
    refusedAfterGiveUp,   // the same once the phone has taken the call back
};

} // namespace

Q_DECLARE_METATYPE(Outcome)

using StartedApp::clickCallButton;
using StartedApp::phone;
using StartedApp::registered;

// A blind transfer as its outcome becomes known, against kamailio with sipp as the far end:
// told under way while it waits, and a second transfer refused meanwhile with the call left
// held; a target that answers ends the call with the word that it was transferred, one that
// refuses brings the call back with the reason; a transfer the far end takes on (202) and then
// leaves without a final word brings the call back after the engine's wait from the far end's
// last word (its 202, a NOTIFY of 100 or 180), saying that the transfer may still complete,
// and its late outcome is told when it comes. A call that ends meanwhile, hung up here or
// there, ends as any call does: no word of the transfer follows it.
class TransferEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    // Every banner shown while the test waits, in order, each once.
    QStringList _shown;

    void watchBanners()
    {
        const QString text = shownAppMessage();
        if (!text.isEmpty() && (_shown.isEmpty() || _shown.constLast() != text))
            _shown.append(text);
    }

    // Waits for `done`, noting the banners meanwhile.
    [[nodiscard]] bool waitWatching(const std::function<bool()> &done, int timeoutMs)
    {
        return QTest::qWaitFor(
                [&] {
                    watchBanners();
                    return done();
                },
                timeoutMs);
    }

    // Dials the far end and transfers its call to 201 from the call buttons: true once the
    // far end has taken the transfer on (the phone says so).
    [[nodiscard]] bool dialAndTransfer(SippPeer &far)
    {
        QWidget *keyboard = phone()->findChild<QWidget *>("DialerKeyboardFocus");
        QTest::keyClicks(keyboard, KamailioServer::numberForPort(far.sipPort()));
        QTest::keyClick(keyboard, Qt::Key_Return);
        if (!QTest::qWaitFor([] { return phone()->callState() == CallState::confirmed; },
                             sippWaitMs))
            return false;
        if (!clickCallButton("Transfer"))
            return false;
        QLineEdit *field = nullptr;
        if (!QTest::qWaitFor([&] {
                field = AppStartup::root()->findChild<QLineEdit *>("TransferDestination");
                return field && field->isVisible();
            }))
            return false;
        // The hold's re-INVITE is through.
        if (!QTest::qWaitFor([&] { return far.received("ACK ").size() == 2; }, sippWaitMs))
            return false;
        QTest::keyClicks(field, "201");
        QTest::keyClick(field, Qt::Key_Return);
        _shown.clear();
        return waitWatching([] { return shownAppMessage() == underWay; }, sippWaitMs)
                && phone()->isOnHold();
    }

    // The call card's note under the call's state; empty when none shows.
    static QString callCardNote()
    {
        auto *note = phone()->findChild<QLabel *>("CallCardNote");
        return note && note->isVisible() ? note->text() : QString();
    }

    // Without the part between "<!-- name -->" and "<!-- /name -->".
    static bool cut(QString &text, const QString &name)
    {
        const QString open = "<!-- " + name + " -->";
        const QString close = "<!-- /" + name + " -->";
        const qsizetype from = text.indexOf(open);
        const qsizetype to = text.indexOf(close, from);
        if (from < 0 || to < 0)
            return false;
        text.remove(from, to + close.size() - from);
        return true;
    }

    // A copy of the scenario in `folder`, without the parts named; empty when that fails.
    static QString without(const QString &name, const QStringList &parts,
                           const QTemporaryDir &folder)
    {
        QFile source(phoneScenario(name));
        if (!source.open(QIODevice::ReadOnly))
            return QString();
        QString text = QString::fromLatin1(source.readAll());
        for (const QString &part : parts) {
            if (!cut(text, part))
                return QString();
        }
        QFile written(folder.filePath(name));
        if (!written.open(QIODevice::WriteOnly) || written.write(text.toLatin1()) != text.size())
            return QString();
        return written.fileName();
    }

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
        QTRY_COMPARE_WITH_TIMEOUT(shownAppMessage(), underWay, sippWaitMs);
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
                                 return !phone()->isOnHold() && shown.contains(gaveUp);
                             },
                             transferWaitMs + sippWaitMs),
                     qPrintable(shown.join(" | ") + "\n" + far.report()));
            QVERIFY2(sinceAccepted.elapsed() >= transferWaitMs - 200,
                     qPrintable(QString::number(sinceAccepted.elapsed())));
            // Taken off hold on the wire, and the call goes on.
            QTRY_VERIFY_WITH_TIMEOUT(far.received("INVITE ").size() == 3, sippWaitMs);
            QVERIFY(!far.received("INVITE ").at(2).contains("a=sendonly"));
            QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
            // The transfer still stands: the card says so.
            QCOMPARE(callCardNote(), QStringLiteral("201 への転送の結果を待っています"));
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
            QVERIFY2(!shown.contains(gaveUp), qPrintable(shown.join(" | ")));
            QVERIFY2(!shown.join(' ').contains("転送に失敗"), qPrintable(shown.join(" | ")));
        }
        QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                 qPrintable(far.report()));
        QVERIFY2(far.exitCode() == 0, qPrintable(far.report()));
        QCOMPARE(far.received("REFER ").size(), 1);
    }

    void aTransferIsToldAsItsOutcomeBecomesKnown_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("picture"); // the window once the outcome is told, or none
        QTest::newRow("the target answers") << Outcome::completed << "phone_transfer_done";
        QTest::newRow("the target answers after the give-up")
                << Outcome::completedAfterGiveUp << "";
        QTest::newRow("the target refuses") << Outcome::refused << "";
        QTest::newRow("the target refuses after the give-up") << Outcome::refusedAfterGiveUp << "";
    }

    void aTransferIsToldAsItsOutcomeBecomesKnown()
    {
        QFETCH(Outcome, outcome);
        QFETCH(QString, picture);
        const bool late =
                outcome == Outcome::completedAfterGiveUp || outcome == Outcome::refusedAfterGiveUp;
        const bool completes =
                outcome == Outcome::completed || outcome == Outcome::completedAfterGiveUp;
        const SipAccount alice = aliceAtKamailio(*_server);
        storeAccounts({alice}, alice.id());
        startApp();
        QVERIFY(QTest::qWaitFor([] { return registered(); }, registrationWaitMs));

        QTemporaryDir folder;
        const QString file = without("answer_hold_refer_outcome.xml",
                                     late ? QStringList() : QStringList{"resume"}, folder);
        QVERIFY(!file.isEmpty());
        SippPeer far(file);
        far.addArguments({"-key", "final", completes ? "200 OK" : "486 Busy Here"});
        QVERIFY2(far.startServer(), qPrintable(far.problem()));
        QVERIFY2(dialAndTransfer(far), qPrintable(_shown.join(" | ") + "\n" + far.report()));
        QCOMPARE(callCardNote(), underWay);

        if (late) {
            // The engine's wait: the call comes back, told as not over yet.
            QVERIFY2(waitWatching([] { return !phone()->isOnHold(); }, transferWaitMs + sippWaitMs),
                     qPrintable(_shown.join(" | ") + "\n" + far.report()));
            QTRY_COMPARE(shownAppMessage(), gaveUp);
            QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
        }
        const QString told = completes ? done : QStringLiteral("転送に失敗しました (486)");
        QVERIFY2(waitWatching([&] { return _shown.contains(told); }, sippWaitMs),
                 qPrintable(_shown.join(" | ") + "\n" + far.report()));
        if (completes) {
            // Ended as any completed transfer: the stack hangs up, the phone is idle.
            QVERIFY2(waitWatching([] { return !ActiveCallSignal::callUp(); }, sippWaitMs),
                     qPrintable(far.report()));
            QCOMPARE(far.received("BYE ").size(), 1);
        } else {
            QVERIFY2(waitWatching([] { return !phone()->isOnHold(); }, sippWaitMs),
                     qPrintable(far.report()));
            QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
            QCOMPARE(callCardNote(), QString());
        }
        if (!picture.isEmpty()) {
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!saveScreenshot(AppStartup::root(), picture).isEmpty());
        }
        if (!completes)
            QVERIFY(clickCallButton("Hang up"));
        QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                 qPrintable(far.report()));
        QVERIFY2(far.exitCode() == 0, qPrintable(far.report()));
        QCOMPARE(far.received("REFER ").size(), 1);
        // Told once each, in the order they became known.
        QStringList expected{underWay};
        if (late)
            expected << gaveUp;
        expected << told;
        QStringList toldOfTheTransfer;
        for (const QString &text : std::as_const(_shown)) {
            if (text.contains("転送"))
                toldOfTheTransfer << text;
        }
        QCOMPARE(toldOfTheTransfer, expected);
    }

    // A second transfer while the first waits for its target is refused, and the call stays as
    // it is: held, with one REFER on the wire.
    void aSecondTransferWhileOneWaitsIsRefused()
    {
        const SipAccount alice = aliceAtKamailio(*_server);
        storeAccounts({alice}, alice.id());
        startApp();
        QVERIFY(QTest::qWaitFor([] { return registered(); }, registrationWaitMs));
        QTemporaryDir folder;
        const QString file = variant("answer_hold_refer_unanswered.xml", "", folder);
        QVERIFY(!file.isEmpty());
        SippPeer far(file);
        QVERIFY2(far.startServer(), qPrintable(far.problem()));
        QVERIFY2(dialAndTransfer(far), qPrintable(_shown.join(" | ") + "\n" + far.report()));

        QVERIFY(clickCallButton("Transfer"));
        QTRY_COMPARE(shownAppMessage(), refusedSecond);
        QVERIFY(!AppStartup::root()->findChild<QLineEdit *>("TransferDestination"));
        QVERIFY(phone()->isOnHold());
        QCOMPARE(callCardNote(), underWay);
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!saveScreenshot(AppStartup::root(), "phone_transfer_second_refused").isEmpty());
        // No word went to the far end for it: one REFER, no re-INVITE taking the call back.
        QCOMPARE(far.received("REFER ").size(), 1);
        QCOMPARE(far.received("INVITE ").size(), 2);

        QVERIFY(clickCallButton("Hang up"));
        QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                 qPrintable(far.report()));
        QVERIFY2(far.exitCode() == 0, qPrintable(far.report()));
        QCOMPARE(far.received("REFER ").size(), 1);
    }
};

TAMSEL_TEST(TransferEndToEndTest)
#include "transfer_end_to_end_test.moc"
