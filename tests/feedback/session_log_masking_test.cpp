/*
 * Runs one real session and checks the log it leaves. The session goes through a hub login, an
 * unread-count call, saving and reloading a SIP account, registration at a kamailio server, and a
 * call to a sipp peer that is answered and hung up. Every engine event is written to DebugLogger
 * while it runs. The whole log is then read back and masked, and the test checks that the steps
 * are still readable, that the SIP password and hub token are gone, and that no authorisation or
 * bearer value is left. It also checks that maskedLogTail agrees with the tail of the fully masked
 * text.
 */
#include "support/hub_account_fixture.h"
#include "support/kamailio_server.h"
#include "support/sipp_peer.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "feedback/debug_log_collection.h"
#include "feedback/feedback_thread_service.h"
#include "feedback/log_masker.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_chain.h"
#include "sip/accounts/sip_account.h"
#include "sip/engine/sip_engine_module.h"
#include "sip/sip_client.h"
#include "sip/sip_event_stream.h"
#include "utils/debug_logger.h"

#include <QRegularExpression>
#include <QTest>

namespace {
// Upper bound for each engine task and each QTRY wait.
constexpr int waitMs = 20000;
// Given both to the server's user and to the stored account, then searched for in the masked log.
const QString sipSecret = QStringLiteral("C4r0l-Sip-Secret");

QList<SipAccount> oneAccount(const SipAccount &account)
{
    QList<SipAccount> accounts;
    accounts.append(account);
    return accounts;
}

// The log line the phone screen writes for every engine event.
void logLikeThePhoneScreen(const SipEvent &event)
{
    // Log events are passed through as written, except lines containing "OPTIONS/cseq=", which are
    // dropped. The return keeps log events from also producing an "event:" line.
    if (const auto *line = dynamic_cast<const SipLogEvent *>(&event)) {
        if (!line->message().contains(QLatin1String("OPTIONS/cseq=")))
            DebugLogger::instance().log(line->message());
        return;
    }
    // Other events become "event: " plus the type name. Registration and call events add " state="
    // with the state's name and " reason=" with the reason; any other event adds nothing.
    QString detail;
    if (const auto *state = dynamic_cast<const RegistrationStateEvent *>(&event))
        detail = QStringLiteral(" state=") + registrationStateNames.nameOf(state->state())
                + QStringLiteral(" reason=") + state->reason();
    if (const auto *call = dynamic_cast<const CallStateEvent *>(&event))
        detail = QStringLiteral(" state=") + callStateNames.nameOf(call->state())
                + QStringLiteral(" reason=") + call->reason();
    DebugLogger::instance().log(QStringLiteral("event: ") + event.typeName() + detail);
}

// Whether any authorisation header or bearer token still shows a value.
QStringList unmaskedAuthorisations(const QString &text)
{
    // Matches "authorization", an optional quote (the JSON key form), then ':' or '='. The value
    // must not start with "***" and runs to the line end. The lookahead lets lines already masked
    // pass.
    static const QRegularExpression header(
            QStringLiteral("authorization[\"']?[ \\t]*[:=][ \\t]*(?!\\*\\*\\*)[^\\r\\n]+"),
            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral("bearer[ \\t]+(?!\\*\\*\\*)\\S+"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    // Every match of both patterns is collected, so a failure lists each unmasked value.
    for (const QRegularExpression *pattern : {&header, &bearer}) {
        QRegularExpressionMatchIterator matches = pattern->globalMatch(text);
        while (matches.hasNext())
            found.append(matches.next().captured(0));
    }
    return found;
}
} // namespace

// The whole log of a real session (a hub login, a SIP registration at kamailio and a call to a
// sipp peer, with every engine event logged as the phone screen logs it) keeps no password,
// token or authorisation value once it is masked for a feedback report.
class SessionLogMaskingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRealSessionLeavesNoSecretAfterMasking()
    {
        HubAccountFixture fixture;
        KamailioServer server(QList<KamailioServer::User>{{"carol", sipSecret}});
        QVERIFY2(server.start(), qPrintable(server.problem()));

        // logIn(7) leaves the token "tok-7", which is searched for later; the unread call that
        // follows writes a hub line into the same log.
        QVERIFY(fixture.logIn(7));
        QCOMPARE(AuthService::token(), QStringLiteral("tok-7"));
        fixture.hub.enqueue("GET", "/api/feedback/unread-count",
                            FakeHub::Response::json(200, QJsonObject{{"unread", 1}}));
        QCOMPARE(runTask(FeedbackThreadService::unreadCount()), 1);

        const QString address = KamailioServer::domain() + ":" + QString::number(server.sipPort());
        // The account is saved and reloaded, so registration uses the stored form of the account.
        runTask(AccountRepository::saveAll(
                oneAccount(SipAccount::create({.label = "本社",
                                               .server = address,
                                               .sipUri = "sip:carol@" + KamailioServer::domain(),
                                               .sipDomain = KamailioServer::domain(),
                                               .password = sipSecret,
                                               .displayName = "Carol",
                                               .transport = "UDP"}))));
        const SipAccount stored = runTask(AccountRepository::loadAll()).first();

        // The engine instance is installed before the event stream is taken from SipClient, and
        // cleared only after that stream is released at the end.
        SipEngineChannel::setInstance(std::make_unique<SipEngineModule>());
        std::unique_ptr<SipEventStream> events = SipClient().eventStream();
        std::optional<QString> registration;
        QStringList callStates;
        // The lambda writes into the local registration and callStates variables by reference and
        // logs each event as the phone screen does. registration holds the name of the latest
        // registration state; callStates gathers every call state name in arrival order.
        connect(events.get(), &SipEventStream::event, this,
                [&](const std::shared_ptr<const SipEvent> &event) {
                    logLikeThePhoneScreen(*event);
                    if (const auto *state =
                                dynamic_cast<const RegistrationStateEvent *>(event.get()))
                        registration = registrationStateNames.nameOf(state->state());
                    if (const auto *call = dynamic_cast<const CallStateEvent *>(event.get()))
                        callStates.append(callStateNames.nameOf(call->state()));
                });
        runTask(registerSipAccount(SipClient(), stored, "TamselSIP/test"), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(registration == QStringLiteral("registered"), waitMs);

        SippPeer peer(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/answer.xml"));
        QVERIFY2(peer.startServer(), qPrintable(peer.problem()));
        // numberForPort gives the number at kamailio that reaches the sipp peer listening on that
        // port.
        runTask(SipClient().call(KamailioServer::numberForPort(peer.sipPort())), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(callStates.contains(QStringLiteral("confirmed")), waitMs);
        runTask(SipClient().hangup(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(callStates.contains(QStringLiteral("ended")), waitMs);
        QVERIFY2(peer.waitForFinished(waitMs), qPrintable(peer.report()));
        runTask(SipClient().dispose(), waitMs);
        // The stream is dropped after dispose and before the engine instance is cleared, so no
        // further event reaches the lambda's captured locals.
        events.reset();
        SipEngineChannel::setInstance(nullptr);

        const QString raw = runTask(DebugLogger::instance().readAll());
        const QString masked = maskSecrets(raw);
        // The session is in the log, and still readable after masking.
        for (const QString &step :
             {QStringLiteral("register: username=carol"), QStringLiteral("register: OK"),
              QStringLiteral("call: OK"), QStringLiteral("hangup: OK"),
              QStringLiteral("feedback-thread: 未読数を取得 unread=1")}) {
            QVERIFY2(raw.contains(step), qPrintable(step + " is not in the log:\n" + raw));
            QVERIFY2(masked.contains(step), qPrintable(step + " was masked away"));
        }
        for (const QString &secret : {sipSecret, QStringLiteral("tok-7")})
            QVERIFY2(!masked.contains(secret), qPrintable(secret + " survived the masking"));
        const QStringList left = unmaskedAuthorisations(masked);
        QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
        // maskedLogTail of the raw log must equal the last maxAttachedLogLength characters of the
        // whole log after masking. value_or(QString()) turns an empty optional into empty text for
        // the comparison.
        QCOMPARE(maskedLogTail(raw).value_or(QString()), masked.right(maxAttachedLogLength));
    }
};

TAMSEL_TEST(SessionLogMaskingTest)
#include "session_log_masking_test.moc"
