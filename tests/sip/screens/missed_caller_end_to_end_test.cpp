#include "peer_scenarios.h"
#include "support/app_message_probe.h"
#include "support/fake_notification_server.h"
#include "support/kamailio_server.h"
#include "support/screenshot.h"
#include "support/sipp_peer.h"
#include "support/started_app_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/call_history_repository.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/screens/call_history_screen.h"
#include "sip/screens/sip_home_screen.h"
#include "widgets/elided_label.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>

namespace {

constexpr int sippWaitMs = 20000;
// A caller is told busy within this, on the wire.
constexpr qint64 busyAnswerMs = 1000;

struct Caller
{
    QString from;   // the From header: display name and address
    QString name;   // as the phone names the caller
    QString number; // as the call history keeps it
};

} // namespace

Q_DECLARE_METATYPE(Caller)

using StartedApp::clickCallButton;
using StartedApp::phone;

// A second caller while the first still rings, against kamailio with sipp as both callers and
// a desktop notification service on a private session bus: the second hears busy at once, is
// notified as missed at once, and, since the first call's overlay hides the banners, is told
// on the phone once the first call is answered; the history keeps the second as missed and the
// first with its talk time. Callers named only with characters that show nothing are named by
// their number on the overlay, the notifications, the banner and the history.
class MissedCallerEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    std::unique_ptr<FakeNotificationServer> _notifications;

    // The first notification with that title and body, or none.
    std::optional<FakeNotificationServer::Notification> notified(const QString &summary,
                                                                 const QString &body) const
    {
        for (const FakeNotificationServer::Notification &shown : _notifications->notified()) {
            if (shown.summary == summary && shown.body == body)
                return shown;
        }
        return std::nullopt;
    }

    static QString shownText(QWidget *within, const QString &name)
    {
        if (auto *elided = within->findChild<ElidedLabel *>(name))
            return elided->fullText();
        auto *label = within->findChild<QLabel *>(name);
        return label ? label->text() : QString();
    }

    static QAbstractButton *answerButton()
    {
        for (QAbstractButton *button : AppStartup::root()->findChildren<QAbstractButton *>()) {
            if (button->text() == "応答" && button->isVisible())
                return button;
        }
        return nullptr;
    }

    static std::optional<CallHistoryEntry> incomingEntry(const QString &number)
    {
        for (const CallHistoryEntry &entry : runTask(CallHistoryRepository::loadAll())) {
            if (entry.number() == number && entry.direction() == CallDirection::incoming)
                return entry;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        _notifications = std::make_unique<FakeNotificationServer>();
        QVERIFY2(_notifications->start(), qPrintable(_notifications->problem()));
        startRegistrar({{"alice", "alicepw"}});
        startHub();
    }

    void cleanupTestCase()
    {
        stopRegistrar();
        _notifications.reset();
    }

    void init() { prepareHome(); }
    void cleanup() { resetApp(); }

    void aSecondCallerWhileTheFirstRingsIsNeverLost_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<Caller>("first");
        QTest::addColumn<Caller>("second");
        QTest::addColumn<QString>("picture");
        QTest::newRow("UDP, named callers")
                << "UDP" << Caller{"\"Yamada\" <sip:0311112222@127.0.0.1>", "Yamada", "0311112222"}
                << Caller{"\"Sato\" <sip:0312345678@127.0.0.1>", "Sato", "0312345678"}
                << "phone_missed_while_ringing";
        QTest::newRow("TCP, callers named only with characters that show nothing")
                << "TCP"
                << Caller{QString::fromUtf8("\"\u200B\u200B\u200D\uFEFF\" "
                                            "<sip:0311112222@127.0.0.1>"),
                          "0311112222", "0311112222"}
                << Caller{QString::fromUtf8("\"\u202E\u202C\u200F\" <sip:0312345678@127.0.0.1>"),
                          "0312345678", "0312345678"}
                << "phone_missed_invisible_names";
    }

    void aSecondCallerWhileTheFirstRingsIsNeverLost()
    {
        QFETCH(QString, transport);
        QFETCH(Caller, first);
        QFETCH(Caller, second);
        QFETCH(QString, picture);
        startRegisteredAsAlice(transport);
        if (QTest::currentTestFailed())
            return;
        const qsizetype notifiedBefore = _notifications->notified().size();

        // The first caller rings: the overlay and the notification name them.
        SippPeer ringing(phoneScenario("call_in_as.xml"));
        ringing.addArguments({"-key", "caller", first.from});
        QVERIFY2(ringing.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(ringing.problem()));
        QVERIFY2(QTest::qWaitFor([] { return IncomingCallUiState::notifier().value().has_value(); },
                                 sippWaitMs),
                 qPrintable(ringing.report()));
        const QPointer<QWidget> overlay =
                AppStartup::root()->findChild<QWidget *>("IncomingCallScreen");
        QVERIFY(overlay && overlay->isVisible());
        QCOMPARE(shownText(overlay, "incomingName"), first.name);
        QTRY_VERIFY(notified("着信", first.name));

        // The second hears busy at once and is notified as missed at once; no banner shows
        // under the overlay meanwhile.
        SippPeer calling(phoneScenario("call_in_busy_as.xml"));
        calling.addArguments({"-key", "caller", second.from});
        QVERIFY2(calling.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(calling.problem()));
        QVERIFY2(QTest::qWaitFor([&] { return calling.waitForFinished(0); }, sippWaitMs),
                 qPrintable(calling.report()));
        QVERIFY2(calling.exitCode() == 0, qPrintable(calling.report()));
        const qint64 answered = calling.millisecondsToAnswer("INVITE ", "SIP/2.0 48");
        QVERIFY2(answered >= 0 && answered < busyAnswerMs,
                 qPrintable(QStringLiteral("answered after %1 ms").arg(answered)));
        QTRY_VERIFY(notified("不在着信", second.name));
        QCOMPARE(notified("不在着信", second.name)->hints.value("urgency").toInt(), 1);
        QVERIFY(!shownAppMessage().contains("不在着信"));
        QVERIFY(IncomingCallUiState::notifier().value());

        // The first answered: the overlay goes and the second caller is told.
        QAbstractButton *answer = answerButton();
        QVERIFY(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        QVERIFY2(QTest::qWaitFor([] { return phone()->callState() == CallState::confirmed; },
                                 sippWaitMs),
                 qPrintable(ringing.report()));
        QTRY_COMPARE(shownAppMessage(), "不在着信: " + second.name);
        QVERIFY(!overlay || !overlay->isVisible());
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!saveScreenshot(AppStartup::root(), picture).isEmpty());
        // Two notifications in all: the ringing call's and the missed one.
        QCOMPARE(_notifications->notified().size() - notifiedBefore, 2);

        // A talk time to keep, then the hang-up.
        auto *card = phone()->findChild<QWidget *>("ActiveCallCard");
        QVERIFY(card);
        QTRY_VERIFY_WITH_TIMEOUT(shownText(card, "CallCardStatus").endsWith("0:01"), sippWaitMs);
        QVERIFY(clickCallButton("Hang up"));
        QVERIFY2(QTest::qWaitFor([&] { return ringing.waitForFinished(0); }, sippWaitMs),
                 qPrintable(ringing.report()));
        QVERIFY2(ringing.exitCode() == 0, qPrintable(ringing.report()));

        // The history: the second missed, the first answered, each by its number.
        QTRY_VERIFY(incomingEntry(first.number) && incomingEntry(first.number)->durationSec());
        QVERIFY(incomingEntry(second.number));
        QVERIFY(!incomingEntry(second.number)->durationSec());
        auto *historyButton = phone()->findChild<QToolButton *>("HistoryButton");
        QVERIFY(historyButton);
        QTest::mouseClick(historyButton, Qt::LeftButton);
        CallHistoryScreen *history = nullptr;
        QTRY_VERIFY((history = AppStartup::root()->findChild<CallHistoryScreen *>())
                    && history->isVisible());
        QTRY_COMPARE(history->findChildren<QWidget *>("historyRow").size(), 2);
        QHash<QString, QWidget *> rows;
        for (QWidget *row : history->findChildren<QWidget *>("historyRow"))
            rows.insert(row->property("number").toString(), row);
        QCOMPARE(shownText(rows.value(second.number), "historyNumber"), second.number);
        QVERIFY(rows.value(second.number)->property("missed").toBool());
        QVERIFY(shownText(rows.value(second.number), "historyWhen").endsWith(" · 不在着信"));
        QVERIFY(!rows.value(first.number)->property("missed").toBool());
        QVERIFY(!shownText(rows.value(first.number), "historyWhen").contains("不在着信"));
        QVERIFY(!saveScreenshot(AppStartup::root(), picture + "_history").isEmpty());
    }
};

TAMSEL_TEST(MissedCallerEndToEndTest)
#include "missed_caller_end_to_end_test.moc"
